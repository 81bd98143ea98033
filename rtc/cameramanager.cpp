/*
 * Shares one camera source among the local sinks and keeps the devices and modes found by the last
 * scan. Sinks are listed apart from the source, so a stop or a change of device drops the source
 * while the list stays, and the next start attaches the listed sinks again. Adding a sink starts
 * the camera if there is no source, and removing the last one stops it. Sinks are attached and
 * detached on the engine's worker thread while the caller waits.
 */
#include "rtc/cameramanager.h"

#include "rtc/capturedeviceinfo.h"
#include "rtc/enginethread.h"
#include "rtc/videotracksource.h"
#include "rtc/webrtccore.h"

#include <QDebug>

#include <cstring>

namespace qvrtc {

namespace {
constexpr std::uint32_t kNameLength = 256;
constexpr int kMinFps = 15;
constexpr int kMaxFps = 30;
constexpr int kMaxWidth = 1920;
constexpr int kMaxHeight = 1080;
} // namespace

CameraManager* CameraManager::instance()
{
    // Made on the first call, which also does the first device scan.
    static CameraManager manager(WebRTCCore::instance());
    return &manager;
}

CameraManager::CameraManager(WebRTCCore* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_uuid(QUuid::createUuid())
{
    refreshDevices();
}

CameraManager::~CameraManager()
{
    m_devices.clear();
    // Walks m_sinks, so it must run before the list is cleared and while the source still exists.
    detachSinks();
    qDebug() << Q_FUNC_INFO << "Will clear sinks list. Current size: " << m_sinks.size();
    m_sinks.clear();
    qDebug() << Q_FUNC_INFO << "Sinks cleared. New sinks list size: " << m_sinks.size();
    releaseSource();
    Q_EMIT stopped();
}

bool CameraManager::acceptedCapability(const CaptureCapability& capability)
{
    // Both ends of the range are allowed. Width and height are checked apart, so 1920x1080 passes
    // and 1080x1920 fails on its height; a mode with maxFPS 60 is refused, not slowed down.
    return capability.maxFPS >= kMinFps && capability.maxFPS <= kMaxFps && capability.width <= kMaxWidth
        && capability.height <= kMaxHeight;
}

void CameraManager::refreshDevices()
{
    m_devices.clear();
    CameraDeviceInfo deviceInfo;
    for (std::uint32_t index = 0; index < deviceInfo.NumberOfDevices(); ++index) {
        char name[kNameLength] = {};
        char uniqueId[kNameLength] = {};
        if (deviceInfo.GetDeviceName(index, name, kNameLength, uniqueId, kNameLength) == -1)
            continue;
        QMap<QString, Capability> capabilities;
        const std::int32_t count = deviceInfo.NumberOfCapabilities(uniqueId);
        // After an error the loop below runs zero times, and the device is listed without modes.
        if (count < 0)
            qWarning() << Q_FUNC_INFO << "Error getting number of capabilities.";
        for (std::int32_t i = 0; i < count; ++i) {
            CaptureCapability capability;
            if (deviceInfo.GetCapability(uniqueId, std::uint32_t(i), capability) != 0
                || !acceptedCapability(capability))
                continue;
            // The size is the key, so of two accepted modes with the same size, such as 1280x720
            // at 15 and at 30 fps, only the one with the higher index stays.
            const QString capabilityName = QStringLiteral("%1x%2").arg(capability.width).arg(capability.height);
            capabilities.insert(capabilityName, Capability(capabilityName, capability));
        }
        qDebug() << Q_FUNC_INFO << "Adding new device to the devices list. Current size: " << m_devices.size();
        m_devices.append(VideoDevice(QString::fromUtf8(name), QString::fromUtf8(uniqueId), capabilities));
        qDebug() << Q_FUNC_INFO << "New devices list size: " << m_devices.size();
    }
    // Chosen only while no device is set: m_currentDevice is a copy, so a rescan leaves an earlier
    // choice and its mode alone.
    if (m_currentDevice.name().isEmpty() && !m_devices.isEmpty()) {
        m_currentDevice = m_devices.first();
        qDebug() << Q_FUNC_INFO << "New current device: " << m_currentDevice.name();
    }
}

void CameraManager::setDevice(const VideoDevice& device)
{
    qDebug() << Q_FUNC_INFO << "Device: " << device.name();
    if (!m_devices.contains(device)) {
        qWarning() << Q_FUNC_INFO << "Couldn't set device because it's not in the list.";
        return;
    }
    m_currentDevice = device;
    const auto capabilities = m_currentDevice.capabilities();
    if (!capabilities.isEmpty()) {
        Capability capability = m_currentDevice.capability();
        // A mode already set on the given device is kept; only without one is the last of the list
        // taken.
        if (capability.name.isEmpty())
            capability = capabilities.last();
        m_currentDevice.setCapability(capability);
    }
    detachSinks();
    releaseSource();
    Q_EMIT stopped();
    start();
}

void CameraManager::onWorker(const std::function<void()>& step)
{
    // Without an engine or a worker thread the step is dropped. The call blocks, which is why the
    // steps may capture the caller's locals by reference.
    EngineThread* worker = m_engine ? m_engine->workerThread() : nullptr;
    if (worker)
        worker->blockingCall(step);
}

void CameraManager::attach(VideoSinkInterface* sink)
{
    if (m_cameraSource)
        onWorker([&] { m_cameraSource->addSink(sink); });
}

void CameraManager::detachSinks()
{
    if (!m_cameraSource) {
        qWarning() << Q_FUNC_INFO << "The CameraSource is NULL";
        return;
    }
    for (VideoSinkInterface* sink : qAsConst(m_sinks)) {
        if (sink)
            onWorker([&] { m_cameraSource->removeSink(sink); });
    }
}

void CameraManager::releaseSource()
{
    if (!m_cameraSource)
        return;
    EngineThread* worker = m_engine ? m_engine->workerThread() : nullptr;
    if (worker)
        worker->blockingCall([&] { m_cameraSource.reset(); });
}

void CameraManager::start()
{
    auto source = m_engine ? m_engine->createCameraSource(VideoDevice(m_currentDevice)) : nullptr;
    releaseSource();
    m_cameraSource = std::move(source);
    if (!m_cameraSource) {
        qWarning() << Q_FUNC_INFO << "The CameraSource is NULL";
    } else {
        for (VideoSinkInterface* sink : qAsConst(m_sinks))
            attach(sink);
    }
    Q_EMIT started();
}

void CameraManager::stop()
{
    detachSinks();
    releaseSource();
    Q_EMIT stopped();
}

void CameraManager::addSink(VideoSinkInterface* sink)
{
    if (!sink)
        return;
    if (!m_cameraSource)
        start();
    // A new sink is not yet in m_sinks, so the start above did not attach it.
    attach(sink);
    if (m_sinks.contains(sink))
        return;
    qDebug() << Q_FUNC_INFO << "Adding video source to the sinks list. Current size: " << m_sinks.size();
    m_sinks.append(sink);
    qDebug() << Q_FUNC_INFO << "New sinks list size: " << m_sinks.size();
}

void CameraManager::removeSink(VideoSinkInterface* sink)
{
    if (!sink)
        return;
    if (m_cameraSource)
        onWorker([&] { m_cameraSource->removeSink(sink); });
    qDebug() << Q_FUNC_INFO << "Removing video source from the sinks list. Current size: " << m_sinks.size();
    m_sinks.removeAll(sink);
    qDebug() << Q_FUNC_INFO << "New sinks list size: " << m_sinks.size();
    // The sink was taken off above, so stop finds an empty list and has only the source to
    // release.
    if (m_sinks.isEmpty())
        stop();
}

} // namespace qvrtc
