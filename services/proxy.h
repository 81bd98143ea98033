#pragma once

#include "services/pacproxy.h"

#include <QHash>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;

namespace qvoxy {

// What Qt's proxy answers a query without URL (the configuration's own
// factories answer it for the test URL), never the web engine's proxy.
QList<QNetworkProxy> configuredProxies();
// The first of them.
QNetworkProxy configuredProxy();
// Qt's application proxy as the web engine sees it (it asks with an empty
// socket query, which nothing else of ours does); NoProxy: the configured one.
void setWebEngineProxy(const QNetworkProxy& proxy);

// The six values of one proxy configuration.
class Configuration : public QObject
{
    Q_OBJECT

public:
    enum ProxyType : int { NoProxy = 0, HttpProxy = 1, Socks5 = 2, ProxyAutoConfiguration = 3, SystemProxy = 4, UnknownProxy = 5 };
    Q_ENUM(ProxyType)

    explicit Configuration(QObject* parent = nullptr);
    Configuration(ProxyType type, const QString& host, const QString& port, const QString& user,
                  const QString& password, const QString& pacLocation, QObject* parent = nullptr);
    Configuration(const Configuration& other);
    Configuration& operator=(const Configuration& other);

    ProxyType type() const { return m_type; }
    void setType(ProxyType type) { m_type = type; }
    QString host() const { return m_host; }
    QString port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString pacLocation() const { return m_pacLocation; }

    // The scheme a manual host must carry; for PAC and system types the one
    // of Qt's current application proxy.
    QString schemeForType() const;

    bool operator==(const Configuration& other) const;
    bool operator!=(const Configuration& other) const { return !(*this == other); }

private:
    ProxyType m_type = UnknownProxy;
    QString m_host;
    QString m_port;
    QString m_user;
    QString m_password;
    QString m_pacLocation;
};

// Applies one configuration to the whole process and proves it with a test
// request; every configure reports exactly once through proxyConfigured.
class Proxy : public QObject
{
    Q_OBJECT

public:
    enum Result { Ok = 0, IncompleteParameters = 1, InvalidPacURL = 2, InvalidPacFile = 3, NetworkError = 4,
                  ProxyAuthenticationRequired = 5 };
    Q_ENUM(Result)

    static constexpr int kTestTimeoutMs = 5000;

    explicit Proxy(const QString& testUrl, QObject* parent = nullptr);
    ~Proxy() override;

    void configure(const Configuration& configuration);

Q_SIGNALS:
    void proxyConfigured(qvoxy::Proxy::Result result);

public Q_SLOTS:
    void onFinished(QNetworkReply* reply);
    void onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator);

private:
    using Handler = std::function<void(QNetworkReply*, bool current)>;

    void configureManualProxy(const Configuration& configuration);
    void configurePac(const QString& location);
    void onPacDownloaded(QNetworkReply* reply, bool current);
    void onTestFinished(QNetworkReply* reply, bool current);
    // The reply, or null when no request could be made (already reported).
    QNetworkReply* sendTestRequest(const QByteArray& method, const QUrl& url, Handler handler);
    // Reads a PAC body as it arrives; past the maximum the download is cut off.
    void readPacBody(QNetworkReply* reply);
    void installPacFactory();

    QNetworkAccessManager* m_qNetworkAccessManager = nullptr;
    QString m_testUrl;
    QString m_user;
    QString m_password;
    bool m_credentialsOffered = false;
    std::unique_ptr<PacParser> m_pacParser;
    // Each reply with its handler and the attempt it belongs to.
    struct Pending
    {
        Handler handler;
        quint64 attempt;
    };
    QHash<QNetworkReply*, Pending> m_pending;
    // PAC bodies being downloaded; the flag marks a body cut off at the maximum.
    struct PacBody
    {
        QByteArray bytes;
        bool tooLarge = false;
    };
    QHash<QNetworkReply*, PacBody> m_pacBodies;
    const qint64 m_maxPacBytes;
    quint64 m_attempt = 0;
};

} // namespace qvoxy

