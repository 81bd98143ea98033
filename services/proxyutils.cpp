/*
 * Keeps three sets of proxy settings in step: the values being edited, the configuration last
 * committed (m_applied) and the stored ones in SettingsManager. applyProxySettings hands the
 * edited values to the engine, whose result arrives in onProxyConfigured. Success commits the
 * values and passes them to the real-time engine; failure puts the committed configuration back
 * and starts a second, silent configure. Applying clears isReady and a successful result sets it
 * again. Stored settings that failed stay stored and are tried again when the network monitor
 * reports a change.
 */
#include "services/proxyutils.h"

#include "app/core/appconfigurationmanager.h"
#include "app/core/settingsmanager.h"
#include "platform/notifyingsetter.h"
#include "rtc/proxy.h"
#include "services/networkstatemonitor.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace nuvel {
namespace {

// Which proxy a password was given for: credentials never follow a change of it.
QString proxyIdentity(int type, const QString& host, const QString& pac)
{
    // The port and the manual type are not part of the identity: " Proxy.Example " as HTTP and
    // "proxy.example" as SOCKS5 both give "manual:proxy.example", so credentials survive that
    // switch. A PAC location keeps its case, as URL paths can depend on it. The system type gives
    // "type:4".
    switch (type) {
    case ProxyUtils::HttpProxy:
    case ProxyUtils::Socks5Proxy:
        return QStringLiteral("manual:") + host.trimmed().toLower();
    case ProxyUtils::ProxyAutoConfiguration:
        return QStringLiteral("pac:") + pac.trimmed();
    default:
        return QStringLiteral("type:") + QString::number(type);
    }
}

// The engine's kind of the configured proxy now in force.
int rtcTypeOfApplicationProxy()
{
    // 1 and 2 are the numbers applyRtcProxy uses for manual HTTP and SOCKS5 proxies; NoProxy and
    // types not listed give 0.
    switch (qvoxy::configuredProxy().type()) {
    case QNetworkProxy::Socks5Proxy:
        return 2;
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        return 1;
    case QNetworkProxy::FtpCachingProxy:
        return 5;
    default:
        return 0;
    }
}

} // namespace

ProxyUtils::ProxyUtils()
    : ProxyUtils(SettingsManager::instance(), AppConfigurationManager::instance()->netcheckUrl())
{
}

ProxyUtils::ProxyUtils(SettingsManager* settings, const QString& testUrl)
    : m_settings(settings)
{
    // Commits the stored values before anything has tested them. A first apply that fails
    // therefore finds edited and applied equal, which is how onProxyConfigured recognises that the
    // stored settings themselves failed.
    reloadStoredSettings();
    m_engine = new qvoxy::Proxy(testUrl, this);
    // modifiedSettings is computed on demand, so each edit signal is passed on as a possible
    // change, even if the answer stays the same.
    for (auto signal : {&ProxyUtils::proxyTypeChanged, &ProxyUtils::proxyIpChanged, &ProxyUtils::proxyPortChanged,
                        &ProxyUtils::proxyUserChanged, &ProxyUtils::proxyPasswordChanged,
                        &ProxyUtils::proxyPacChanged})
        connect(this, signal, this, &ProxyUtils::modifiedSettingsChanged);
    connect(m_engine, &qvoxy::Proxy::proxyConfigured, this, &ProxyUtils::onProxyConfigured);
}

ProxyUtils::~ProxyUtils() = default;

void ProxyUtils::setProxyType(ProxyType type) { platform::setAndNotify(this, m_type, type, &ProxyUtils::proxyTypeChanged); }
void ProxyUtils::setProxyIp(const QString& host) { platform::setAndNotify(this, m_host, host, &ProxyUtils::proxyIpChanged); }
void ProxyUtils::setProxyPort(const QString& port) { platform::setAndNotify(this, m_port, port, &ProxyUtils::proxyPortChanged); }
void ProxyUtils::setProxyUser(const QString& user) { platform::setAndNotify(this, m_user, user, &ProxyUtils::proxyUserChanged); }

void ProxyUtils::setProxyPassword(const QString& password)
{
    // Set even when the typed text equals the current password: typing it again is what lets it go
    // to a different proxy in dropCredentialsOfAnotherProxy.
    m_passwordEdited = true;
    platform::setAndNotify(this, m_password, password, &ProxyUtils::proxyPasswordChanged);
}

void ProxyUtils::setProxyPac(const QString& pac) { platform::setAndNotify(this, m_pac, pac, &ProxyUtils::proxyPacChanged); }

QString ProxyUtils::proxyState() const
{
    switch (m_type) {
    case HttpProxy:
    case Socks5Proxy:
        return m_manualText;
    case ProxyAutoConfiguration:
        return m_pacText;
    case SystemProxy:
        return m_systemText;
    case UnknownProxy:
        return m_unknownText;
    // Also reached by stored numbers outside the enum: a stored 9 reads as "none".
    default:
        return m_noneText;
    }
}

bool ProxyUtils::modifiedSettings() const
{
    // Compared with the committed configuration, not the store. After the stored settings failed,
    // the two differ.
    return editedConfiguration() != m_applied;
}

void ProxyUtils::setIsReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    Q_EMIT isReadyChanged();
}

qvoxy::Configuration ProxyUtils::editedConfiguration() const
{
    return qvoxy::Configuration(qvoxy::Configuration::ProxyType(m_type), m_host, m_port, m_user, m_password, m_pac);
}

void ProxyUtils::setEdited(const qvoxy::Configuration& configuration)
{
    setProxyType(ProxyType(configuration.type()));
    setProxyIp(configuration.host());
    setProxyPort(configuration.port());
    setProxyUser(configuration.user());
    // Bypasses setProxyPassword, because a loaded password must not count as typed.
    platform::setAndNotify(this, m_password, configuration.password(), &ProxyUtils::proxyPasswordChanged);
    setProxyPac(configuration.pacLocation());
}

void ProxyUtils::commit()
{
    // Emits nothing, though modifiedSettings becomes false here; a caller with listeners has to
    // emit modifiedSettingsChanged itself.
    m_applied = editedConfiguration();
    m_passwordEdited = false;
}

void ProxyUtils::restoreProxySettings()
{
    // m_applied is left alone, so values restored after a failure of the stored settings count as
    // modified until an apply succeeds.
    setEdited(qvoxy::Configuration(qvoxy::Configuration::ProxyType(m_settings->proxyType()), m_settings->proxyIp(),
                                   m_settings->proxyPort(), m_settings->proxyUser(), m_settings->proxyPassword(),
                                   m_settings->proxyPAC()));
    m_passwordEdited = false;
}

void ProxyUtils::reloadStoredSettings()
{
    restoreProxySettings();
    commit();
}

bool ProxyUtils::usingProxy() const
{
    // Asks what Qt has configured rather than m_type: with the system type and no system proxy
    // this is false.
    return qvoxy::configuredProxy().type() != QNetworkProxy::NoProxy;
}

int ProxyUtils::savedProxyType() { return SettingsManager::instance()->proxyType(); }
QString ProxyUtils::savedProxyUser() { return SettingsManager::instance()->proxyUser(); }
QString ProxyUtils::savedProxyPassword() { return SettingsManager::instance()->proxyPassword(); }

void ProxyUtils::watchNetwork(networkstate::Monitor* monitor)
{
    // The monitor is not owned. It must outlive this object or be replaced through this method
    // before it is destroyed; null ends the watch.
    if (m_monitor)
        disconnect(m_monitor, nullptr, this, nullptr);
    m_monitor = monitor;
    if (!monitor)
        return;
    connect(monitor, &networkstate::Monitor::onlineChanged, this, &ProxyUtils::onNetworkChanged);
    connect(monitor, &networkstate::Monitor::internetChanged, this, &ProxyUtils::onNetworkChanged);
    connect(monitor, &networkstate::Monitor::networksChanged, this, &ProxyUtils::onNetworkChanged);
}

// One network change can raise several of the connected signals. The first call clears m_ready
// through applyProxySettings, so further ones return while the trial runs.
void ProxyUtils::onNetworkChanged()
{
    // Only the stored settings that failed are tried again, never over an
    // apply in progress or values being edited on the page.
    if (!m_storedFailed || !m_ready || modifiedSettings() || !m_monitor || !m_monitor->online())
        return;
    qInfo() << Q_FUNC_INFO << "Network changed: trying the stored proxy settings again";
    restoreProxySettings();
    applyProxySettings(false);
}

void ProxyUtils::dropCredentialsOfAnotherProxy()
{
    // A typed password belongs to the proxy now on the page and is kept; editing the user name
    // alone does not protect the stored password.
    if (m_passwordEdited || m_password.isEmpty())
        return;
    const QString stored = proxyIdentity(m_settings->proxyType(), m_settings->proxyIp(), m_settings->proxyPAC());
    if (proxyIdentity(m_type, m_host, m_pac) == stored || m_password != m_settings->proxyPassword())
        return;
    qInfo() << Q_FUNC_INFO << "The proxy changed: its stored credentials are not offered to the new one";
    setProxyUser(QString());
    platform::setAndNotify(this, m_password, QString(), &ProxyUtils::proxyPasswordChanged);
}

void ProxyUtils::applyProxySettings(bool notifyConfigured)
{
    qDebug() << "Notify: " << notifyConfigured;
    // The flags are set before configure because onProxyConfigured reads them, and the credentials
    // are dropped before editedConfiguration copies them.
    m_notify = notifyConfigured;
    m_fallback = false;
    setIsReady(false);
    dropCredentialsOfAnotherProxy();
    m_engine->configure(editedConfiguration());
}

void ProxyUtils::onProxyConfigured(qvoxy::Proxy::Result result)
{
    qDebug() << "Result: " << QMetaEnum::fromType<qvoxy::Proxy::Result>().valueToKey(result);
    const bool ok = result == qvoxy::Proxy::Ok;
    if (!ok) {
        if (editedConfiguration() == m_applied) {
            qWarning() << "Network error while trying to apply current stored proxy settings. Reset configuration "
                          "to 'No proxy'";
            // Example: stored type 1 fails at start. m_applied becomes type 0, the second
            // configure runs with it, and its success clears the host and commits, while the store
            // still holds type 1.
            m_applied.setType(qvoxy::Configuration::NoProxy);
            // The stored settings stay as they are: they are tried again
            // when the network changes, and on the next start.
            if (!m_storedFailed && !m_notify)
                reportResult(result);
            m_storedFailed = true;
        } else {
            qWarning() << "Network error while trying to apply new proxy settings. Restoring configuration to "
                          "previous values";
        }
        setEdited(m_applied);
    } else {
        // Unused fields are cleared before commit and store, so they neither show as modified nor
        // return at the next load.
        if (m_type == NoProxy) {
            setProxyIp(QString());
            setProxyPort(QString());
            setProxyUser(QString());
            platform::setAndNotify(this, m_password, QString(), &ProxyUtils::proxyPasswordChanged);
        }
        if (m_type != ProxyAutoConfiguration)
            setProxyPac(QString());
        commit();
        // Needed because commit changed the comparison without a signal.
        Q_EMIT modifiedSettingsChanged();
        // The in-memory fall-back after a failure of the stored settings
        // never overwrites them.
        if (!(m_fallback && m_storedFailed)) {
            store();
            m_storedFailed = false;
        }
        // Runs for the fall-back too, so the real-time engine does not keep the proxy that failed.
        applyRtcProxy();
    }

    if (m_notify)
        reportResult(result);

    if (!ok) {
        qDebug() << "Notify: " << false;
        // Otherwise the fall-back's success would emit proxyConfigured with an empty error, right
        // after the failure was reported.
        m_notify = false;
        m_fallback = true;
        setIsReady(false);
        m_engine->configure(editedConfiguration());
        return;
    }
    setIsReady(true);
}

void ProxyUtils::reportResult(qvoxy::Proxy::Result result)
{
    switch (result) {
    case qvoxy::Proxy::Ok:
        Q_EMIT proxyConfigured(QString());
        break;
    case qvoxy::Proxy::IncompleteParameters:
        Q_EMIT proxyConfigured(QStringLiteral("Incomplete proxy parameters. HOSTNAME and PORT are required."));
        break;
    case qvoxy::Proxy::InvalidPacURL:
        Q_EMIT proxyConfigured(QStringLiteral("Invalid Proxy Auto-Configuration file URL."));
        break;
    case qvoxy::Proxy::InvalidPacFile:
        Q_EMIT proxyConfigured(QStringLiteral("Invalid Proxy Auto-Configuration file."));
        break;
    case qvoxy::Proxy::NetworkError:
        Q_EMIT proxyConfigured(QStringLiteral("Network Error"));
        break;
    case qvoxy::Proxy::ProxyAuthenticationRequired:
        if (m_settings->proxyUser().isEmpty() || m_settings->proxyPassword().isEmpty())
            Q_EMIT authenticationRequired();
        else
            Q_EMIT authenticationIncorrect();
        break;
    }
}

void ProxyUtils::store()
{
    // Writes the edited values; the caller has just committed them, so the store matches
    // m_applied.
    m_settings->setProxyType(m_type);
    m_settings->setProxyIp(m_host);
    m_settings->setProxyPort(m_port);
    m_settings->setProxyUser(m_user);
    m_settings->setProxyPassword(m_password);
    m_settings->setProxyPAC(m_pac);
}

void ProxyUtils::applyRtcProxy()
{
    qvrtc::ProxyConfig config;
    switch (m_type) {
    case HttpProxy:
        config.setType(1);
        break;
    case Socks5Proxy:
        config.setType(2);
        break;
    case ProxyAutoConfiguration:
    case SystemProxy:
        config.setType(rtcTypeOfApplicationProxy());
        break;
    default:
        config.setType(0);
        break;
    }
    config.setIp(m_host);
    // Text that is not a number gives port 0.
    config.setPort(m_port.toInt(nullptr, 10));
    config.setUsername(m_user);
    config.setPassword(m_password);
    config.setAutoConfigURL(m_pac);
    if (m_type == ProxyAutoConfiguration || m_type == SystemProxy) {
        // The factories answer an empty query for the test URL.
        const QList<QNetworkProxy> proxies = qvoxy::configuredProxies();
        // Replaces any host left over from a manual setup: an answer of proxy.example:3128 sets
        // that host and port. With no answer the edited values remain.
        if (!proxies.isEmpty()) {
            config.setIp(proxies.first().hostName());
            config.setPort(proxies.first().port());
        }
    }
    m_rtcProxy.assign(config);
    qvrtc::Proxy::instance()->setConfig(rtcProxyConfig());
}

} // namespace nuvel
