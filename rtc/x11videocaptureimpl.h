#pragma once

#include "rtc/basevideocaptureimpl.h"
#include "rtc/captureoptions.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

typedef struct _GstElement GstElement;

namespace qvrtc {

// A capture module that takes X11 pictures (ximagesrc, packed BGRx) from a
// capture thread of its own, one turn per frame interval at most.
class X11VideoCaptureImpl : public BaseVideoCaptureImpl
{
public:
    ~X11VideoCaptureImpl() override;

    // Builds the picture source; 0 on success.
    int initCapturer();

    std::int32_t StartCapture(const CaptureCapability& capability) override;
    std::int32_t StopCapture() override;
    bool CaptureStarted() override;
    std::int32_t CaptureSettings(CaptureCapability& settings) override;

protected:
    X11VideoCaptureImpl(const char* deviceUniqueId, int frameIntervalMs, std::int32_t requestedVideoType);

    // The ximagesrc properties that pick what is captured.
    virtual QString sourceProperties(const DesktopCaptureOptions& options) const = 0;
    // One picture (or none, `success` false), on the capture thread.
    virtual void onCaptureResult(bool success, const std::uint8_t* data, int stride, int width, int height) = 0;

private:
    void captureLoop();
    void captureFrame();

    GstElement* m_desktopCapturer = nullptr; // touched by the capture thread only once it runs
    std::thread m_captureThread;
    std::mutex m_stateLock;
    bool m_started = false;
    bool m_capturerStarted = false;
    const int m_frameIntervalMs;
};

} // namespace qvrtc
