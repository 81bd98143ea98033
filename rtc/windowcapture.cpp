/*
 * Captures the picture of one X11 window and wraps it as a track source. createWindowTrackSource
 * has WindowVcmCapturer::Create build a capturer, whose Init supplies the function that makes the
 * WindowVideoCaptureImpl module. Captured pictures then arrive in onCaptureResult, which passes
 * them on through deliverArgb.
 */
#include "rtc/windowcapture.h"

#include "rtc/capturedeviceinfo.h"
#include "rtc/capturertracksource.h"
#include "rtc/webrtccore.h"

#include <QDebug>


namespace qvrtc {

namespace {
// The rate asked of the capturer; the module's frame interval comes separately, from WebRTCCore.
constexpr int kWindowFps = 30;
}

WindowVideoCaptureImpl::WindowVideoCaptureImpl(int windowId, const char* deviceUniqueId, int frameIntervalMs)
    : X11VideoCaptureImpl(deviceUniqueId, frameIntervalMs, std::int32_t(VideoType::kBGRA))
    , m_windowId(windowId)
{
}

WindowVideoCaptureImpl::~WindowVideoCaptureImpl()
{
    StopCapture();
}

QString WindowVideoCaptureImpl::sourceProperties(const DesktopCaptureOptions&) const
{
    // The id is kept in an int, so one above 2147483647 is negative there; the cast prints -1 as
    // 4294967295.
    return QStringLiteral("show-pointer=false xid=%1").arg(static_cast<unsigned>(m_windowId));
}

void WindowVideoCaptureImpl::onCaptureResult(bool success, const std::uint8_t* data, int stride, int width,
                                             int height)
{
    // Checked before the error test, so a late result after the stop is dropped without a warning.
    if (!CaptureStarted())
        return;
    if (!success || !data) {
        qWarning() << Q_FUNC_INFO << "Error result.";
        return;
    }
    // The conversion reads padded rows as they are.
    deliverArgb(data, stride, width, height);
}

std::unique_ptr<WindowVcmCapturer> WindowVcmCapturer::Create(int fps, int index, int windowId)
{
    std::unique_ptr<WindowVcmCapturer> capturer(new WindowVcmCapturer);
    // Must be set before Init, whose lambda reads it when making the module.
    capturer->m_windowId = windowId;
    if (!capturer->Init(fps, index)) {
        qWarning() << Q_FUNC_INFO << "Failed to create VcmCapturer(fps = " << fps << ")";
        return nullptr;
    }
    return capturer;
}

bool WindowVcmCapturer::Init(int fps, int index)
{
    WindowDeviceInfo deviceInfo;
    const int interval = WebRTCCore::instance()->frameInterval();
    // The lambda captures locals by reference, so it may only be called while Init runs.
    return init(deviceInfo, fps, index, [&](const char* uniqueId) {
        auto module = std::make_shared<WindowVideoCaptureImpl>(m_windowId, uniqueId, interval);
        module->initCapturer();
        return module;
    });
}

std::shared_ptr<CapturerTrackSource> createWindowTrackSource(const VideoDevice& device)
{
    WindowDeviceInfo deviceInfo;
    // The index picks the device only; the window stays the same on each try. The first capturer
    // that starts is used.
    for (std::uint32_t index = 0; index < deviceInfo.NumberOfDevices(); ++index) {
        if (auto capturer = WindowVcmCapturer::Create(kWindowFps, int(index), device.windowId()))
            return std::make_shared<CapturerTrackSource>(std::move(capturer));
    }
    return nullptr;
}

} // namespace qvrtc
