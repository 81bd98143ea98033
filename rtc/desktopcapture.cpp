/*
 * Captures the desktop or one screen of it and delivers scaled ARGB pictures.
 * createDesktopTrackSource() tries the capture devices in turn; for each,
 * DesktopVcmCapturer::Create() stores the screen id and runs Init(), which hands init() a function
 * that builds the DesktopVideoCapturerImpl. That object chooses the screen area in
 * sourceProperties() and shrinks each picture in onCaptureResult() before passing it to
 * deliverArgb().
 */
#include "rtc/desktopcapture.h"

#include "rtc/capturedeviceinfo.h"
#include "rtc/capturertracksource.h"
#include "rtc/desktopscale.h"
#include "rtc/webrtccore.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>


namespace qvrtc {

DesktopVideoCapturerImpl::DesktopVideoCapturerImpl(int screenId, const char* deviceUniqueId,
                                                   const QSize& maxDesktopSize, int frameIntervalMs)
    : X11VideoCaptureImpl(deviceUniqueId, frameIntervalMs, std::int32_t(VideoType::kI420))
    , m_screenId(screenId)
    , m_targetSize(maxDesktopSize)
{
}

DesktopVideoCapturerImpl::~DesktopVideoCapturerImpl()
{
    StopCapture();
}

QString DesktopVideoCapturerImpl::sourceProperties(const DesktopCaptureOptions&) const
{
    QString properties = QStringLiteral("show-pointer=true");
    const auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // An id outside the screen list, such as 2 with two screens, adds no area, and neither does a
    // process without a QGuiApplication.
    if (m_screenId >= 0 && gui && m_screenId < QGuiApplication::screens().size()) {
        const QRect area = QGuiApplication::screens().at(m_screenId)->geometry();
        // QRect's right() and bottom() name the last pixel inside: a 1920 wide screen starting at
        // x 1920 gives startx=1920 and endx=3839.
        properties += QStringLiteral(" startx=%1 starty=%2 endx=%3 endy=%4")
                          .arg(area.left())
                          .arg(area.top())
                          .arg(area.right())
                          .arg(area.bottom());
    }
    return properties;
}

void DesktopVideoCapturerImpl::onCaptureResult(bool success, const std::uint8_t* data, int stride, int width,
                                               int height)
{
    if (!success || !data || !CaptureStarted())
        return;
    const QSize size = scaledDesktopSize(QSize(width, height), m_targetSize);
    if (size.isEmpty())
        return;
    const int scaledStride = alignedRowBytes(size.width() * 4);
    // Sized by the stride rather than the width, and the same stride must go to both the scaler
    // and deliverArgb().
    const std::size_t length = std::size_t(scaledStride) * size.height() + kSpareBytes;
    if (m_scaleBuffer.size() != length)
        m_scaleBuffer.assign(length, 0);
    scaleDesktopPicture(data, stride, QSize(width, height), m_scaleBuffer.data(), scaledStride, size);
    deliverArgb(m_scaleBuffer.data(), scaledStride, size.width(), size.height());
}

std::unique_ptr<DesktopVcmCapturer> DesktopVcmCapturer::Create(int fps, int index, const VideoDevice& device)
{
    std::unique_ptr<DesktopVcmCapturer> capturer(new DesktopVcmCapturer);
    // Must be set before Init(), whose function reads m_screenId when it builds the capturer.
    capturer->m_screenId = device.screenId();
    if (!capturer->Init(fps, index, device)) {
        qWarning() << Q_FUNC_INFO << "Failed to create VcmCapturer(fps = " << fps << ")";
        return nullptr;
    }
    return capturer;
}

bool DesktopVcmCapturer::Init(int fps, int index, const VideoDevice&)
{
    WebRTCCore* engine = WebRTCCore::instance();
    DesktopDeviceInfo deviceInfo;
    CaptureCapability size;
    size.width = engine->maxDesktopSize().width();
    size.height = engine->maxDesktopSize().height();
    // The function captures locals by reference, so it is valid only while this call runs.
    return init(
        deviceInfo, fps, index,
        [&](const char* uniqueId) {
            auto module = std::make_shared<DesktopVideoCapturerImpl>(m_screenId, uniqueId, engine->maxDesktopSize(),
                                                                     engine->frameInterval());
            module->initCapturer();
            return module;
        },
        &size);
}

std::shared_ptr<CapturerTrackSource> createDesktopTrackSource(const VideoDevice& device)
{
    DesktopDeviceInfo deviceInfo;
    for (std::uint32_t index = 0; index < deviceInfo.NumberOfDevices(); ++index) {
        // The first index that initialises wins. The index picks the capture device, while the
        // screen comes from `device` and stays the same for each try.
        if (auto capturer = DesktopVcmCapturer::Create(WebRTCCore::instance()->maxFps(), int(index), device))
            return std::make_shared<CapturerTrackSource>(std::move(capturer));
    }
    return nullptr;
}

} // namespace qvrtc
