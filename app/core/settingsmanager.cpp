/*
 * Loads the preferences from an INI file into members at construction, then serves reads from
 * those members. A setter hands its member, the new value and a key to update(), which returns
 * false for an equal value; otherwise it changes the member and calls store() to flush the file,
 * and the property setters then emit their signal. The proxy password takes its own path because
 * the member holds clear text and the file a protected form. A failed write is only logged: the
 * member keeps the new value and the signal still goes out.
 */
#include "settingsmanager.h"

#include "app/core/appconfigurationmanager.h"
#include "app/core/appenvironment.h"
#include "app/core/usagereporter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QUrl>

namespace nuvel {
namespace {

QString storeFolder(const AppConfigurationManager& configuration)
{
    // A variable that is set but empty counts as not set, so the configured folder is used.
    const QString overridden = qEnvironmentVariable("LUMARO_SETTINGS_DIR");
    return overridden.isEmpty() ? configuration.settingsFolder() : overridden;
}

// The store holds the protected proxy password: only its owner may read it.
// QSaveFile keeps an existing file's mode, so creating it private is enough.
void createPrivateFile(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

SettingsManager* SettingsManager::instance()
{
    static SettingsManager manager(*AppConfigurationManager::instance(),
                                   AppEnvironment::instance()->dataFolder().filePath(QStringLiteral("machine.key")));
    return &manager;
}

QString SettingsManager::storeFolderPath() const
{
    return QFileInfo(m_settings->fileName()).absolutePath();
}

SettingsManager::SettingsManager(const AppConfigurationManager& configuration, const QString& machineKeyPath)
    : m_protector(QFile::encodeName(machineKeyPath).toStdString())
    , m_configuration(configuration)
{
    // setPath() affects only QSettings objects built afterwards, so it must come before the next
    // statement; that is why m_settings is made here and not in the initializer list. The path
    // applies to the whole process, for INI files of system scope.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, storeFolder(configuration));
    // The application's names must be set by now, as they form the path. Spaces are dropped:
    // organization "A B" and application "C D" give AB/CD.ini under the store folder.
    m_settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::SystemScope,
                                             QCoreApplication::organizationName().remove(QLatin1Char(' ')),
                                             QCoreApplication::applicationName().remove(QLatin1Char(' ')));

    QSettings& s = *m_settings;
    m_name = s.value(QStringLiteral("hostname")).toString();
    m_fileSharing = s.value(QStringLiteral("file-sharing"), false).toBool();
    m_cloudConnection = s.value(QStringLiteral("cloud-connections"), true).toBool();
    m_localmeeting = s.value(QStringLiteral("local-connection"), false).toBool();
    // The key says "ios-miracast-receiver", yet it holds the airplay value; Miracast has its own
    // key below. Renaming a key would lose the value stored under it.
    m_airplay = s.value(QStringLiteral("ios-miracast-receiver"), true).toBool();
    m_googleCast = s.value(QStringLiteral("googlecast-enabled-receiver"), true).toBool();
    m_miracast = s.value(QStringLiteral("miracast-enabled-receiver"), false).toBool();
    m_pin = s.value(QStringLiteral("enable-pin"), false).toBool();
    m_background = s.value(QStringLiteral("current-background-url")).toString();
    m_playoutDevice = s.value(QStringLiteral("playoutDeviceGUID")).toString();
    m_recordingDevice = s.value(QStringLiteral("recordingDeviceGUID")).toString();
    m_cameraDevice = s.value(QStringLiteral("cameraDeviceGUID")).toString();
    m_cameraEnable = s.value(QStringLiteral("cameraEnable"), false).toBool();
    m_proxyType = s.value(QStringLiteral("proxy-type"), 0).toInt();
    m_proxyIp = s.value(QStringLiteral("proxy-ip")).toString();
    m_proxyPort = s.value(QStringLiteral("proxy-port")).toString();
    m_proxyUser = s.value(QStringLiteral("proxy-user")).toString();
    m_proxyPassword = readProxyPassword();
    m_proxyPAC = s.value(QStringLiteral("proxy-pac")).toString();
    // The configuration supplies the default here and for the whiteboard below; a stored value
    // wins over it.
    m_fullScreen = s.value(QStringLiteral("fullScreen"),
                           AppConfigurationManager::toBool(configuration.fullScreenMode())).toBool();
    m_moderatorMode = s.value(QStringLiteral("moderatorMode"), false).toBool();
    m_lobbyMode = s.value(QStringLiteral("lobbyMode"), false).toBool();
    m_whiteboard = s.value(QStringLiteral("whiteboard"), configuration.isVanilla()).toBool();
    m_floatingID = s.value(QStringLiteral("floatingID"), false).toBool();
    m_applicationLanguage = s.value(QStringLiteral("application-language")).toString();

    // Looked up only here, so a logo file added later shows after the next start.
    const QString logo = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("customLogo.svg"));
    if (QFileInfo::exists(logo))
        m_customLogo = QUrl::fromLocalFile(logo).toString();

    if (m_protector.keyFileExposed())
        qCritical() << "[Settings] The machine key file can be read by other users:" << machineKeyPath;
}

SettingsManager::~SettingsManager() = default;

QString SettingsManager::fileName() const
{
    return m_settings->fileName();
}

// Text that cannot be unprotected reads as an empty password; the stored entry is left untouched.
QString SettingsManager::readProxyPassword()
{
    const QString stored = m_settings->value(QStringLiteral("proxy-password")).toString();
    const std::optional<std::string> plain = m_protector.unprotect(stored.toStdString());
    if (!plain) {
        qWarning() << "[Settings] The stored proxy password cannot be read:" << m_protector.lastError().c_str();
        return QString();
    }
    return QString::fromStdString(*plain);
}

void SettingsManager::store(const QString& key, const QVariant& value)
{
    // Must come before sync(), which would otherwise create a missing file with default
    // permissions.
    createPrivateFile(m_settings->fileName());
    m_settings->setValue(key, value);
    // setValue() alone may leave the write for later; sync() does it now, so status() can be
    // checked for it.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        qWarning() << "[Settings] Cannot write the settings store; the value is kept for this run only:" << key;
}

// T is deduced from both the member and the value, so the two must have the same type. The
// template is defined here and can be used only in this file.
template <typename T>
bool SettingsManager::update(T& cached, const T& value, const char* key)
{
    if (cached == value)
        return false;
    cached = value;
    store(QLatin1String(key), value);
    return true;
}

QString SettingsManager::name()
{
    // Also true after setName() was given empty text: the name is then derived anew and stored,
    // and later calls skip this block.
    if (m_name.isEmpty()) {
        QString host = QHostInfo::localHostName();
        // "localhost" names no room: the configuration's placeholder, or a machine left unnamed.
        if (host.isEmpty())
            host = m_configuration.hostname();
        // With an empty machine name and "localhost" as the configured one, the application name
        // is stored.
        if (host.isEmpty() || host == QLatin1String("localhost"))
            host = QCoreApplication::applicationName();
        setName(host);
    }
    return m_name;
}

void SettingsManager::setName(const QString& name)
{
    if (update(m_name, name, "hostname"))
        Q_EMIT nameChanged();
}

void SettingsManager::setFileSharing(bool enabled)
{
    if (update(m_fileSharing, enabled, "file-sharing"))
        Q_EMIT fileSharingChanged();
}

// In lobby mode the value is stored and the signal goes out, yet cloudConnection() keeps reading
// true; the stored value counts again once lobby mode ends. The other overridden preferences
// behave alike, with their own fixed values.
void SettingsManager::setCloudConnection(bool enabled)
{
    if (update(m_cloudConnection, enabled, "cloud-connections"))
        Q_EMIT cloudConnectionChanged();
}

void SettingsManager::setLocalmeeting(bool enabled)
{
    if (update(m_localmeeting, enabled, "local-connection"))
        Q_EMIT localmeetingChanged();
}

void SettingsManager::setAirplay(bool enabled)
{
    if (update(m_airplay, enabled, "ios-miracast-receiver"))
        Q_EMIT airplayChanged();
}

void SettingsManager::setGoogleCast(bool enabled)
{
    if (update(m_googleCast, enabled, "googlecast-enabled-receiver"))
        Q_EMIT googleCastChanged();
}

void SettingsManager::setMiracast(bool enabled)
{
    if (update(m_miracast, enabled, "miracast-enabled-receiver"))
        Q_EMIT miracastChanged();
}

// Stores a switch only; the four-digit PIN itself is kept by SettingsLockController in its own
// file.
void SettingsManager::setPin(bool enabled)
{
    if (update(m_pin, enabled, "enable-pin"))
        Q_EMIT pinChanged();
}

void SettingsManager::setBackground(const QString& background)
{
    if (update(m_background, background, "current-background-url"))
        Q_EMIT backgroundChanged();
}

void SettingsManager::setPlayoutDevice(const QString& device)
{
    if (update(m_playoutDevice, device, "playoutDeviceGUID"))
        Q_EMIT playoutDeviceChanged();
}

void SettingsManager::setRecordingDevice(const QString& device)
{
    if (update(m_recordingDevice, device, "recordingDeviceGUID"))
        Q_EMIT recordingDeviceChanged();
}

void SettingsManager::setCameraDevice(const QString& device)
{
    if (update(m_cameraDevice, device, "cameraDeviceGUID"))
        Q_EMIT cameraDeviceChanged();
}

void SettingsManager::setCameraEnable(bool enabled)
{
    if (update(m_cameraEnable, enabled, "cameraEnable"))
        Q_EMIT cameraEnableChanged();
}

void SettingsManager::setProxyType(int type)
{
    qDebug() << "!!!." << "nuvel::SettingsManager::setProxyType" << type << type;
    if (update(m_proxyType, type, "proxy-type"))
        Q_EMIT proxyTypeChanged();
}

void SettingsManager::setProxyIp(const QString& ip)
{
    if (update(m_proxyIp, ip, "proxy-ip"))
        Q_EMIT proxyIpChanged();
}

// The port is compared as text: "80" and "080" count as different values.
void SettingsManager::setProxyPort(const QString& port)
{
    if (update(m_proxyPort, port, "proxy-port"))
        Q_EMIT proxyPortChanged();
}

void SettingsManager::setProxyUser(const QString& user)
{
    if (update(m_proxyUser, user, "proxy-user"))
        Q_EMIT proxyUserChanged();
}

void SettingsManager::setProxyPassword(const QString& password)
{
    if (m_proxyPassword == password)
        return;
    m_proxyPassword = password;
    if (password.isEmpty()) {
        // An empty password is stored as empty text, without going through protect().
        store(QStringLiteral("proxy-password"), QString());
    } else if (const auto protectedText = m_protector.protect(password.toStdString())) {
        store(QStringLiteral("proxy-password"), QString::fromStdString(*protectedText));
    } else {
        // Never fall back to clear text in the store.
        qWarning() << "[Settings] Cannot protect the proxy password; it is kept for this run only:"
                   << m_protector.lastError().c_str();
    }
    // Reached on all three paths, since the clear-text member has changed even when nothing could
    // be stored.
    Q_EMIT proxyPasswordChanged();
}

void SettingsManager::setProxyPAC(const QString& pac)
{
    if (update(m_proxyPAC, pac, "proxy-pac"))
        Q_EMIT proxyPACChanged();
}

void SettingsManager::setFullScreen(bool enabled)
{
    if (update(m_fullScreen, enabled, "fullScreen"))
        Q_EMIT fullScreenChanged();
}

void SettingsManager::setModeratorMode(bool enabled)
{
    if (!update(m_moderatorMode, enabled, "moderatorMode"))
        return;
    // floatingID() also depends on the moderator mode: outside lobby mode, with a stored
    // floatingID of true, switching moderator mode on turns the value read from true to false.
    Q_EMIT floatingIDChanged();
    Q_EMIT moderatorModeChanged();
}

void SettingsManager::setLobbyMode(bool enabled)
{
    if (!update(m_lobbyMode, enabled, "lobbyMode"))
        return;
    // Every property whose value read depends on the lobby mode.
    Q_EMIT floatingIDChanged();
    // These signals go out even where the value read stays the same: a stored airplay of false
    // reads false before and after.
    Q_EMIT moderatorModeChanged();
    Q_EMIT localmeetingChanged();
    Q_EMIT airplayChanged();
    Q_EMIT googleCastChanged();
    Q_EMIT miracastChanged();
    Q_EMIT cloudConnectionChanged();
    Q_EMIT lobbyModeChanged();
    Q_EMIT whiteboardChanged();
}

void SettingsManager::setWhiteboard(bool enabled)
{
    if (update(m_whiteboard, enabled, "whiteboard"))
        Q_EMIT whiteboardChanged();
}

void SettingsManager::setFloatingID(bool enabled)
{
    if (!update(m_floatingID, enabled, "floatingID"))
        return;
    if (enabled) {
        // Reported only on a change from off to on, and only when a reporter is installed. The
        // stored value decides, so this also happens in lobby or moderator mode, where
        // floatingID() still reads false.
        if (UsageReporter* reporter = UsageReporter::installed())
            reporter->floatingIdSwitchedOn();
    }
    Q_EMIT floatingIDChanged();
}

void SettingsManager::setApplicationLanguage(const QString& language)
{
    // The result is not needed, as the language has no change signal.
    update(m_applicationLanguage, language, "application-language");
}

} // namespace nuvel
