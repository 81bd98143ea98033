/*
 * Runs a GStreamer pipeline that grabs the X11 screen and hands each picture to a subclass through
 * onCaptureResult. initCapturer builds the pipeline without starting it; StartCapture launches a
 * thread whose loop pulls pictures, and its first turn sets the pipeline playing. m_stateLock
 * guards m_started and the requested capability, which the control calls share with the capture
 * thread. The pipeline pointer and m_capturerStarted have no lock, so initCapturer must run while
 * no capture thread does.
 */
#include "rtc/x11videocaptureimpl.h"

#include <QDebug>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <chrono>

namespace qvrtc {

X11VideoCaptureImpl::X11VideoCaptureImpl(const char* deviceUniqueId, int frameIntervalMs,
                                         std::int32_t requestedVideoType)
    : BaseVideoCaptureImpl(deviceUniqueId)
    , m_frameIntervalMs(frameIntervalMs)
{
    gst_init(nullptr, nullptr);
    m_requestedCapability.width = -1;
    m_requestedCapability.height = -1;
    m_requestedCapability.maxFPS = -1;
    m_requestedCapability.videoType = requestedVideoType;
}

X11VideoCaptureImpl::~X11VideoCaptureImpl()
{
    // The capture thread uses the pipeline, so it is joined before the pipeline is stopped and
    // released.
    StopCapture();
    m_capturerStarted = false;
    if (m_desktopCapturer) {
        gst_element_set_state(m_desktopCapturer, GST_STATE_NULL);
        gst_object_unref(m_desktopCapturer);
    }
}

int X11VideoCaptureImpl::initCapturer()
{
    const DesktopCaptureOptions options = createCaptureOptions();
    // The source runs at most at the loop's rate; the appsink keeps only the newest picture.
    const int fps = std::max(1, 1000 / std::max(1, m_frameIntervalMs));
    const QString display
        = options.displayName.isEmpty() ? QString() : QStringLiteral("display-name=%1 ").arg(options.displayName);
    // %4 is a whole number of frames per second: an interval of 33 ms gives 1000 / 33 = 30, and
    // 2000 ms gives 0, raised to 1.
    const QString description
        = QStringLiteral("ximagesrc %1use-damage=%2 %3 ! video/x-raw,framerate=%4/1 ! videoconvert ! "
                         "video/x-raw,format=BGRx ! appsink name=sink sync=false max-buffers=1 drop=true")
              .arg(display, options.useDamage ? "true" : "false", sourceProperties(options))
              .arg(fps);
    GError* error = nullptr;
    GstElement* capturer = gst_parse_launch(description.toUtf8().constData(), &error);
    // GStreamer can return a partly built pipeline together with an error, so both are released
    // here.
    if (error) {
        qWarning() << Q_FUNC_INFO << "Cannot build the screen capturer:" << error->message;
        g_error_free(error);
        if (capturer)
            gst_object_unref(capturer);
        capturer = nullptr;
    }
    if (m_desktopCapturer) {
        gst_element_set_state(m_desktopCapturer, GST_STATE_NULL);
        gst_object_unref(m_desktopCapturer);
    }
    m_desktopCapturer = capturer;
    // Makes the next captureFrame set the new pipeline playing.
    m_capturerStarted = false;
    return 0;
}

std::int32_t X11VideoCaptureImpl::StartCapture(const CaptureCapability& capability)
{
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        running = m_started;
        if (running && capability.width == m_requestedCapability.width
            && capability.height == m_requestedCapability.height
            && capability.videoType == m_requestedCapability.videoType) {
            qDebug() << Q_FUNC_INFO << "Already capturing.";
            return 0;
        }
    }
    // StopCapture takes m_stateLock itself and the mutex is not recursive, so the lock above is
    // released first.
    if (running)
        StopCapture();
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_requestedCapability.width = capability.width;
    m_requestedCapability.height = capability.height;
    m_requestedCapability.videoType = capability.videoType;
    m_requestedCapability.maxFPS = capability.maxFPS;
    m_started = true;
    m_captureThread = std::thread([this] { captureLoop(); });
    return 0;
}

std::int32_t X11VideoCaptureImpl::StopCapture()
{
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_started = false;
    }
    // Joined without the lock, because the thread needs it in CaptureStarted to see the stop. Must
    // not be called from onCaptureResult: the thread would join itself.
    if (m_captureThread.joinable())
        m_captureThread.join();
    return 0;
}

bool X11VideoCaptureImpl::CaptureStarted()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_started;
}

std::int32_t X11VideoCaptureImpl::CaptureSettings(CaptureCapability& settings)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    settings.width = m_requestedCapability.width;
    settings.height = m_requestedCapability.height;
    settings.maxFPS = m_requestedCapability.maxFPS;
    settings.videoType = m_requestedCapability.videoType;
    return 0;
}

void X11VideoCaptureImpl::captureLoop()
{
    const auto interval = std::chrono::milliseconds(m_frameIntervalMs);
    while (CaptureStarted()) {
        const auto start = std::chrono::steady_clock::now();
        captureFrame();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // With a 40 ms interval, a turn of 15 ms sleeps 25 ms; one of 50 ms is followed at once by
        // the next.
        if (elapsed < interval)
            std::this_thread::sleep_for(interval - elapsed);
    }
}

void X11VideoCaptureImpl::captureFrame()
{
    if (!m_desktopCapturer) {
        qWarning() << Q_FUNC_INFO << "DesktopVideoCapturer is NULL";
        return;
    }
    if (!m_capturerStarted) {
        // Set before the attempt, so a failed start is logged once and not repeated each turn.
        m_capturerStarted = true;
        if (gst_element_set_state(m_desktopCapturer, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            qWarning() << Q_FUNC_INFO << "The screen capturer does not start";
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(m_desktopCapturer), "sink");
    // The wait ends after one interval, which also bounds how long StopCapture waits for this
    // call.
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GstClockTime(m_frameIntervalMs) * GST_MSECOND);
    gst_object_unref(sink);
    if (!CaptureStarted()) {
        if (sample)
            gst_sample_unref(sample);
        return;
    }
    GstVideoInfo info;
    GstVideoFrame frame;
    if (!sample || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        || !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        onCaptureResult(false, nullptr, 0, 0, 0);
    } else {
        // The pixels are unmapped right after this call, so the subclass must copy what it wants
        // to keep.
        onCaptureResult(true, static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                        GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), GST_VIDEO_INFO_WIDTH(&info),
                        GST_VIDEO_INFO_HEIGHT(&info));
        gst_video_frame_unmap(&frame);
    }
    if (sample)
        gst_sample_unref(sample);
}

} // namespace qvrtc
