#pragma once

#include "rtc/vcmcapturer.h"
#include "rtc/videodevice.h"
#include "rtc/x11videocaptureimpl.h"

#include <memory>
#include <vector>

namespace qvrtc {

class CapturerTrackSource;

// The pictures of one X11 window (by its id), without the pointer.
class WindowVideoCaptureImpl : public X11VideoCaptureImpl
{
public:
    WindowVideoCaptureImpl(int windowId, const char* deviceUniqueId, int frameIntervalMs);

    // The capture thread calls into this class: it ends before the members go.
    ~WindowVideoCaptureImpl() override;

protected:
    QString sourceProperties(const DesktopCaptureOptions& options) const override;
    void onCaptureResult(bool success, const std::uint8_t* data, int stride, int width, int height) override;

private:
    const int m_windowId;
};

class WindowVcmCapturer : public VcmCapturer
{
public:
    static std::unique_ptr<WindowVcmCapturer> Create(int fps, int index, int windowId);

private:
    bool Init(int fps, int index);
    int m_windowId = 0;
};

// The window source for an engine's window track; null when capture fails.
std::shared_ptr<CapturerTrackSource> createWindowTrackSource(const VideoDevice& device);

} // namespace qvrtc
