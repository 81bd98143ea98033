/*
 * Fans the frames of one capture module out to a list of sinks. A successful init makes the
 * module, registers this object with it and starts it; frames then arrive in OnFrame and go to the
 * sinks in the order they were added. m_lock guards the sink list, while the atomic m_stopped
 * closes delivery without needing that lock. Sinks are held as raw pointers and not owned, so each
 * must be removed before it is destroyed.
 */
#include "rtc/vcmcapturer.h"

#include "rtc/capturedeviceinfo.h"

#include <QDebug>

#include <algorithm>

namespace qvrtc {

namespace {
constexpr std::uint32_t kDeviceNameLength = 256;
}

VcmCapturer::~VcmCapturer()
{
    {
        // The lock covers only the clearing. Were it still held during StopCapture, a module that
        // waits there for its thread could deadlock with a frame waiting in OnFrame.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_sinks.clear();
    }
    m_stopped = true;
    if (m_captureModule) {
        m_captureModule->StopCapture();
        m_captureModule->DeRegisterCaptureDataCallback();
    }
    m_captureModule.reset();
}

bool VcmCapturer::init(CaptureDeviceInfo& deviceInfo, int fps, int index, const ModuleMaker& makeModule,
                       const CaptureCapability* size)
{
    char name[kDeviceNameLength] = {};
    char uniqueId[kDeviceNameLength] = {};
    // The index goes over as unsigned, so a negative one turns into a very large device number.
    if (deviceInfo.GetDeviceName(std::uint32_t(index), name, kDeviceNameLength, uniqueId, kDeviceNameLength) != 0) {
        qWarning() << Q_FUNC_INFO << "Fatal: Cannot get device name";
        return false;
    }
    // uniqueId is a local buffer, so the maker must copy whatever it wants to keep after init
    // returns.
    m_captureModule = makeModule(uniqueId);
    if (!m_captureModule) {
        qWarning() << Q_FUNC_INFO << "Fatal: Cannot create VCM";
        return false;
    }
    // Registering before StartCapture means that the first frame already finds its receiver.
    m_captureModule->RegisterCaptureDataCallback(this);
    // Mode 0 gives the base values, and the caller's choices overwrite them: with fps 30 and a
    // size of 1280x720, only fields such as interlaced still come from the device.
    deviceInfo.GetCapability(m_captureModule->CurrentDeviceName(), 0, m_capability);
    m_capability.maxFPS = fps;
    m_capability.videoType = std::int32_t(VideoType::kI420);
    if (size) {
        m_capability.width = size->width;
        m_capability.height = size->height;
    }
    qDebug() << Q_FUNC_INFO << "name:" << m_captureModule->CurrentDeviceName() << "maxFPS:" << m_capability.maxFPS
             << "width:" << m_capability.width << "height:" << m_capability.height
             << "videoType:" << m_capability.videoType;
    if (m_captureModule->StartCapture(m_capability) == 0)
        return true;
    qWarning() << Q_FUNC_INFO << "Fatal: Cannot start capture";
    // A failed start is undone completely, leaving captureModule() null, so that later stop and
    // restart calls find nothing to act on.
    m_captureModule->StopCapture();
    m_captureModule->DeRegisterCaptureDataCallback();
    m_captureModule.reset();
    return false;
}

void VcmCapturer::AddOrUpdateSink(VideoSinkInterface* sink)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Null and already listed sinks are ignored, so a sink added twice still gets each frame once.
    if (sink && std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
        m_sinks.push_back(sink);
}

void VcmCapturer::RemoveSink(VideoSinkInterface* sink)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const auto found = std::find(m_sinks.begin(), m_sinks.end(), sink);
    if (found != m_sinks.end())
        m_sinks.erase(found);
}

void VcmCapturer::OnFrame(const VideoFrame& frame)
{
    if (m_stopped)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (VideoSinkInterface* sink : m_sinks)
        sink->OnFrame(frame);
}

void VcmCapturer::stop()
{
    // exchange returns the previous value, so only the first caller stops the module. The module
    // stays registered and held until destruction.
    if (m_stopped.exchange(true))
        return;
    if (m_captureModule)
        m_captureModule->StopCapture();
}

// Keeps the same module and device and only changes the mode; does nothing when init has not
// produced a module.
void VcmCapturer::restart(const CaptureCapability& capability)
{
    if (!m_captureModule)
        return;
    m_captureModule->StopCapture();
    m_capability = capability;
    m_captureModule->StartCapture(capability);
    m_captureModule->RegisterCaptureDataCallback(this);
}

} // namespace qvrtc
