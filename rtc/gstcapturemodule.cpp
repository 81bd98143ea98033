/*
 * Runs a GStreamer pipeline built from a text description and passes its pictures to
 * deliverI420(). StartCapture() keeps the new pipeline to itself until it runs and then stores it
 * in m_pipeline; StopCapture() takes it out again and shuts it down. m_stateLock covers only the
 * pointer and the stored capability, never the slow state changes.
 */
#include "rtc/gstcapturemodule.h"

#include <QDebug>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace qvrtc {

namespace {
// Decoded pictures waiting in the appsink; older ones are dropped.
constexpr int kMaxQueuedPictures = 2;
}

GstCaptureModule::GstCaptureModule(const char* deviceUniqueId, const QString& sourceDescription)
    : BaseVideoCaptureImpl(deviceUniqueId)
    , m_sourceDescription(sourceDescription)
{
    gst_init(nullptr, nullptr);
}

GstCaptureModule::~GstCaptureModule()
{
    // The sample callback holds a plain pointer to this object, so streaming has to end before the
    // members are destroyed.
    StopCapture();
}

std::int32_t GstCaptureModule::StartCapture(const CaptureCapability& capability)
{
    StopCapture();
    QString caps = QStringLiteral("video/x-raw,format=I420");
    // 1280x720 at 30 gives "video/x-raw,format=I420,width=1280,height=720,framerate=30/1". Values
    // of zero or less leave their field out, so the pipeline negotiates it.
    if (capability.width > 0 && capability.height > 0)
        caps += QStringLiteral(",width=%1,height=%2").arg(capability.width).arg(capability.height);
    if (capability.maxFPS > 0)
        caps += QStringLiteral(",framerate=%1/1").arg(capability.maxFPS);
    // sync=false hands pictures over as they arrive instead of waiting for the pipeline clock.
    const QString description
        = QStringLiteral("%1 ! videoconvert ! videoscale ! videorate ! %2 ! appsink name=sink sync=false "
                         "max-buffers=%3 drop=true")
              .arg(m_sourceDescription, caps)
              .arg(kMaxQueuedPictures);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // The parser can return a partly built pipeline together with an error, so both are released.
    if (error) {
        qWarning() << Q_FUNC_INFO << "Cannot build the capture pipeline:" << error->message;
        g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        return -1;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = reinterpret_cast<GstFlowReturn (*)(GstAppSink*, gpointer)>(&GstCaptureModule::onNewSample);
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    // The lookup returned a reference of its own; the pipeline keeps the sink alive.
    gst_object_unref(sink);
    // A device that is missing or busy may fail only once it prerolls; one
    // that has not prerolled within its budget is given up as well.
    GstStateChangeReturn result = gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (result != GST_STATE_CHANGE_FAILURE)
        result = gst_element_get_state(pipeline, nullptr, nullptr, kStartBudgetMs * GST_MSECOND);
    // ASYNC here means the wait ran out before preroll. NO_PREROLL, the usual answer of live
    // sources, passes as started.
    if (result == GST_STATE_CHANGE_FAILURE || result == GST_STATE_CHANGE_ASYNC) {
        qWarning() << Q_FUNC_INFO << "The capture source does not start:" << m_sourceDescription;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_requestedCapability = capability;
    m_pipeline = pipeline;
    return 0;
}

std::int32_t GstCaptureModule::StopCapture()
{
    GstElement* pipeline = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // Swapping under the lock leaves the pipeline to one caller, and the shutdown then runs
        // without blocking CaptureStarted().
        std::swap(pipeline, m_pipeline);
    }
    if (pipeline) {
        // Returns once the streaming thread has left the sample callback.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    return 0;
}

bool GstCaptureModule::CaptureStarted()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_pipeline != nullptr;
}

std::int32_t GstCaptureModule::CaptureSettings(CaptureCapability& settings)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    settings = m_requestedCapability;
    return 0;
}

// Returns OK even when a sample is absent or cannot be mapped, so one bad picture is skipped and
// the stream goes on. The plane pointers are valid only until the unmap.
int GstCaptureModule::onNewSample(GstAppSink* sink, void* data)
{
    auto* self = static_cast<GstCaptureModule*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        && gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        self->deliverI420(static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                          GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                          static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)),
                          GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1),
                          static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)),
                          GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2), GST_VIDEO_INFO_WIDTH(&info),
                          GST_VIDEO_INFO_HEIGHT(&info));
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace qvrtc
