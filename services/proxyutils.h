#pragma once

#include "rtc/proxyconfig.h"
#include "services/proxy.h"

#include <QObject>
#include <QString>

namespace networkstate {
class Monitor;
}

namespace nuvel {

class SettingsManager;

// The proxy settings the settings pages bind to, and the way the program
// applies the stored proxy configuration. It keeps the edited values and the
// applied configuration (the last one that worked); a successful apply is
// stored and becomes the real-time engine's proxy configuration. GUI thread.
class ProxyUtils : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ProxyType proxyType READ proxyType WRITE setProxyType NOTIFY proxyTypeChanged)
    Q_PROPERTY(QString proxyIp READ proxyIp WRITE setProxyIp NOTIFY proxyIpChanged)
    Q_PROPERTY(QString proxyPort READ proxyPort WRITE setProxyPort NOTIFY proxyPortChanged)
    Q_PROPERTY(QString proxyUser READ proxyUser WRITE setProxyUser NOTIFY proxyUserChanged)
    Q_PROPERTY(QString proxyPassword READ proxyPassword WRITE setProxyPassword NOTIFY proxyPasswordChanged)
    Q_PROPERTY(QString proxyPac READ proxyPac WRITE setProxyPac NOTIFY proxyPacChanged)
    Q_PROPERTY(QString proxyState READ proxyState NOTIFY proxyTypeChanged)
    Q_PROPERTY(bool modifiedSettings READ modifiedSettings NOTIFY modifiedSettingsChanged)
    Q_PROPERTY(bool isReady READ isReady WRITE setIsReady NOTIFY isReadyChanged)
    Q_PROPERTY(QString proxyNoneStr READ proxyNoneStr NOTIFY proxyTypeChanged)
    Q_PROPERTY(QString proxySystemStr READ proxySystemStr NOTIFY proxyTypeChanged)
    Q_PROPERTY(QString proxyPacStr READ proxyPacStr NOTIFY proxyTypeChanged)
    Q_PROPERTY(QString proxyManualStr READ proxyManualStr NOTIFY proxyTypeChanged)
    Q_PROPERTY(QString proxyUnknownStr READ proxyUnknownStr NOTIFY proxyTypeChanged)

public:
    // The values of qvoxy::Configuration and of the stored "proxy-type"; any
    // other stored number is carried as it is.
    enum ProxyType : int { NoProxy = 0, HttpProxy = 1, Socks5Proxy = 2, ProxyAutoConfiguration = 3, SystemProxy = 4,
                     UnknownProxy = 5 };
    Q_ENUM(ProxyType)

    // Over the program's settings, tested with the configured "netcheck/url".
    ProxyUtils();
    ProxyUtils(SettingsManager* settings, const QString& testUrl);
    ~ProxyUtils() override;

    ProxyType proxyType() const { return m_type; }
    void setProxyType(ProxyType type);
    QString proxyIp() const { return m_host; }
    void setProxyIp(const QString& host);
    QString proxyPort() const { return m_port; }
    void setProxyPort(const QString& port);
    QString proxyUser() const { return m_user; }
    void setProxyUser(const QString& user);
    QString proxyPassword() const { return m_password; }
    void setProxyPassword(const QString& password);
    QString proxyPac() const { return m_pac; }
    void setProxyPac(const QString& pac);

    QString proxyState() const;
    bool modifiedSettings() const;
    bool isReady() const { return m_ready; }
    void setIsReady(bool ready);
    QString proxyNoneStr() const { return m_noneText; }
    QString proxySystemStr() const { return m_systemText; }
    QString proxyPacStr() const { return m_pacText; }
    QString proxyManualStr() const { return m_manualText; }
    QString proxyUnknownStr() const { return m_unknownText; }

    Q_INVOKABLE void applyProxySettings(bool notifyConfigured);
    Q_INVOKABLE void applyProxySettings() { applyProxySettings(true); }
    Q_INVOKABLE void restoreProxySettings();
    // Takes the stored settings as the ones in force, as construction does:
    // a second object over the same settings falls back to what another one
    // stored since, never to what it applied itself before.
    void reloadStoredSettings();
    Q_INVOKABLE bool usingProxy() const;
    Q_INVOKABLE ProxyType defaultProxyType() const { return SystemProxy; }
    Q_INVOKABLE QString getProxyMethodConnman() const { return QString(); }
    Q_INVOKABLE QString getProxyUrlConnman() const { return QString(); }

    // The stored values as the settings hold them (the password in clear).
    static int savedProxyType();
    static QString savedProxyUser();
    static QString savedProxyPassword();

    // Stored settings that failed to apply are tried again when this monitor
    // reports a change of the network.
    void watchNetwork(networkstate::Monitor* monitor);

    // The proxy configuration built for the real-time engine at the last
    // successful apply.
    const qvrtc::ProxyConfig& rtcProxyConfig() const { return m_rtcProxy; }

public Q_SLOTS:
    void onProxyConfigured(qvoxy::Proxy::Result result);

Q_SIGNALS:
    void proxyConfigured(QString error);
    void authenticationRequired();
    void authenticationIncorrect();
    void proxyTypeChanged();
    void proxyIpChanged();
    void proxyPortChanged();
    void proxyUserChanged();
    void proxyPasswordChanged();
    void proxyPacChanged();
    void modifiedSettingsChanged();
    void isReadyChanged();

private:
    qvoxy::Configuration editedConfiguration() const;
    void setEdited(const qvoxy::Configuration& configuration);
    void commit();
    void store();
    void applyRtcProxy();
    void reportResult(qvoxy::Proxy::Result result);
    // Clears the stored user and password when they would go to another
    // proxy than the stored one, unless the password was typed for it.
    void dropCredentialsOfAnotherProxy();
    void onNetworkChanged();

    SettingsManager* m_settings;
    networkstate::Monitor* m_monitor = nullptr;

    QString m_noneText = QStringLiteral("none");
    QString m_systemText = QStringLiteral("system");
    QString m_pacText = QStringLiteral("pac");
    QString m_manualText = QStringLiteral("manual");
    QString m_unknownText = QStringLiteral("unknown");

    ProxyType m_type = NoProxy;
    QString m_host;
    QString m_port;
    QString m_user;
    QString m_password;
    QString m_pac;

    qvoxy::Proxy* m_engine = nullptr; // child
    qvoxy::Configuration m_applied;
    bool m_notify = true;
    bool m_ready = true;

    // The password was typed since the values were last loaded or applied.
    bool m_passwordEdited = false;
    // The running configure is the silent fall-back after a failure.
    bool m_fallback = false;
    // The stored settings failed and are not in force; they stay stored.
    bool m_storedFailed = false;
    qvrtc::ProxyConfig m_rtcProxy;
};

} // namespace nuvel
