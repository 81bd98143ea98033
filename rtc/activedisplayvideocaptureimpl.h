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
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qvrtc {

class CapturerTrackSource;

// Writes a frame of an accepted format (I420, YV12, NV12) as I420 planes.
void frameToI420(const mediaflux::VideoDataFrame& frame, const I420Planes& out);
// The frame's one copy on its way to the encoders, in the capture modules'
// layout; null for a format it does not know.
std::shared_ptr<I420Buffer> toI420Buffer(const mediaflux::VideoDataFrame& frame);

// Turns the presenter's decoded frames into a capture device: whoever
// delivers a frame puts it in a slot of one, replacing what waits there, and
// a capture thread of its own hands the newest on, at most at the rate the
// module is started with, repeating the last picture when no new one arrives.
class ActiveDisplayVideoCaptureImpl : public QObject, public BaseVideoCaptureImpl, public VideoSinkInterface
{
    Q_OBJECT
public:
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

    // Whether a frame waits for the capture thread.
    bool hasPendingFrame();

public Q_SLOTS:
    void onFrameReceived(std::shared_ptr<mediaflux::VideoDataFrame> frame, int orientation);

private:
    void captureLoop(std::chrono::steady_clock::duration interval);
    void stopOnThisThread();
    void onWorkerThread(const std::function<void()>& step);

    std::mutex m_stateLock;
    bool m_started = false;
    // The slot: the newest frame not yet taken, and the capture thread's stop.
    std::mutex m_slotLock;
    std::condition_variable m_slotChanged;
    std::shared_ptr<mediaflux::VideoDataFrame> m_newest;
    bool m_stopping = false;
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
