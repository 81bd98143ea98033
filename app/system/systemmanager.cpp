/*
 * Collects the state of the machine for the interface and passes device choices on to the audio
 * and camera handles. init() starts the network watcher and the periodic address scan,
 * installNativeEventFilter() ties device events to the list slots, and initDevices() applies the
 * stored choices. An audio device change can arrive twice, at once with the node event and again
 * when the filter's poll sees the count move. Both paths compare the engine's list with the one
 * stored here, so whichever sees the new size first signals it and the other finds nothing to do.
 */
#include "app/system/systemmanager.h"

#include "app/core/appconfigurationmanager.h"
#include "app/core/settingsmanager.h"
#include "app/system/linuxapihelper.h"
#include "app/system/localaudio.h"
#include "app/system/localcamera.h"
#include "app/system/nativeeventfilter.h"
#include "services/networkstatemonitor.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHostInfo>
#include <QMetaEnum>
#include <QSet>
#include <QThread>
#include <QWindow>

namespace nuvel {

namespace {

SystemManager* s_instance = nullptr; // GUI thread only

// The receiver's own camera and microphone are used only when the settings allow them.
bool voipEnabled(const char* function)
{
    // The camera setting governs the microphone too: initInputDevices and initCameraDevices both
    // ask here and pass their own name for the log.
    if (SettingsManager::instance()->cameraEnable())
        return true;
    qDebug() << function << "VoIP is disabled." << "Disabled by settings:" << true;
    return false;
}

} // namespace

SystemManager* SystemManager::instance()
{
    if (!s_instance)
        s_instance = new SystemManager;
    return s_instance;
}

SystemManager::SystemManager()
    : m_camera(LocalCamera::instance())
    , m_audio(LocalAudio::instance())
{
    qDebug().noquote() << Q_FUNC_INFO
                       << QStringLiteral("set device as ")
            + QString::fromLatin1(QMetaEnum::fromType<DeviceType>().valueToKey(m_device));
    Q_EMIT typeChanged();
    Q_EMIT deviceChanged();
    m_proxy.setParent(this);
    connect(m_camera, &LocalCamera::cameraDeviceChanged, this, &SystemManager::cameraDeviceChanged);

    // Only configured here; the timer does not run until init() starts it.
    m_ipTimer.setInterval(m_ipTimerInterval);
    connect(&m_ipTimer, &QTimer::timeout, this, &SystemManager::onUpdateNetworkTimeout);
}

SystemManager::~SystemManager()
{
    if (s_instance == this)
        s_instance = nullptr;
    m_ipTimer.stop();
    // The camera handle is shared and not owned here, so it is only disconnected.
    m_camera->disconnect(this);
    if (m_eventFilter) {
        // The filter has no parent and must be deleted here. Disconnecting comes first because its
        // destructor waits for the workers, and a wait that is just finishing may still emit.
        m_eventFilter->disconnect(this);
        delete m_eventFilter;
        m_eventFilter = nullptr;
    }
}

void SystemManager::init()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // A repeated call keeps the existing watcher and its connections, and only rescans and
    // restarts the timer.
    if (!m_networkWatcher) {
        const AppConfigurationManager* configuration = AppConfigurationManager::instance();
        m_networkWatcher = new networkstate::Monitor(configuration->netcheckUrl(), configuration->netcheckTimeout(),
                                                     configuration->apcheckUrl(), this);
        connect(m_networkWatcher, &networkstate::Monitor::onlineChanged, this, &SystemManager::onlineChanged);
        // Goes through a slot because this object's signal carries the current value, which has to
        // be read from the watcher.
        connect(m_networkWatcher, &networkstate::Monitor::internetChanged, this, &SystemManager::onInternetChanged);
        m_proxy.watchNetwork(m_networkWatcher);
    }
    // Scans at once; otherwise the list would stay empty until the first timeout, 5 seconds later.
    updateIpList(true);
    m_ipTimer.start();
}

void SystemManager::installNativeEventFilter()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_eventFilter)
        return;
    m_eventFilter = NativeEventFilter::create();
    const QWindowList windows = QGuiApplication::instance() ? QGuiApplication::allWindows() : QWindowList();
    // Without a window there is nothing to register. Resetting the pointer to null lets a later
    // call try again, as the check at the top would otherwise stop it.
    if (windows.isEmpty()) {
        delete m_eventFilter;
        m_eventFilter = nullptr;
        return;
    }
    // A filter on the application object sees the events of all objects on the GUI thread, so pen
    // input is caught whichever window it goes to.
    QCoreApplication::instance()->installEventFilter(m_eventFilter);
    m_eventFilter->registerEvent(windows.first());
    // Camera names are not cached, so these signals are forwarded directly, while the audio ones
    // go to slots that refresh a stored list. The filter emits from its workers; this object lives
    // on the GUI thread, so delivery is queued to it.
    connect(m_eventFilter, &NativeEventFilter::cameraAdded, this, &SystemManager::cameraDevicesChanged);
    connect(m_eventFilter, &NativeEventFilter::cameraRemoved, this, &SystemManager::cameraDevicesChanged);
    connect(m_eventFilter, &NativeEventFilter::devNodeChanged, this, &SystemManager::onDeviceNodeChanged);
    connect(m_eventFilter, &NativeEventFilter::recordingDeviceChanged, this, &SystemManager::onInputDevicesChanged);
    connect(m_eventFilter, &NativeEventFilter::playoutDeviceChanged, this, &SystemManager::onOutputDevicesChanged);
}

QString SystemManager::inputDevice() const { return m_audio->recordingDevice(); }

void SystemManager::setInputDevice(const QString& device) { m_audio->setRecordingDevice(device); }

QString SystemManager::outputDevice() const { return m_audio->playoutDevice(); }

void SystemManager::setOutputDevice(const QString& device) { m_audio->setPlayoutDevice(device); }

void SystemManager::initDevices()
{
    // The microphone and camera steps may return early when the settings forbid them; the speaker
    // steps between them run regardless.
    initInputDevices();
    SettingsManager* settings = SettingsManager::instance();
    // Also the baseline for later changes: onOutputDevicesChanged compares the size of a new list
    // with this one.
    m_outputDevices = m_audio->playoutDevices();
    if (settings->playoutDevice().isEmpty())
        settings->setPlayoutDevice(m_audio->playoutDevice());
    m_audio->setPlayoutDevice(settings->playoutDevice());
    Q_EMIT outputDeviceChanged();
    Q_EMIT outputDevicesChanged();
    initCameraDevices();
}

void SystemManager::initInputDevices()
{
    if (!voipEnabled(Q_FUNC_INFO))
        return;
    SettingsManager* settings = SettingsManager::instance();
    m_inputDevices = m_audio->recordingDevices();
    // With no stored choice, the engine's current device becomes the stored one, so the call below
    // has a name to apply and the next start uses the same device.
    if (settings->recordingDevice().isEmpty())
        settings->setRecordingDevice(m_audio->recordingDevice());
    m_audio->setRecordingDevice(settings->recordingDevice());
    Q_EMIT inputDeviceChanged();
    Q_EMIT inputDevicesChanged();
}

void SystemManager::initCameraDevices()
{
    if (!voipEnabled(Q_FUNC_INFO))
        return;
    SettingsManager* settings = SettingsManager::instance();
    // Stored "A" with "B" and "C" present becomes "C"; stored "B" is kept. With no camera the
    // stored name is emptied.
    const QStringList devices = m_camera->cameraDevices();
    // The last camera replaces a stored one that is gone.
    if (settings->cameraDevice().isEmpty() || !devices.contains(settings->cameraDevice()))
        settings->setCameraDevice(devices.isEmpty() ? QString() : devices.last());
    m_camera->changeCameraDevice(settings->cameraDevice());
    // Emitted without a comparison, so listeners read both properties again even if the choice
    // stayed the same.
    Q_EMIT cameraDeviceChanged();
    Q_EMIT cameraDevicesChanged();
}

void SystemManager::stopCamera() { m_camera->stopCamera(); }

void SystemManager::enableCamera(bool enable) { m_camera->setCameraEnabled(enable); }

QString SystemManager::cameraDevice() const { return m_camera->cameraDevice(); }

void SystemManager::setCameraDevice(const QString& device) { m_camera->changeCameraDevice(device); }

QStringList SystemManager::cameraDevices() const { return m_camera->cameraDevices(); }

void SystemManager::onDeviceNodeChanged()
{
    // A device replaced by another in one change keeps the count, and goes unnoticed.
    const auto reported = [](const QStringList& devices, const QString& current) {
        // Picks the name to announce: the current device while it is still listed, otherwise the
        // first one, or an empty name when the list is empty.
        if (devices.contains(current))
            return current;
        return devices.isEmpty() ? QString() : devices.first();
    };
    // The engine's lists stand until they are read again.
    m_audio->updateDevices();
    const QStringList inputs = m_audio->recordingDevices();
    // The size must be compared before the slot runs, because the slot stores the new list and the
    // difference would be gone. Listeners therefore get the changed list first and the device name
    // after it. This holds for a removal as well as an arrival: going from 2 devices to 1 also
    // announces a name.
    if (inputs.size() != m_inputDevices.size()) {
        const QString device = reported(inputs, m_audio->recordingDevice());
        onInputDevicesChanged();
        Q_EMIT newInputDevice(device);
    }
    const QStringList outputs = m_audio->playoutDevices();
    if (outputs.size() != m_outputDevices.size()) {
        const QString device = reported(outputs, m_audio->playoutDevice());
        onOutputDevicesChanged();
        Q_EMIT newOutputDevice(device);
    }
}

void SystemManager::onInputDevicesChanged()
{
    // Read again here because the filter also calls this slot directly, some time after the node
    // event, when the engine's list may have changed once more.
    m_audio->updateDevices();
    const QStringList devices = m_audio->recordingDevices();
    if (devices.size() == m_inputDevices.size())
        return;
    m_inputDevices = devices;
    Q_EMIT inputDevicesChanged();
}

void SystemManager::onOutputDevicesChanged()
{
    m_audio->updateDevices();
    const QStringList devices = m_audio->playoutDevices();
    if (devices.size() == m_outputDevices.size())
        return;
    m_outputDevices = devices;
    Q_EMIT outputDevicesChanged();
}

QString SystemManager::name() const { return QHostInfo::localHostName(); }

void SystemManager::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
}

// False until init() has made the watcher; internet() follows the same rule.
bool SystemManager::online() const { return m_networkWatcher && m_networkWatcher->online(); }

bool SystemManager::internet() const { return m_networkWatcher && m_networkWatcher->internet(); }

void SystemManager::onInternetChanged() { Q_EMIT internetChanged(internet()); }

void SystemManager::onUpdateNetworkTimeout() { updateIpList(true); }

void SystemManager::updateIpList(bool notify)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // All three flags are required together: a link that is up but has no cable is not running and
    // is skipped.
    constexpr auto required = QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanMulticast;
    QList<QNetworkInterface> usable;
    QStringList addresses;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& link : all) {
        const auto linkType = link.type();
        // Drops loopback, and any other link that is not reported as Ethernet or Wi-Fi, before its
        // addresses are looked at.
        if (linkType != QNetworkInterface::Ethernet && linkType != QNetworkInterface::Wifi)
            continue;
        const auto flags = link.flags();
        if ((flags & required) != required || flags.testFlag(QNetworkInterface::IsPointToPoint))
            continue;
        // Kept even if the loop below finds no IPv4 address on it, so interfaces() can hold links
        // that add nothing to the address list.
        usable.append(link);
        const auto entries = link.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                addresses.append(address.toString());
        }
    }
    // Replaced on every scan, also when the addresses are unchanged, and no signal tells of it.
    m_interfaces = usable;

    // Compared as sets, so the same addresses in another order are no change, and the stored list
    // then keeps its old order.
    const QSet<QString> now(addresses.begin(), addresses.end());
    const QSet<QString> before(m_ipList.begin(), m_ipList.end());
    if (now == before)
        return;
    qDebug().noquote() << Q_FUNC_INFO << QStringLiteral("New ip address list: ") + addresses.join(QStringLiteral(", "));
    m_ipList = addresses;
    // The list is already stored, so a change found with notify false stays unsignalled: the next
    // scan compares against the new list and sees no difference.
    if (notify)
        Q_EMIT ipListChanged();
}

void SystemManager::restart() { LinuxAPIHelper::restart(); }

void SystemManager::shutdown() { LinuxAPIHelper::shutdown(); }

void SystemManager::openNetworkSettings() { LinuxAPIHelper::openNetworkSettings(); }

void SystemManager::openHotSpotSettings() { LinuxAPIHelper::openHotSpotSettings(); }

void SystemManager::openWifiSettings() { LinuxAPIHelper::openWifiSettings(); }

void SystemManager::openDisplaySettings() { qWarning() << Q_FUNC_INFO << "Not Implemented!!"; }

void SystemManager::openLocationSettings() { qWarning() << Q_FUNC_INFO << "Not Implemented!!"; }

} // namespace nuvel
