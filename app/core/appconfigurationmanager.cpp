/*
 * Answers questions about the deployment by looking up "group/name" keys in an adapter and falling
 * back to a built-in default. Text accessors go through text(), numeric ones through number(),
 * which parses what text() returns, and booleans through toBool(). Nothing is cached here, so a
 * lookup goes to the adapter again on each call; without an adapter the defaults serve alone. The
 * brand and edition tests are derived from app/flavour and app/release, and environment() from the
 * XMPP host.
 */
#include "appconfigurationmanager.h"

#include "app/core/appdatalinux.h"
#include "app/core/appenvironment.h"

#include <QDebug>

#include <new>

namespace nuvel {
namespace {

// Endpoints of the cloud service lie in the reserved .invalid domain, so an
// unconfigured receiver contacts no real host; deployments set them in the file.
const QString kDevelopmentXmppHost = QStringLiteral("xmpp-devel.marquel.invalid");

} // namespace

std::unique_ptr<AppDataInterface> AppDataFactory::CreateAppData()
{
    const AppEnvironment* environment = AppEnvironment::instance();
    // The nothrow form makes a failed allocation a null pointer instead of an exception, which the
    // check below depends on. A null result is passed on, and the manager then serves defaults
    // only.
    std::unique_ptr<AppDataInterface> data(
        new (std::nothrow) AppDataLinux(environment->settingsFilePath(), environment->serverKeyPem()));
    if (!data)
        qDebug() << "[App Data] Unable to create App data adapter";
    return data;
}

AppConfigurationManager* AppConfigurationManager::instance()
{
    // Built on the first call, and C++ guarantees that concurrent first calls build it once.
    // CreateAppData() runs only then, so the environment's settings path and server key must be in
    // place before the first call.
    static AppConfigurationManager manager(AppDataFactory::CreateAppData());
    return &manager;
}

AppConfigurationManager::AppConfigurationManager(std::unique_ptr<AppDataInterface> data)
    : m_data(std::move(data))
{
}

AppConfigurationManager::~AppConfigurationManager() = default;

void AppConfigurationManager::fillDefaults()
{
    if (m_data)
        m_data->fillDefaults();
}

QString AppConfigurationManager::text(const char* key, const QString& defaultValue) const
{
    if (!m_data)
        return defaultValue;
    return m_data->value(QLatin1String(key), defaultValue);
}

int AppConfigurationManager::number(const char* key, int defaultValue) const
{
    // The default travels through text() as a string, so a missing key parses back to the same
    // number: 15000 becomes "15000" and then 15000 again.
    const QString stored = text(key, QString::number(defaultValue));
    bool ok = false;
    // Base 10 with the whole text required: "100x", "0x10" and empty text fail and give the
    // default. A negative or zero number parses and is returned unchanged, since no range is
    // applied here.
    const int value = stored.toInt(&ok, 10);
    if (!ok) {
        // A typo must not turn a limit into 0.
        qWarning().noquote() << QStringLiteral("Configuration value of \"%1\" is not a number; using %2")
                                    .arg(QLatin1String(key))
                                    .arg(defaultValue);
        return defaultValue;
    }
    return value;
}

bool AppConfigurationManager::toBool(const QString& text)
{
    // Only these three spellings are false, so "FALSE" is false while "no", "off" and "00" count
    // as true. Surrounding spaces are not trimmed: " false" is true.
    return !(text.isEmpty() || text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

QString AppConfigurationManager::appId() const { return text("app/id", QStringLiteral("default-appId")); }
QString AppConfigurationManager::appName() const { return text("app/name", QStringLiteral("Marquel")); }
// The brand tests below compare this text with exact case, so "marquel" matches none of them.
// appName() has a key of its own, so renaming the program leaves the brand as it was.
QString AppConfigurationManager::branding() const { return text("app/flavour", QStringLiteral("Marquel")); }
// Names the edition, which isMSI(), isLumaro(), isVanilla() and isStandalone() test.
// SentryController also passes it on as the crash user's segment.
QString AppConfigurationManager::releaseFlavour() const { return text("app/release", QStringLiteral("oem")); }
QString AppConfigurationManager::releaseChannel() const { return text("app/channel", QStringLiteral("released")); }
bool AppConfigurationManager::box() const { return toBool(text("app/box", QStringLiteral("false"))); }
bool AppConfigurationManager::keyboardAutoInvoke() const
{
    return toBool(text("app/keyboardautoinvoke", QStringLiteral("false")));
}
QString AppConfigurationManager::fullScreenMode() const { return text("app/fullscreenmode", QStringLiteral("true")); }
QString AppConfigurationManager::hostname() const { return text("app/hostname", QStringLiteral("localhost")); }
// An empty serial makes SentryController::setUser() use the machine's identifier instead.
QString AppConfigurationManager::serialNumber() const { return text("app/serial", QString()); }
QString AppConfigurationManager::contactUrl() const
{
    return text("app/contact", QStringLiteral("https://www.marquel.invalid/contact"));
}
QString AppConfigurationManager::joinmarquelUrl() const
{
    return text("joinmarquel/url", QStringLiteral("https://join-devel.marquel.invalid"));
}
QString AppConfigurationManager::apcheckUrl() const
{
    return text("apcheck/url", QStringLiteral("https://apcheck-devel.marquel.invalid/network"));
}
QString AppConfigurationManager::netcheckUrl() const
{
    return text("netcheck/url", QStringLiteral("https://netcheck-devel.marquel.invalid/check.txt"));
}
int AppConfigurationManager::netcheckTimeout() const { return number("netcheck/timeout", 15000); }
QString AppConfigurationManager::restAuthHost() const
{
    return text("rest/authhost", QStringLiteral("https://auth-devel.marquel.invalid"));
}
QString AppConfigurationManager::restAuthKey() const { return text("rest/authkey", QString()); }
QString AppConfigurationManager::restAuthIssuer() const { return text("rest/authissuer", QString()); }
QString AppConfigurationManager::restStunTurnHost() const
{
    return text("rest/stunturnhost", QStringLiteral("https://stunturn-devel.marquel.invalid"));
}
QString AppConfigurationManager::restUpdateHost() const
{
    return text("rest/updatehost", QStringLiteral("https://update-devel.marquel.invalid"));
}
QString AppConfigurationManager::restVersion() const { return text("rest/version", QStringLiteral("1.0")); }
QString AppConfigurationManager::restClientTokenKey() const { return text("rest/clienttokenkey", QString()); }
QString AppConfigurationManager::resolveDomain() const { return text("resolve/domain", QStringLiteral("_local")); }
QString AppConfigurationManager::resolveRegisterType() const
{
    return text("resolve/registertype", QStringLiteral("_marquel._tcp"));
}
QString AppConfigurationManager::stunTurnClientCategory() const
{
    return text("stunturn/clientcategory", QStringLiteral("marquel"));
}
QString AppConfigurationManager::stunTurnSharedKey() const { return text("stunturn/sharedkey", QString()); }
QString AppConfigurationManager::stunTurnFallback() const
{
    return text("stunturn/fallback", QStringLiteral("stun:stun.marquel.invalid:19302"));
}
QString AppConfigurationManager::routeProbeAddress() const { return text("network/routeprobe", QStringLiteral("8.8.8.8")); }
QString AppConfigurationManager::xmppHost() const { return text("xmpp/host", kDevelopmentXmppHost); }
// Host and domain share a default but have separate keys: setting only xmpp/host leaves the domain
// on the development name.
QString AppConfigurationManager::xmppDomain() const { return text("xmpp/domain", kDevelopmentXmppHost); }
int AppConfigurationManager::xmppPort() const { return number("xmpp/port", 443); }
int AppConfigurationManager::signalingMaxMessageSize() const { return number("signaling/maxmessagesize", 1024 * 1024); }
int AppConfigurationManager::localServerMaxMessageBytes() const { return number("localserver/maxmessagebytes", 1048576); }
int AppConfigurationManager::localServerMaxConnections() const { return number("localserver/maxconnections", 100); }
int AppConfigurationManager::localServerMaxPending() const { return number("localserver/maxpending", 32); }
// With the defaults one address can hold 8 of the 32 pending places, so it takes four addresses to
// fill them.
int AppConfigurationManager::localServerMaxPendingPerAddress() const { return number("localserver/maxpendingperaddress", 8); }
int AppConfigurationManager::proxyMaxPacBytes() const { return number("proxy/maxpacbytes", 1024 * 1024); }
QString AppConfigurationManager::resolvePk() const
{
    return text("resolve/pk", QStringLiteral("c7e1f09a4d2b8e35f6a0c9d7b1e4f28a5c3d6e9f0b7a2c4e8d1f5a3b6c9e0d2f"));
}
int AppConfigurationManager::userLimit() const { return number("meeting/maxusers", 6); }
int AppConfigurationManager::lobbyUserLimit() const { return number("meeting/lobbysize", 100); }
// Tied to signalingMaxMessageSize(): with the defaults, 1048576 / 200 leaves about 5242 bytes per
// item in a list message. Raising this limit or lowering that one shrinks the share.
int AppConfigurationManager::mediaMaxItems() const { return number("media/maxitems", 200); }
QString AppConfigurationManager::xmppNode() const { return text("xmpp/node", QStringLiteral("MC.debug")); }
QString AppConfigurationManager::xmppResource() const { return text("xmpp/resource", QString()); }
QString AppConfigurationManager::xmppPassword() const { return text("xmpp/password", QString()); }
// The trailing dot belongs to the value because the domain follows directly: the defaults give
// "meetings.xmpp-devel.marquel.invalid".
QString AppConfigurationManager::xmppMeetingsPrefix() const { return text("xmpp/meetingsprefix", QStringLiteral("meetings.")); }
QString AppConfigurationManager::xmppDeviceManager() const { return text("xmpp/devicemanager", QString()); }
QString AppConfigurationManager::xmppMediaNamespaceHost() const
{
    return text("xmpp/nsmedia", QStringLiteral("media.marquel.invalid"));
}
QString AppConfigurationManager::xmppCommandsNamespaceHost() const
{
    return text("xmpp/nscommands", QStringLiteral("commands.marquel.invalid"));
}
QString AppConfigurationManager::xmppMarquelNamespaceHost() const
{
    return text("xmpp/nsmarquel", QStringLiteral("signaling.marquel.invalid"));
}
QString AppConfigurationManager::xmppCaFile() const { return text("xmpp/cafile", QString()); }
int AppConfigurationManager::xmppMaxUidsPerAccount() const { return number("xmpp/maxuidsperaccount", 4); }
QString AppConfigurationManager::settingsFolder() const { return text("settings/folder", QStringLiteral("/etc/xdg")); }
QString AppConfigurationManager::networkSettingsCommand() const { return text("platform/networksettings", QString()); }
QString AppConfigurationManager::hotspotSettingsCommand() const { return text("platform/hotspotsettings", QString()); }
QString AppConfigurationManager::wifiHelperCommand() const { return text("platform/wifihelper", QString()); }
QString AppConfigurationManager::analyticsCollector() const
{
    return text("analytics/collector", QStringLiteral("https://collector-devel.marquel.invalid"));
}

// Derived from the XMPP host, not from a key of its own. The default host
// "xmpp-devel.marquel.invalid" contains "-devel" and gives "Development".
QString AppConfigurationManager::environment() const
{
    const QString host = xmppHost();
    if (host.isEmpty())
        return QString();
    static const std::pair<const char*, const char*> markers[] = {
        {"-devel", "Development"}, {"-stg", "Staging"}, {"-eap", "EAP"}, {"-hotfix", "Hotfix"}};
    // The first match in table order wins: a host with both "-stg" and "-eap" is "Staging".
    // Markers match anywhere in the host, with exact case.
    for (const auto& [marker, name] : markers) {
        if (host.contains(QLatin1String(marker), Qt::CaseSensitive))
            return QLatin1String(name);
    }
    return QString();
}

// Looks at the edition alone, so "lumaro-msi" makes both this and, under the Marquel brand,
// isLumaro() true.
bool AppConfigurationManager::isMSI() const
{
    const QString flavour = releaseFlavour();
    return flavour == QLatin1String("msi") || flavour == QLatin1String("lumaro-msi");
}

bool AppConfigurationManager::isKELM() const { return branding() == QLatin1String("Vizedir"); }
bool AppConfigurationManager::isTARVO() const { return branding() == QLatin1String("Tarvo"); }

bool AppConfigurationManager::isLumaro() const
{
    const QString flavour = releaseFlavour();
    return branding() == QLatin1String("Marquel")
        && (flavour == QLatin1String("lumaro") || flavour == QLatin1String("lumaro-msi"));
}

// Complement of isLumaro() within the Marquel brand: exactly one of the two is true there, and
// neither for other brands. The defaults "Marquel" and "oem" give true here, and so do the
// editions "msi" and "standalone". A new Lumaro edition must be added to both methods to keep them
// complementary.
bool AppConfigurationManager::isVanilla() const
{
    const QString flavour = releaseFlavour();
    return branding() == QLatin1String("Marquel")
        && flavour != QLatin1String("lumaro") && flavour != QLatin1String("lumaro-msi");
}

bool AppConfigurationManager::isStandalone() const { return releaseFlavour() == QLatin1String("standalone"); }
bool AppConfigurationManager::isReleaseBuild() const { return true; }

// SentryController parses this once at its start, so a value that SentryDsn::parse() refuses stops
// sending for the whole run.
QString AppConfigurationManager::crashReportDsn() const
{
    return text("crashreport/dsn", QStringLiteral("https://00000000000000000000000000000000@crash.marquel.invalid/0"));
}
QString AppConfigurationManager::crashReportPlaceholderSerial() const
{
    return text("crashreport/placeholderserial", QString());
}

} // namespace nuvel
