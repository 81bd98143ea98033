#pragma once

#include "rtc/basevideocaptureimpl.h"
#include "rtc/vcmcapturer.h"
#include "rtc/videocapturer.h"
#include "rtc/videodevice.h"
#include "rtc/videoframe.h"

#include "platform/mediaflux/videoframe.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qvrtc {

class CapturerTrackSource;

// An I420 copy of an NV12 frame with (w+1)/2 chroma strides; keeps the timestamp.
std::shared_ptr<mediaflux::VideoDataFrame> nv12ToI420Frame(const mediaflux::VideoDataFrame& frame);

// Turns the presenter's decoded frames into a capture device: frames are
// queued by whoever delivers them and fed on by a capture thread of its own,
// which repeats the last picture when no new one arrives.
class ActiveDisplayVideoCaptureImpl : public QObject, public BaseVideoCaptureImpl, public VideoSinkInterface
{
    Q_OBJECT
public:
    // Frames queued and not yet taken by the capture thread; the oldest go first.
    static constexpr std::size_t kMaxQueuedFrames = 6;
    // The longest wait for a new frame before the last one is sent again.
    static constexpr std::chrono::milliseconds kWaitTime {500};
    static constexpr int kMaxFps = 15;

    ActiveDisplayVideoCaptureImpl(const char* deviceUniqueId, QObject* parent = nullptr);
    ~ActiveDisplayVideoCaptureImpl() override;

    std::int32_t StartCapture(const CaptureCapability& capability) override;
    std::int32_t StopCapture() override;
    bool CaptureStarted() override;
    std::int32_t CaptureSettings(CaptureCapability& settings) override;

    // A decoded frame of a presenter's call track.
    void OnFrame(const VideoFrame& frame) override;

    void setVideoCapturer(VideoCapturer* capturer);
    VideoCapturer* videoCapturer() const { return m_capturer.data(); }
    bool hasSource() const { return m_hasSource; }
    void setHasSource(bool hasSource) { m_hasSource = hasSource; }

    std::size_t queuedFrames();

public Q_SLOTS:
    void onFrameReceived(std::shared_ptr<mediaflux::VideoDataFrame> frame, int orientation);

private:
    void captureLoop();
    void stopOnThisThread();
    void onWorkerThread(const std::function<void()>& step);
    void setFrameEvent();

    std::mutex m_stateLock;
    std::mutex m_queueLock;
    bool m_started = false;
    std::deque<std::shared_ptr<mediaflux::VideoDataFrame>> m_frames;
    bool m_queueFullLogged = false;
    std::mutex m_eventLock;
    std::condition_variable m_frameEvent;
    bool m_eventSet = false;
    std::shared_ptr<mediaflux::VideoDataFrame> m_currentFrame; // the capture thread's own
    // A casting session's, which may go before the next presenter is applied.
    QPointer<VideoCapturer> m_capturer;
    bool m_hasSource = false;
    std::thread m_captureThread;
};

class ActiveDisplayVcmCapturer : public VcmCapturer
{
public:
    static std::unique_ptr<ActiveDisplayVcmCapturer> Create(int fps, int index);

private:
    bool Init(int fps, int index);
};

// The source of a "screenAD" or "cameraAD" track; null when it cannot start.
std::shared_ptr<CapturerTrackSource> createActiveDisplayTrackSource(const VideoDevice& device);

} // namespace qvrtc
