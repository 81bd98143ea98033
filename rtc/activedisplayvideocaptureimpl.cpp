/*
 * Feeds decoded presenter pictures into the capture pipeline as if they came from a camera. A
 * frame enters through OnFrame or the connected capturer's signal, passes the format and started
 * checks, and waits in m_newest until captureLoop converts it to I420 and delivers it. m_stateLock
 * guards the started flag and the requested capability, m_slotLock guards the slot and the stop
 * flag, and neither is taken while the other is held. Starting and stopping the thread go through
 * onWorkerThread, so both happen on the engine's worker thread while the core is initialized.
 */
#include "rtc/activedisplayvideocaptureimpl.h"

#include "rtc/capturedeviceinfo.h"
#include "rtc/capturertracksource.h"
#include "rtc/enginethread.h"
#include "rtc/videocapturer.h"
#include "rtc/videosource.h"
#include "rtc/webrtccore.h"

#include <QDebug>

#include <libyuv.h>

namespace qvrtc {

namespace {

constexpr int kActiveDisplayFps = 30;

bool acceptedFormat(int format)
{
    return format == mediaflux::COLOR_FORMAT_I420 || format == mediaflux::COLOR_FORMAT_YV12
        || format == mediaflux::COLOR_FORMAT_YUV420P || format == mediaflux::COLOR_FORMAT_NV12;
}

} // namespace

// Does not check the format: everything but NV12 is read as three planes, so callers must filter
// with acceptedFormat first, as toI420Buffer does.
void frameToI420(const mediaflux::VideoDataFrame& frame, const I420Planes& out)
{
    if (frame.colorFormat == mediaflux::COLOR_FORMAT_NV12) {
        libyuv::NV12ToI420(frame.plane(0), frame.planeStride(0), frame.plane(1), frame.planeStride(1), out.y,
                           out.strideY, out.u, out.strideU, out.v, out.strideV, frame.width, frame.height);
        return;
    }
    // plane(1) is U for YV12 too.
    copyI420(frame.plane(0), frame.planeStride(0), frame.plane(1), frame.planeStride(1), frame.plane(2),
             frame.planeStride(2), frame.width, frame.height, out);
}

std::shared_ptr<I420Buffer> toI420Buffer(const mediaflux::VideoDataFrame& frame)
{
    if (!frame.isValid() || !acceptedFormat(frame.colorFormat))
        return nullptr;
    auto buffer = newCaptureBuffer(frame.width, frame.height);
    frameToI420(frame, planesOf(*buffer));
    return buffer;
}

ActiveDisplayVideoCaptureImpl::ActiveDisplayVideoCaptureImpl(const char* deviceUniqueId, QObject* parent)
    : QObject(parent)
    , BaseVideoCaptureImpl(deviceUniqueId)
{
    // No size has been requested yet. StartCapture overwrites width, height and maxFPS, while
    // videoType keeps the value set here.
    m_requestedCapability.width = -1;
    m_requestedCapability.height = -1;
    m_requestedCapability.maxFPS = kMaxFps;
    m_requestedCapability.videoType = std::int32_t(VideoType::kI420);
}

ActiveDisplayVideoCaptureImpl::~ActiveDisplayVideoCaptureImpl()
{
    // Frames arrive by direct connection, possibly on another thread, so the signal is cut before
    // the capture thread is stopped. The thread uses this object and has to be joined before the
    // members go.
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
        // Only the size is compared: a call that differs just in maxFPS leaves the running capture
        // and its interval as they are.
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
        // Assigning to a std::thread that is still joinable terminates the program, so an existing
        // thread is kept.
        if (m_captureThread.joinable())
            return;
        // A maxFPS of 15 gives an interval of about 66.7 ms; 0 or a negative value falls back to
        // 30 fps, about 33.3 ms, which also avoids dividing by zero.
        const int fps = m_requestedCapability.maxFPS > 0 ? m_requestedCapability.maxFPS : kActiveDisplayFps;
        const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / fps));
        m_started = true;
        m_captureThread = std::thread([this, interval] { captureLoop(interval); });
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
    // Without an initialized core the step runs on the calling thread, so a module destroyed after
    // the engine still joins its capture thread.
    if (worker)
        worker->blockingCall(step);
    else
        step();
}

void ActiveDisplayVideoCaptureImpl::stopOnThisThread()
{
    {
        // Cleared first, so that onFrameReceived turns new frames away while the thread winds
        // down.
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_started = false;
    }
    {
        // The flag changes under the lock that captureLoop waits with; otherwise the notification
        // could fall between its check and its sleep and be lost.
        std::lock_guard<std::mutex> lock(m_slotLock);
        m_stopping = true;
        m_slotChanged.notify_one();
    }
    // The slot lock is released before joining because the loop must take it again to see
    // m_stopping and return.
    if (m_captureThread.joinable())
        m_captureThread.join();
    std::lock_guard<std::mutex> lock(m_slotLock);
    // Drops a leftover frame and resets the flag; with m_stopping still true, the next capture
    // thread would return at once.
    m_newest.reset();
    m_stopping = false;
}

bool ActiveDisplayVideoCaptureImpl::CaptureStarted()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_started;
}

std::int32_t ActiveDisplayVideoCaptureImpl::CaptureSettings(CaptureCapability& settings)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    // Width and height in settings stay as the caller passed them.
    settings.maxFPS = m_requestedCapability.maxFPS;
    settings.videoType = m_requestedCapability.videoType;
    return 0;
}

bool ActiveDisplayVideoCaptureImpl::hasPendingFrame()
{
    std::lock_guard<std::mutex> lock(m_slotLock);
    return m_newest != nullptr;
}

void ActiveDisplayVideoCaptureImpl::onFrameReceived(std::shared_ptr<mediaflux::VideoDataFrame> frame,
                                                    int orientation)
{
    if (!frame)
        return;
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
    // Newest wins: a frame the capture thread has not taken yet is dropped,
    // so the viewers never fall behind the presenter.
    std::lock_guard<std::mutex> lock(m_slotLock);
    // Example: with a 66.7 ms interval and frames arriving every 33.3 ms, about every second frame
    // is overwritten here before the loop takes it.
    m_newest = std::move(frame);
    m_slotChanged.notify_one();
}

void ActiveDisplayVideoCaptureImpl::OnFrame(const VideoFrame& frame)
{
    onFrameReceived(toMediafluxFrame(frame), int(frame.rotation));
}

void ActiveDisplayVideoCaptureImpl::captureLoop(std::chrono::steady_clock::duration interval)
{
    using Clock = std::chrono::steady_clock;
    // Converted once; a repeat hands the same buffer on again.
    std::shared_ptr<I420Buffer> current;
    Clock::time_point lastDelivery;
    for (;;) {
        std::shared_ptr<mediaflux::VideoDataFrame> next;
        {
            std::unique_lock<std::mutex> lock(m_slotLock);
            // Ends early on a stop or a new frame. After kWaitTime with neither, next stays null
            // and the current picture is delivered again.
            m_slotChanged.wait_for(lock, kWaitTime, [this] { return m_stopping || m_newest; });
            // Not sooner than one interval after the last delivery; a frame
            // arriving meanwhile takes the slot's place.
            if (m_newest)
                m_slotChanged.wait_until(lock, lastDelivery + interval, [this] { return m_stopping; });
            if (m_stopping)
                return;
            // Moving empties the slot, so hasPendingFrame turns false and the same frame is not
            // taken twice. Conversion and delivery then run without the lock and do not hold up
            // whoever brings frames.
            next = std::move(m_newest);
        }
        if (next) {
            // An invalid frame converts to null and leaves the previous picture in place to be
            // repeated.
            if (auto converted = toI420Buffer(*next))
                current = std::move(converted);
        }
        // Nothing has been converted since the start, so there is no picture to repeat.
        if (!current)
            continue;
        deliver(current);
        lastDelivery = Clock::now();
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
        // A direct connection runs the slot on the emitting thread, so frames reach the slot
        // without waiting for this object's event loop.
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
    // The device argument is not used: the first index whose capturer initializes wins, and no
    // devices or no success gives null.
    for (std::uint32_t index = 0; index < deviceInfo.NumberOfDevices(); ++index) {
        if (auto capturer = ActiveDisplayVcmCapturer::Create(kActiveDisplayFps, int(index)))
            return std::make_shared<CapturerTrackSource>(std::move(capturer));
    }
    return nullptr;
}

} // namespace qvrtc
