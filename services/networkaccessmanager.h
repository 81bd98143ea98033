#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QObject>
#include <QSslError>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace nuvel {

// The stored proxy user and clear password.
struct ProxyCredentials
{
    QString user;
    QString password;
};

// The program's HTTP client: per-request time-outs, reply handlers by URL and
// proxy authentication from the stored proxy settings. GUI thread only.
class NetworkAccessManager : public QObject
{
    Q_OBJECT

public:
    using ReplyHandler = std::function<void(QNetworkReply*)>;
    using CredentialsReader = std::function<ProxyCredentials()>;

    // Without a reader the stored settings are read.
    explicit NetworkAccessManager(QObject* parent = nullptr, CredentialsReader credentials = {});
    ~NetworkAccessManager() override;

    // A time-out of 0 or less leaves the request to Qt's own end.
    QNetworkReply* get(const QNetworkRequest& request, const int& timeoutMs);
    QNetworkReply* post(const QNetworkRequest& request, const QByteArray& data, const int& timeoutMs);
    QNetworkReply* put(const QNetworkRequest& request, const QByteArray& data, const int& timeoutMs);

    // One handler per URL text; it stays until replaced and owns the finished reply.
    void setReplyHandler(const QString& url, ReplyHandler handler);

    void abortPendingReplies();

public Q_SLOTS:
    void onFinished(QNetworkReply* reply);
    void onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator);
    void onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

private:
    QNetworkReply* send(const QNetworkRequest& request, int timeoutMs,
                        const std::function<QNetworkReply*(QNetworkAccessManager*)>& operation);
    QNetworkReply* registerReply(QNetworkReply* reply, const QString& handlerKey, int timeoutMs);
    void _makeConnections();
    void _unmakeConnections();

    QNetworkAccessManager* m_qNetworkAccessManager = nullptr;
    QMap<QNetworkReply*, QTimer*> m_replyTimers;
    std::mutex m_handlersLock;
    // The credentials last handed to Qt; offered again only when they changed
    // or a request has gone through since.
    bool m_credentialsOffered = false;
    ProxyCredentials m_offeredCredentials;
    std::vector<QNetworkReply*> m_pendingReplies;
    std::mutex m_pendingLock;
    QMap<QString, ReplyHandler> m_replyHandlers;
    // The URL a reply was sent to: redirects change the reply's own URL.
    QHash<QNetworkReply*, QString> m_handlerKeys;
    CredentialsReader m_credentials;
};

// One manager per owning object; owners call release(this) in their destructor.
class NetworkAccessManagerPool
{
public:
    static NetworkAccessManager* acquire(QObject* owner);
    static void release(QObject* owner);
};

} // namespace nuvel
