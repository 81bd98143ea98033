/*
 * Ties the settings, the devices and addresses of the system, the version updates and the meeting
 * together. The constructor connects their signals to slots here, and a change in one part is
 * answered by calls on the others. open() starts the RTC layer and the devices; close() begins a
 * shutdown that ends in a single closed signal. Between the two, a meeting that closes is normally
 * replaced through resetMeeting(). m_closing decides which of these paths onClosed() takes.
 */
#include "app/receiver.h"

#include "analytics/analyticsmanager.h"
#include "analytics/sentrycontroller.h"
#include "rtc/qvrtc.h"

#include <QDebug>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QSysInfo>

#include <optional>

namespace nuvel {

namespace {

Receiver* s_instance = nullptr; // GUI thread only

const char* statusName(Meeting::MeetingStatus status)
{
    return QMetaEnum::fromType<Meeting::MeetingStatus>().valueToKey(status);
}

// Nothing while the list still has the stored device; otherwise the list's
// first entry, or none when the list is empty.
std::optional<QString> replacementFor(const QString& stored, const QStringList& devices)
{
    if (devices.contains(stored))
        return std::nullopt;
    // With "B" stored and the list {"A", "C"} this gives "A". With an empty list it gives an empty
    // string, not nullopt, so the caller still overwrites the stored device.
    return devices.value(0);
}

} // namespace

Receiver* Receiver::instance()
{
    // s_instance is set only after the constructor returns, so nothing reached from the
    // constructor may call instance(): it would start building a second receiver.
    if (!s_instance) {
        s_instance = new Receiver;
        // The QML engine asks for it through this function; it must never delete it.
        QQmlEngine::setObjectOwnership(s_instance, QQmlEngine::CppOwnership);
    }
    return s_instance;
}

void Receiver::destroyInstance()
{
    // Does nothing when no receiver was made. The destructor sets the pointer back to null.
    delete s_instance;
}

Receiver::Receiver()
    : QObject(nullptr)
    , m_receiverName(SettingsManager::instance()->name())
    , m_arguments(ArgumentManager::instance())
    , m_settings(SettingsManager::instance())
{
    m_floatingWindow = new FloatingWindowManager(this);

    m_config = AppConfigurationManager::instance();
    m_config->fillDefaults();

    m_settingsLocker = SettingsLockController::instance();
    connect(m_settings, &SettingsManager::cloudConnectionChanged, this, &Receiver::onCloudConnectionChanged);

    // The receiver takes over the singleton here and releases it in the destructor; the same goes
    // for the meeting below.
    m_system.reset(SystemManager::instance());
    m_system->init();
    // Connected after init(), so signals emitted directly from init() do not reach these slots.
    // onIPListChanged() uses m_meeting, which is not set until further down.
    connect(m_system.get(), &SystemManager::cameraDevicesChanged, this, &Receiver::onCameraDevicesChanged);
    connect(m_system.get(), &SystemManager::inputDevicesChanged, this, &Receiver::onInputDevicesChanged);
    connect(m_system.get(), &SystemManager::newInputDevice, this, &Receiver::onNewInputDevice);
    connect(m_system.get(), &SystemManager::outputDevicesChanged, this, &Receiver::onOutputDevicesChanged);
    connect(m_system.get(), &SystemManager::newOutputDevice, this, &Receiver::onNewOutputDevice);
    connect(m_system->proxy(), &ProxyUtils::isReadyChanged, this, &Receiver::onProxyReadyChanged);
    connect(m_system.get(), &SystemManager::ipListChanged, this, &Receiver::onIPListChanged);

    m_version = VersionManager::instance();
    m_version->init(m_system.get());
    connect(m_version, &VersionManager::downloadingChanged, this, &Receiver::onReceiverUpdating);
    connect(m_version, &VersionManager::forcedUpdateChanged, this, &Receiver::onForcedUpdateChanged);

    m_meeting.reset(Meeting::instance());
    connect(m_meeting.get(), &Meeting::closed, this, &Receiver::onClosed);
    connect(m_meeting.get(), &Meeting::statusChanged, this, &Receiver::onMeetingStatusChanged);
    connect(m_meeting.get(), &Meeting::presenceChanged, this, &Receiver::onPresenceChanged);
    connect(m_meeting.get(), &Meeting::failWhenInitializatingMiracastService, this,
            &Receiver::failWhenInitializatingMiracastService);
    connect(m_meeting.get(), &Meeting::failWhenStartingMiracastService, this,
            &Receiver::failWhenStartingMiracastService);
    connect(m_meeting.get(), &Meeting::resetMeetingRequest, this, &Receiver::onResetMeetingRequest);

    m_brisca = std::make_unique<BriscaManager>();
    connect(m_brisca.get(), &BriscaManager::addDeviceRequest, this, &Receiver::briscaAddDeviceRequest);
    connect(m_brisca.get(), &BriscaManager::addDeviceConfirmation, this, &Receiver::briscaAddDeviceConfirmation);
}

Receiver::~Receiver()
{
    if (s_instance == this)
        s_instance = nullptr;
    // The connections are cut first, so that signals sent during the teardown cannot enter slots
    // that use members already released. QObject's own destructor would cut them only after this
    // body.
    m_system->disconnect(this);
    m_system->proxy()->disconnect(this);
    m_meeting->disconnect(this);
    m_settings->disconnect(this);
    m_version->disconnect(this);
    // No event loop runs any more, and the manager refers to the meeting and
    // the system manager, which go next: it goes now, not later.
    delete m_floatingWindow;
    m_floatingWindow = nullptr;
    m_version->shutdown();
    m_brisca.reset();
    // The meeting goes before the system manager, the reverse of the order in which the
    // constructor took them.
    m_meeting.reset();
    m_system.reset();
}

// ---- properties ----

void Receiver::setReceiverName(const QString& name)
{
    // An unchanged name stops here, so writing the same value back neither counts as a rename in
    // the analytics nor emits the signal again.
    if (name == m_receiverName)
        return;
    m_receiverName = name;
    m_settings->setName(name);
    if (m_system)
        m_system->setName(name);
    if (m_meeting)
        m_meeting->setReceiverName(name);
    AnalyticsManager::instance()->trackEvent(qvanalytics::QVAnalyticsEvent::RoomNameChanged);
    Q_EMIT receiverNameChanged();
}

// The controller is borrowed: main() deletes it after the receiver is gone. Null is accepted and
// just drops the reference.
void Receiver::setSentryController(SentryController* controller)
{
    m_sentryController = controller;
    if (m_sentryController)
        m_sentryController->setUser(m_config->serialNumber(), m_config->releaseFlavour());
}

void Receiver::setIsCreatingMeeting(bool value)
{
    if (value == m_isCreatingMeeting)
        return;
    m_isCreatingMeeting = value;
    Q_EMIT isCreatingMeetingChanged();
}

// ---- sequences ----

void Receiver::open()
{
    m_system->installNativeEventFilter();
    m_system->proxy()->applyProxySettings(false);
    qvrtc::QVRtc* rtc = qvrtc::QVRtc::instance();
    rtc->init();
    // This is the starting value; later changes of the setting arrive through
    // onCloudConnectionChanged().
    rtc->setIceServersEnabled(m_settings->cloudConnection());
    // The Active Display track types are allowed.
    rtc->setActiveDisplayForward(true);
    m_system->initDevices();
    // The media list and the media folder start empty.
    if (m_meeting) {
        m_meeting->mediaList()->clean();
        m_meeting->createLocalSession();
    }
}

void Receiver::close()
{
    // Set before the meeting is closed, because closed may be emitted from inside closeMeeting();
    // onClosed() would otherwise start a new meeting instead of finishing.
    m_closing = true;
    m_system->stopCamera();
    if (!m_meeting)
        return;
    m_meeting->closeMeeting(false, true);
    // A meeting that had closed already (after losing its address, say) does
    // not announce it again; with no session left to wait for, this is the end.
    if (!m_closedSent && m_meeting->sessionsCount() == 0)
        onClosed();
}

void Receiver::onClosed()
{
    qDebug().noquote() << Q_FUNC_INFO << "onClosed() - closingReceiver = " << m_closing;
    if (m_closing) {
        // The end can be reached twice, from the meeting's signal and from close() itself. Only
        // the first pass shuts down the RTC layer and emits closed.
        if (m_closedSent)
            return;
        m_closedSent = true;
        qvrtc::QVRtc::instance()->deinit();
        Q_EMIT closed();
        return;
    }
    qDebug().noquote() << Q_FUNC_INFO << "onClosed forces to reset meeting.";
    resetMeeting();
}

void Receiver::resetMeeting()
{
    // A forced update closes the meeting through onForcedUpdateChanged(); when that closing
    // arrives here by way of onClosed(), this check keeps a new meeting from starting.
    if (m_version && m_version->forcedUpdate())
        return;
    qDebug().noquote() << Q_FUNC_INFO << "Creating a new meeting...";
    // One flag stands for any number of requests made while the proxy is not ready, so they end in
    // a single reset from onProxyReadyChanged().
    m_pendingReset = false;
    if (!m_system->proxy()->isReady()) {
        m_pendingReset = true;
        qDebug().noquote() << Q_FUNC_INFO
                           << "Cannot create new meeting while proxy settings still aren't configured.";
        return;
    }
    // A creation already under way is left to finish. The request is dropped, not remembered,
    // since m_pendingReset is false by now.
    if (m_meeting->status() == Meeting::MeetingCreating) {
        qDebug().noquote() << Q_FUNC_INFO << "Cannot create new meeting in MeetingCreating state";
        return;
    }
    // Set before restart(), so that if the meeting turns idle or failed during that call,
    // onMeetingStatusChanged() can clear the flag again.
    setIsCreatingMeeting(true);
    m_meeting->restart();
}

void Receiver::onResetMeetingRequest()
{
    resetMeeting();
}

void Receiver::onProxyReadyChanged()
{
    // The signal alone is not enough: a meeting starts only if an earlier reset was put off and
    // the proxy is ready now.
    if (m_pendingReset && m_system->proxy()->isReady())
        resetMeeting();
}

void Receiver::onMeetingStatusChanged()
{
    const Meeting::MeetingStatus status = m_meeting->status();
    if ((status == Meeting::MeetingIdle || status == Meeting::MeetingFailed) && m_isCreatingMeeting)
        setIsCreatingMeeting(false);
}

void Receiver::onForcedUpdateChanged()
{
    if (m_version && m_version->forcedUpdate() && m_meeting)
        m_meeting->close(false);
}

// ---- presence ----

void Receiver::pushPresence()
{
    m_meeting->updatePresence(m_version->currentVersion(), m_presenceStatus, QSysInfo::productType());
}

void Receiver::onReceiverUpdating()
{
    // The end of a download changes nothing here, so "updating" stays until onPresenceChanged()
    // next gets a session count of zero or more.
    if (!m_version->downloading())
        return;
    m_presenceStatus = QStringLiteral("updating");
    pushPresence();
}

void Receiver::onPresenceChanged(int sessions)
{
    // 0 sessions gives "idle" and 3 gives "in-use"; a negative count keeps the previous status,
    // which is still sent again.
    if (sessions == 0)
        m_presenceStatus = QStringLiteral("idle");
    else if (sessions > 0)
        m_presenceStatus = QStringLiteral("in-use");
    pushPresence();
}

void Receiver::onCloudConnectionChanged()
{
    qvrtc::QVRtc::instance()->setIceServersEnabled(m_settings->cloudConnection());
}

// ---- addresses ----

void Receiver::onIPListChanged()
{
    const Meeting::MeetingStatus status = m_meeting->status();
    // A remote meeting passes this check only once it has failed; a local or forced local one
    // passes in every state.
    if (!m_meeting->isLocalMeeting() && !m_meeting->isForcedLocalMeeting() && status != Meeting::MeetingFailed) {
        qDebug().noquote() << Q_FUNC_INFO << "Remote meetings not affected by IPList changed. Meeting Status:"
                           << statusName(status);
        return;
    }
    const QString hostAddress = m_meeting->hostAddress();
    qDebug().noquote() << Q_FUNC_INFO << "currentHostAddress: " << hostAddress;
    qDebug().noquote() << Q_FUNC_INFO << "current meeting state:" << statusName(status);

    const QStringList ipList = m_system->ipList();
    if (ipList.isEmpty()) {
        qDebug().noquote() << Q_FUNC_INFO << "Closing meeting because not interfaces routeables are available.";
        m_meeting->close(false);
        // Set after close(), so that a status set while closing does not replace the failure.
        m_meeting->setStatus(Meeting::MeetingFailed);
        return;
    }
    // With host address A, a new list {A, B} changes nothing, while {B} closes the meeting.
    if (ipList.contains(hostAddress))
        return;
    // Read before close(), so the choice below rests on the state the meeting had while it was
    // still open.
    const bool pendingRestart = m_meeting->pendingRestart();
    qDebug().noquote() << Q_FUNC_INFO << "Closing local meeting and force the UI to show a network error.";
    m_meeting->close(false);
    if (pendingRestart) {
        qDebug().noquote() << Q_FUNC_INFO << "Force Server Error screen due to clients connected.";
        m_meeting->clearPendingRestart();
        m_meeting->setStatus(Meeting::MeetingFailed);
    }
}

// ---- devices ----

void Receiver::setCameraDevice(const QString& device)
{
    m_settings->setCameraDevice(device);
    m_system->setCameraDevice(device);
}

void Receiver::setInputDevice(const QString& device)
{
    m_settings->setRecordingDevice(device);
    m_system->setInputDevice(device);
    // The refresh comes after the system manager has been given the new device, and is skipped
    // when there is no meeting.
    if (m_meeting)
        m_meeting->refreshLocalInput();
}

void Receiver::setOutputDevice(const QString& device)
{
    m_settings->setPlayoutDevice(device);
    m_system->setOutputDevice(device);
    if (m_meeting)
        m_meeting->refreshLocalOutput();
}

void Receiver::onNewInputDevice(QString device)
{
    // The announced device replaces the stored choice even if the old one is still listed, whereas
    // onInputDevicesChanged() replaces only a device that has left the list.
    setInputDevice(device);
}

void Receiver::onNewOutputDevice(QString device)
{
    setOutputDevice(device);
}

void Receiver::onCameraDevicesChanged()
{
    // The replacement is stored too, so a camera that comes back later is not chosen again by this
    // slot while its substitute remains listed.
    if (const auto device = replacementFor(m_settings->cameraDevice(), m_system->cameraDevices()))
        setCameraDevice(*device);
}

void Receiver::onInputDevicesChanged()
{
    if (const auto device = replacementFor(m_settings->recordingDevice(), m_system->inputDevices()))
        setInputDevice(*device);
}

void Receiver::onOutputDevicesChanged()
{
    if (const auto device = replacementFor(m_settings->playoutDevice(), m_system->outputDevices()))
        setOutputDevice(*device);
}

void Receiver::enableVoIP(bool enable)
{
    // The camera setting stands for the whole feature, microphone included; calling with the
    // current value does nothing.
    if (m_settings->cameraEnable() == enable)
        return;
    m_settings->setCameraEnable(enable);
    if (enable) {
        m_system->initDevices();
        return;
    }
    // Switching off also turns off the meeting's microphone and camera status. Switching on only
    // sets up the devices and does not restore those two.
    m_system->stopCamera();
    if (m_meeting) {
        m_meeting->setMicStatus(false);
        m_meeting->setCameraStatus(false);
    }
}

} // namespace nuvel
