#include "rtc/activedisplayvideocaptureimpl.h"

#include "rtc/capturedeviceinfo.h"
#include "rtc/capturertracksource.h"
#include "rtc/enginethread.h"
#include "rtc/videocapturer.h"
#include "rtc/videosource.h"
#include "rtc/webrtccore.h"

#include <QDebug>

#include <libyuv.h>

#include <cstdlib>

namespace qvrtc {

namespace {

constexpr int kActiveDisplayFps = 30;

bool acceptedFormat(int format)
{
    return format == mediaflux::COLOR_FORMAT_I420 || format == mediaflux::COLOR_FORMAT_YV12
        || format == mediaflux::COLOR_FORMAT_YUV420P || format == mediaflux::COLOR_FORMAT_NV12;
}

} // namespace

std::shared_ptr<mediaflux::VideoDataFrame> nv12ToI420Frame(const mediaflux::VideoDataFrame& frame)
{
    const int w = frame.width;
    const int h = frame.height;
    const int cw = (w + 1) / 2;
    const std::size_t lumaSize = std::size_t(w) * h;
    const std::size_t chromaSize = std::size_t(cw) * ((h + 1) / 2);
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(lumaSize + 2 * chromaSize));
    if (!buffer)
        return nullptr;
    libyuv::NV12ToI420(frame.plane(0), frame.planeStride(0), frame.plane(1), frame.planeStride(1), buffer, w,
                       buffer + lumaSize, cw, buffer + lumaSize + chromaSize, cw, w, h);
    return std::make_shared<mediaflux::VideoDataFrame>(buffer, w, w, h, mediaflux::COLOR_FORMAT_YUV420P,
                                                       frame.timestamp, false);
}

ActiveDisplayVideoCaptureImpl::ActiveDisplayVideoCaptureImpl(const char* deviceUniqueId, QObject* parent)
    : QObject(parent)
    , BaseVideoCaptureImpl(deviceUniqueId)
{
    m_requestedCapability.width = -1;
    m_requestedCapability.height = -1;
    m_requestedCapability.maxFPS = kMaxFps;
    m_requestedCapability.videoType = std::int32_t(VideoType::kI420);
}

ActiveDisplayVideoCaptureImpl::~ActiveDisplayVideoCaptureImpl()
{
    if (m_capturer)
        disconnect(m_capturer, nullptr, this, nullptr);
    StopCapture();
}

std::int32_t ActiveDisplayVideoCaptureImpl::StartCapture(const CaptureCapability& capability)
{
    qDebug() << Q_FUNC_INFO << capability.width << " x " << capability.height;
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        running = m_started;
        if (running && capability.width == m_requestedCapability.width
            && capability.height == m_requestedCapability.height) {
            qDebug() << Q_FUNC_INFO << "Already capturing with that capability.";
            return 0;
        }
    }
    if (running)
        StopCapture();
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_requestedCapability.width = capability.width;
        m_requestedCapability.height = capability.height;
        m_requestedCapability.maxFPS = capability.maxFPS;
    }
    // The lock is not held across the hop: a stop running there takes it.
    auto spawn = [this] {
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (m_captureThread.joinable())
            return;
        m_started = true;
        m_captureThread = std::thread([this] { captureLoop(); });
    };
    onWorkerThread(spawn);
    return 0;
}

std::int32_t ActiveDisplayVideoCaptureImpl::StopCapture()
{
    onWorkerThread([this] { stopOnThisThread(); });
    return 0;
}

void ActiveDisplayVideoCaptureImpl::onWorkerThread(const std::function<void()>& step)
{
    // Read each time: the module may outlive the engine's threads.
    EngineThread* worker = WebRTCCore::instance()->status() == WebRTCCore::Initialized
        ? WebRTCCore::instance()->workerThread()
        : nullptr;
    if (worker)
        worker->blockingCall(step);
    else
        step();
}

void ActiveDisplayVideoCaptureImpl::stopOnThisThread()
{
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_started = false;
    }
    setFrameEvent();
    if (m_captureThread.joinable())
        m_captureThread.join();
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_frames.clear();
}

bool ActiveDisplayVideoCaptureImpl::CaptureStarted()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_started;
}

std::int32_t ActiveDisplayVideoCaptureImpl::CaptureSettings(CaptureCapability& settings)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    settings.maxFPS = kMaxFps;
    settings.videoType = m_requestedCapability.videoType;
    return 0;
}

void ActiveDisplayVideoCaptureImpl::setFrameEvent()
{
    std::lock_guard<std::mutex> lock(m_eventLock);
    m_eventSet = true;
    m_frameEvent.notify_one();
}

std::size_t ActiveDisplayVideoCaptureImpl::queuedFrames()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_frames.size();
}

void ActiveDisplayVideoCaptureImpl::onFrameReceived(std::shared_ptr<mediaflux::VideoDataFrame> frame,
                                                    int orientation)
{
    if (!frame)
        return;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        while (m_frames.size() >= kMaxQueuedFrames) {
            m_frames.pop_front();
            if (!m_queueFullLogged) {
                m_queueFullLogged = true;
                qWarning() << Q_FUNC_INFO << "Frame queue full (" << kMaxQueuedFrames << "); dropping the oldest";
            }
        }
    }
    if (!acceptedFormat(frame->colorFormat)) {
        qWarning() << Q_FUNC_INFO << "Warning: Incorrect format:" << frame->colorFormat;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (!m_started) {
            qDebug() << Q_FUNC_INFO << "Capture is not started.";
            return;
        }
    }
    SetCaptureRotation(orientation);
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_frames.push_back(std::move(frame));
    }
    setFrameEvent();
}

void ActiveDisplayVideoCaptureImpl::OnFrame(const VideoFrame& frame)
{
    onFrameReceived(toMediafluxFrame(frame), int(frame.rotation));
}

void ActiveDisplayVideoCaptureImpl::captureLoop()
{
    while (CaptureStarted()) {
        {
            std::unique_lock<std::mutex> lock(m_eventLock);
            m_frameEvent.wait_for(lock, kWaitTime, [this] { return m_eventSet; });
            m_eventSet = false;
        }
        if (!CaptureStarted())
            continue;
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            if (!m_frames.empty()) {
                m_currentFrame = m_frames.front();
                m_frames.pop_front();
            }
        }
        if (!m_currentFrame || !m_currentFrame->isValid())
            continue;
        if (m_currentFrame->colorFormat == mediaflux::COLOR_FORMAT_NV12) {
            auto converted = nv12ToI420Frame(*m_currentFrame);
            if (!converted)
                continue;
            m_currentFrame = std::move(converted);
        }
        const mediaflux::VideoDataFrame& current = *m_currentFrame;
        deliverI420(current.plane(0), current.planeStride(0), current.plane(1), current.planeStride(1),
                    current.plane(2), current.planeStride(2), current.width, current.height);
    }
}

void ActiveDisplayVideoCaptureImpl::setVideoCapturer(VideoCapturer* capturer)
{
    if (capturer == m_capturer)
        return;
    if (m_capturer)
        disconnect(m_capturer, nullptr, this, nullptr);
    m_capturer = capturer;
    if (m_capturer) {
        connect(m_capturer, &VideoCapturer::frameReceived, this, &ActiveDisplayVideoCaptureImpl::onFrameReceived,
                Qt::DirectConnection);
    }
    m_hasSource = m_capturer != nullptr;
}

std::unique_ptr<ActiveDisplayVcmCapturer> ActiveDisplayVcmCapturer::Create(int fps, int index)
{
    std::unique_ptr<ActiveDisplayVcmCapturer> capturer(new ActiveDisplayVcmCapturer);
    if (!capturer->Init(fps, index)) {
        qWarning() << Q_FUNC_INFO << "Failed to create ActiveDisplayVcmCapturer(fps = " << fps << ")";
        return nullptr;
    }
    return capturer;
}

bool ActiveDisplayVcmCapturer::Init(int fps, int index)
{
    ActiveDisplayDeviceInfo deviceInfo;
    return init(deviceInfo, fps, index,
                [](const char* uniqueId) { return std::make_shared<ActiveDisplayVideoCaptureImpl>(uniqueId); });
}

std::shared_ptr<CapturerTrackSource> createActiveDisplayTrackSource(const VideoDevice&)
{
    ActiveDisplayDeviceInfo deviceInfo;
    for (std::uint32_t index = 0; index < deviceInfo.NumberOfDevices(); ++index) {
        if (auto capturer = ActiveDisplayVcmCapturer::Create(kActiveDisplayFps, int(index)))
            return std::make_shared<CapturerTrackSource>(std::move(capturer));
    }
    return nullptr;
}

} // namespace qvrtc
