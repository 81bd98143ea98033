/*
 * Carries out device-management commands that arrive as BriscaSignaling signals and answers
 * through the same object. m_pending holds a command's addresses until its answer goes out: at
 * once for pairing and information requests, later for updates and settings changes. An update
 * ends on a signal from VersionManager. A settings change lives in m_change: applySettings stores
 * the keys and collects an error for each refused one, while the proxy may report later.
 * finishSettingsChange sends the single answer once both the keys and the proxy are done.
 */
#include "services/devicemanagement/briscamanager.h"

#include "app/core/appconfigurationmanager.h"
#include "app/core/appenvironment.h"
#include "app/core/settingslockcontroller.h"
#include "app/core/settingsmanager.h"
#include "app/system/systemmanager.h"
#include "meeting/lifecycle/meeting.h"
#include "services/devicemanagement/backgroundaddresspolicy.h"
#include "services/devicemanagement/briscalog.h"
#include "services/devicemanagement/deviceconfiguration.h"
#include "services/devicemanagement/remoteproxychange.h"
#include "services/proxyutils.h"
#include "services/versionmanager.h"
#include "signaling/signalingvocabulary.h"

#include <QDebug>
#include <QSysInfo>

namespace nuvel {

using namespace signaling;
using devicemanagement::logCall;

namespace {

const char kChangeInProgress[] = "Settings change in progress";
const char kInvalidLockCode[] = "Invalid lock code";
const char kInvalidBackground[] = "Invalid background address";

QJsonObject reason(const QString& text)
{
    return {{Key::Reason, text}};
}

// A missing key or a value that is not an object gives an empty object, so nested lookups need no
// checks between the levels.
QJsonObject object(const QJsonObject& parent, const char* key)
{
    return parent.value(QLatin1String(key)).toObject();
}

// Tells an absent key from one set to false or empty. applySettings leaves the setting of an
// absent key as it is.
bool has(const QJsonObject& object, const char* key)
{
    return object.contains(QLatin1String(key));
}

QJsonObject addresses(const QString& id, const QString& from, const QString& to)
{
    return {{Key::Id, id}, {Key::From, from}, {Key::To, to}};
}

} // namespace

// Passes the shared instances to the constructor below, which works with whatever services it is
// given.
BriscaManager::BriscaManager(QObject* parent)
    : BriscaManager(Services {SettingsManager::instance(), SystemManager::instance(),
                              SettingsLockController::instance(), VersionManager::instance(), Meeting::instance(),
                              AppConfigurationManager::instance()->netcheckUrl()},
                    parent)
{
}

BriscaManager::BriscaManager(const Services& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_proxy(std::make_unique<ProxyUtils>(services.settings, services.proxyTestUrl))
{
    connect(&m_signaling, &BriscaSignaling::addDeviceRequestReceived, this,
            [this](const QString& id, const QString& from, const QString& to, int timeout, const QString& code) {
                onAddDeviceRequest(id, from, to, timeout, code);
            });
    connect(&m_signaling, &BriscaSignaling::addDeviceConfirmationReceived, this,
            &BriscaManager::onAddDeviceConfirmation);
    connect(&m_signaling, &BriscaSignaling::getDeviceInfoReceived, this, &BriscaManager::onGetDeviceInfoRequest);
    connect(&m_signaling, &BriscaSignaling::setDeviceInfoReceived, this, &BriscaManager::onSetDeviceInfoRequest);
    connect(&m_signaling, &BriscaSignaling::updateReceived, this, &BriscaManager::onUpdateReceived);
    connect(&m_signaling, &BriscaSignaling::rebootReceived, this, &BriscaManager::onRebootReceived);
    connect(m_services.version, &VersionManager::forceUpdateError, this, &BriscaManager::onForceUpdateError);
    connect(m_services.version, &VersionManager::forceUpdateSuccess, this, &BriscaManager::onForceUpdateSuccess);
    // These three reports all end in onProxyOutcome, which decides whether a settings change is
    // waiting for them.
    connect(m_proxy.get(), &ProxyUtils::proxyConfigured, this, &BriscaManager::onProxyFeedback);
    connect(m_proxy.get(), &ProxyUtils::authenticationRequired, this, &BriscaManager::onProxyAuthenticationRequired);
    connect(m_proxy.get(), &ProxyUtils::authenticationIncorrect, this, &BriscaManager::onProxyAuthenticationIncorrect);
}

BriscaManager::~BriscaManager()
{
    // Cut before the members are destroyed: a report arriving during teardown would otherwise
    // reach slots that use m_pending and m_change.
    m_services.version->disconnect(this);
    m_proxy->disconnect(this);
}

// ---- pairing, update, reboot

std::optional<BriscaPendingCommands::Answer> BriscaManager::passThrough(Kind kind, const QString& id,
                                                                       const QString& from, const QString& to)
{
    // Records the command and takes it back at once, so an immediate answer gets its addresses
    // from m_pending just as a delayed one does. When the command cannot be recorded, the result
    // is empty and the callers drop the command without an answer.
    if (!m_pending.record(kind, id, from, to))
        return std::nullopt;
    return m_pending.take(kind);
}

void BriscaManager::onAddDeviceRequest(const QString& id, const QString& from, const QString& to, qlonglong timeout,
                                       const QString& code)
{
    QJsonObject arguments = addresses(id, from, to);
    arguments.insert(QLatin1String(Key::Timeout), timeout);
    arguments.insert(QLatin1String(Key::Code), code);
    logCall(Q_FUNC_INFO, arguments);
    const auto answer = passThrough(Kind::AddDeviceRequest, id, from, to);
    if (!answer)
        return;
    // The service gets the device name and the system type, such as "debian", before the code is
    // announced to the user.
    m_signaling.sendAddDeviceInfoResult(answer->id, answer->from, answer->to, m_services.settings->name(),
                                        QSysInfo::productType());
    // The receiver keeps no record of the code: the user enters it at the service.
    Q_EMIT addDeviceRequest(code, timeout);
}

void BriscaManager::onAddDeviceConfirmation(const QString& id, const QString& from, const QString& to,
                                            const QString& userName, const QString& accountName)
{
    QJsonObject arguments = addresses(id, from, to);
    arguments.insert(QLatin1String(Key::UserName), userName);
    arguments.insert(QLatin1String(Key::AccountName), accountName);
    logCall(Q_FUNC_INFO, arguments);
    const auto answer = passThrough(Kind::AddDeviceConfirmation, id, from, to);
    if (!answer)
        return;
    m_signaling.sendAddDeviceConfirmationResult(answer->id, answer->from, answer->to);
    Q_EMIT addDeviceConfirmation();
}

void BriscaManager::onUpdateReceived(const QString& id, const QString& from, const QString& to, bool immediate,
                                     const QDateTime& when)
{
    QJsonObject arguments = addresses(id, from, to);
    arguments.insert(QLatin1String(Key::Inmediate), immediate);
    arguments.insert(QLatin1String(Key::When), when.toString(Qt::ISODateWithMs));
    logCall(Q_FUNC_INFO, arguments);
    // The time is only logged. This refusal never enters m_pending, so from and to are swapped by
    // hand to send it back; answers taken from m_pending are passed on as they come.
    if (!immediate) {
        qWarning() << Q_FUNC_INFO << "Scheduled updates are not supported: the command is refused";
        m_signaling.sendForceUpdateError(id, to, from);
        return;
    }
    // A refused command leaves the earlier one recorded, so the version manager's report still
    // answers that one.
    if (!m_pending.record(Kind::Update, id, from, to)) {
        qWarning() << Q_FUNC_INFO << "An update command is already in progress: the new one is refused";
        m_signaling.sendForceUpdateError(id, to, from);
        return;
    }
    // Called after the command is recorded, so a report made during the call already finds it.
    m_services.version->forceUpdate();
}

void BriscaManager::onRebootReceived(const QString& id, const QString& from, const QString& to, bool immediate,
                                     const QDateTime& when)
{
    Q_UNUSED(immediate)
    Q_UNUSED(when)
    // Remote reboots are not carried out; the service hears so.
    m_signaling.sendRebootError(id, to, from);
}

void BriscaManager::onForceUpdateSuccess()
{
    // take() also clears the entry, so each command is answered once. A report with no remote
    // command waiting sends nothing.
    if (const auto answer = m_pending.take(Kind::Update))
        m_signaling.sendForceUpdateResult(answer->id, answer->from, answer->to);
}

void BriscaManager::onForceUpdateError()
{
    if (const auto answer = m_pending.take(Kind::Update))
        m_signaling.sendForceUpdateError(answer->id, answer->from, answer->to);
}

// ---- device configuration

DeviceConfiguration BriscaManager::currentConfiguration() const
{
    // Read afresh for each request, so the answer shows what is stored now, including changes made
    // on the device.
    SettingsManager* s = m_services.settings;
    DeviceConfiguration c;
    c.background = s->background();
    c.cloudConnections = s->cloudConnection();
    c.fileSharing = s->fileSharing();
    c.airPlay = s->airplay();
    c.pin = s->pin();
    c.deviceName = s->name();
    c.lockSet = m_services.settingsLock->hasLock();
    c.proxyType = s->proxyType();
    c.proxyHost = s->proxyIp();
    c.proxyPort = s->proxyPort();
    c.proxyUser = s->proxyUser();
    // Only whether a password is stored goes into the configuration, not the password itself. The
    // lock above is reported the same way.
    c.proxyPasswordSet = !s->proxyPassword().isEmpty();
    c.pacUrl = s->proxyPAC();
    c.cameras = m_services.system->cameraDevices();
    c.inputs = m_services.system->inputDevices();
    c.outputs = m_services.system->outputDevices();
    c.camera = s->cameraDevice();
    c.input = s->recordingDevice();
    c.output = s->playoutDevice();
    return c;
}

void BriscaManager::onGetDeviceInfoRequest(const QString& id, const QString& from, const QString& to)
{
    logCall(Q_FUNC_INFO, addresses(id, from, to));
    const auto answer = passThrough(Kind::GetDeviceInfo, id, from, to);
    if (!answer)
        return;
    m_signaling.sendGetDeviceInfoResult(answer->id, answer->from, answer->to, currentConfiguration().toJson());
}

QJsonObject BriscaManager::refusedKeys(const QJsonObject& config, const QString& text)
{
    // Gives an error to each known key present in the request; other keys are passed over. A
    // request with Pin and an audio input yields a reason under Pin, one under MediaDevices,
    // Audio, Input, and one directly under MediaDevices.
    QJsonObject errors;
    for (const char* key : {Key::Background, Key::CloudConnections, Key::AirPlay, Key::Pin, Key::LockSettings,
                            Key::Proxy}) {
        if (has(config, key))
            errors.insert(QLatin1String(key), reason(text));
    }
    const QJsonObject devices = object(config, Key::MediaDevices);
    const struct
    {
        const char* kind;
        const char* direction;
    } lists[] = {{Key::Audio, Key::Input}, {Key::Audio, Key::Output}, {Key::Video, Key::Input}};
    QJsonObject refused;
    for (const auto& list : lists) {
        if (!has(object(devices, list.kind), list.direction))
            continue;
        // QJsonObject lookups return copies, so the changed object is inserted again. Starting
        // from the existing entry keeps the audio input's reason when the audio output's is added.
        QJsonObject kind = object(refused, list.kind);
        kind.insert(QLatin1String(list.direction), reason(text));
        refused.insert(QLatin1String(list.kind), kind);
    }
    if (!refused.isEmpty()) {
        refused.insert(QLatin1String(Key::Reason), text);
        errors.insert(QLatin1String(Key::MediaDevices), refused);
    }
    return errors;
}

void BriscaManager::onSetDeviceInfoRequest(const QString& id, const QString& from, const QString& to,
                                           const QJsonObject& config)
{
    QJsonObject arguments = addresses(id, from, to);
    arguments.insert(QLatin1String(Key::Config), config);
    logCall(Q_FUNC_INFO, arguments);
    // The proxy object is busy until the fall-back after a failed apply has reported too.
    if (m_change || !m_proxy->isReady() || !m_pending.record(Kind::SetDeviceInfo, id, from, to)) {
        // record() is the last of the three tests, so a change refused by the first two leaves no
        // entry behind. The change in progress keeps its own entry and is still answered.
        qWarning() << Q_FUNC_INFO << "A settings change is in progress: the new one is refused";
        m_signaling.sendSetDeviceInfoError(id, to, from, refusedKeys(config, QLatin1String(kChangeInProgress)));
        return;
    }
    // Settings change only while no user is connected. Otherwise each known key is refused with
    // the locked text; a request without known keys collects no errors and is answered as a
    // success.
    const int sessions = m_services.meeting->sessionsCount();
    qDebug() << "Connected users" << sessions;
    // Must exist before applySettings runs, which writes into its errors, and before a proxy
    // report can arrive.
    m_change = SettingsChange{};
    if (sessions == 0)
        applySettings(config);
    else
        m_change->errors = refusedKeys(config, m_settingsLockedText);
    // Whichever ends last sends the answer. If the proxy reports inside applySettings,
    // awaitingProxy is already false here and the change finishes now. If it reports later, this
    // function returns first and onProxyOutcome finishes the change.
    m_change->keysApplied = true;
    if (!m_change->awaitingProxy)
        finishSettingsChange();
}

void BriscaManager::applySettings(const QJsonObject& config)
{
    SettingsManager* settings = m_services.settings;
    // The reference stays valid through the whole function: keysApplied is still false, so a proxy
    // report arriving meanwhile cannot reset m_change.
    QJsonObject& errors = m_change->errors;
    if (has(config, Key::Background)) {
        // A value that is not a string reads as empty, which the policy refuses as an invalid URL.
        const QString address = config.value(QLatin1String(Key::Background)).toString();
        if (BackgroundAddressPolicy::accepted(address, AppEnvironment::instance()->mediaFolder().path())) {
            settings->setBackground(address);
        } else {
            qWarning() << Q_FUNC_INFO << "Refused background address";
            errors.insert(QLatin1String(Key::Background), reason(QLatin1String(kInvalidBackground)));
        }
    }
    // toBool() gives false for anything but a JSON boolean, so a number 1 switches the setting
    // off. The same holds for the switches below.
    if (has(config, Key::CloudConnections))
        settings->setCloudConnection(config.value(QLatin1String(Key::CloudConnections)).toBool());
    if (has(config, Key::AirPlay))
        settings->setAirplay(config.value(QLatin1String(Key::AirPlay)).toBool());
    if (has(config, Key::Pin))
        settings->setPin(config.value(QLatin1String(Key::Pin)).toBool());
    if (has(config, Key::LockSettings)) {
        if (config.value(QLatin1String(Key::LockSettings)).toBool()) {
            // The request carries the code once, so the same text fills both arguments of setPin.
            // When LockSettings is false the lock is removed and the code is not read.
            const QString code = config.value(QLatin1String(Key::LockSettingsCode)).toString();
            if (!m_services.settingsLock->setPin(code, code))
                errors.insert(QLatin1String(Key::LockSettings), reason(QLatin1String(kInvalidLockCode)));
        } else {
            m_services.settingsLock->removePin();
        }
    }
    if (has(config, Key::Proxy))
        startProxyChange(object(config, Key::Proxy));
    if (has(config, Key::MediaDevices)) {
        const QJsonObject devices = object(config, Key::MediaDevices);
        const QJsonObject audio = object(devices, Key::Audio);
        // Picks the device's id; an entry without one stores an empty string. The has() tests
        // below keep the stored device for a direction the request does not name.
        const auto chosen = [](const QJsonObject& list, const char* direction) {
            return object(list, direction).value(QLatin1String(Key::Id)).toString();
        };
        if (has(audio, Key::Input))
            settings->setRecordingDevice(chosen(audio, Key::Input));
        if (has(audio, Key::Output))
            settings->setPlayoutDevice(chosen(audio, Key::Output));
        if (has(object(devices, Key::Video), Key::Input))
            settings->setCameraDevice(chosen(object(devices, Key::Video), Key::Input));
    }
}

void BriscaManager::startProxyChange(const QJsonObject& requested)
{
    const SettingsManager* s = m_services.settings;
    const RemoteProxyChange stored {s->proxyType(), s->proxyIp(),   s->proxyPort(),
                                    s->proxyUser(), s->proxyPassword(), s->proxyPAC()};
    const RemoteProxyChange change = RemoteProxyChange::from(requested, stored);
    // The settings page may have stored other settings since the last remote change.
    m_proxy->reloadStoredSettings();
    // The cast checks nothing, so change.type must already be a ProxyType value. All six fields
    // are set each time, so none remains from an earlier change.
    m_proxy->setProxyType(ProxyUtils::ProxyType(change.type));
    m_proxy->setProxyIp(change.host);
    m_proxy->setProxyPort(change.port);
    m_proxy->setProxyUser(change.user);
    m_proxy->setProxyPassword(change.password);
    m_proxy->setProxyPac(change.pac);
    // Some outcomes are reported before the apply returns.
    m_change->awaitingProxy = true;
    // If awaitingProxy were set after this call, an outcome reported during it would be ignored
    // and the change would wait for ever, refusing all later ones.
    m_proxy->applyProxySettings(true);
}

void BriscaManager::onProxyFeedback(const QString& error)
{
    logCall(Q_FUNC_INFO, {{Key::Error, error}});
    // An empty text counts as success; anything else becomes the reason under the Proxy key.
    if (!error.isEmpty())
        addProxyErrors(error);
    else
        onProxyOutcome(QString());
}

void BriscaManager::onProxyAuthenticationRequired()
{
    addProxyErrors(m_proxyRequiredText);
}

void BriscaManager::onProxyAuthenticationIncorrect()
{
    addProxyErrors(m_proxyIncorrectText);
}

void BriscaManager::addProxyErrors(const QString& error)
{
    logCall(Q_FUNC_INFO, {{Key::Error, error}});
    onProxyOutcome(error);
}

void BriscaManager::onProxyOutcome(const QString& error)
{
    if (!m_change || !m_change->awaitingProxy) {
        // The fall-back after a failed apply reports too; no change waits for it.
        qDebug() << Q_FUNC_INFO << "Proxy report without a settings change waiting for it: ignored";
        return;
    }
    // The first report decides the outcome. Clearing the flag makes the later one from the
    // fall-back end in the branch above.
    m_change->awaitingProxy = false;
    if (!error.isEmpty())
        m_change->errors.insert(QLatin1String(Key::Proxy), reason(error));
    // While the keys are still being applied this runs inside applySettings, and finishing now
    // would destroy the errors it is writing to. onSetDeviceInfoRequest finishes the change in
    // that case.
    if (m_change->keysApplied)
        finishSettingsChange();
}

void BriscaManager::finishSettingsChange()
{
    // Copied because the reset destroys the original. m_change is cleared before the answer goes
    // out, so it no longer blocks the next change.
    const QJsonObject errors = m_change->errors;
    m_change.reset();
    const auto answer = m_pending.take(Kind::SetDeviceInfo);
    if (!answer)
        return;
    // Nothing is rolled back. With a valid Pin and a refused lock code, the Pin setting stays
    // stored and the error answer names only LockSettings.
    if (errors.isEmpty())
        m_signaling.sendSetDeviceInfoResult(answer->id, answer->from, answer->to);
    else
        m_signaling.sendSetDeviceInfoError(answer->id, answer->from, answer->to, errors);
}

} // namespace nuvel
