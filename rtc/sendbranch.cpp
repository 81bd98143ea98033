/*
 * Feeds one track's raw media into webrtcbin through a small GStreamer bin that is built from a
 * text description. create() parses the bin, adds it to the pipeline, links it to a requested sink
 * pad and takes hold of the transceiver; the destructor undoes these steps and also serves as the
 * cleanup for a half-made branch. After that OnFrame() and OnData() push buffers into the appsrc,
 * video by reference through wrapI420() and audio as a copy. m_enabled and the valve together
 * decide whether media gets as far as the encoder.
 */
#include "rtc/sendbranch.h"

#include <QByteArray>
#include <QDebug>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>


namespace qvrtc {

namespace {

using PlanesRef = std::shared_ptr<I420BufferInterface>;

// Frees one plane's share of the picture. GStreamer calls it when the memory is freed, which may
// be on a streaming thread; the picture goes with its last reference.
void releasePlanes(gpointer ref)
{
    delete static_cast<PlanesRef*>(ref);
}

} // namespace

SendBranch::SendBranch(Kind kind, GstElement* pipeline, GstElement* webrtcbin)
    : m_kind(kind)
    , m_pipeline(pipeline)
    , m_webrtcbin(webrtcbin)
{
}

std::unique_ptr<SendBranch> SendBranch::create(GstElement* pipeline, GstElement* webrtcbin, Kind kind,
                                               const QString& encoder, const QString& mediaStreamId,
                                               unsigned serial)
{
    if (encoder.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "No encoder for the track";
        return nullptr;
    }
    // leaky=downstream throws out the oldest buffers when the queue is full, so a slow encoder
    // costs frames instead of adding delay. For video the zeros switch off the time and byte
    // limits and leave the buffer count; for audio the limit is 200000000 ns, or 200 ms.
    const QString convert = kind == Kind::Video
        ? QStringLiteral("videoconvert ! queue leaky=downstream max-size-buffers=%1 max-size-time=0 max-size-bytes=0")
              .arg(kMaxQueuedBuffers)
        : QStringLiteral("audioconvert ! audioresample ! queue leaky=downstream max-size-time=200000000");
    const QString description = QStringLiteral("appsrc name=source is-live=true format=time do-timestamp=true "
                                               "max-buffers=%1 leaky-type=downstream ! valve name=valve ! %2 ! %3")
                                    .arg(kMaxQueuedBuffers)
                                    .arg(convert, encoder);
    GError* error = nullptr;
    // TRUE makes ghost pads for unlinked pads, which is where the bin's "src" pad, looked up
    // below, comes from.
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        qWarning() << Q_FUNC_INFO << "Cannot make the branch" << description << (error ? error->message : "");
        g_clear_error(&error);
        return nullptr;
    }
    // From here on an early return runs the destructor, so each piece must be stored in the branch
    // as soon as it is obtained.
    std::unique_ptr<SendBranch> branch(new SendBranch(kind, pipeline, webrtcbin));
    branch->m_bin = bin;
    // These lookups return references of our own, which the destructor drops.
    branch->m_appsrc = gst_bin_get_by_name(GST_BIN(bin), "source");
    branch->m_valve = gst_bin_get_by_name(GST_BIN(bin), "valve");
    // The audio format is fixed, so its caps are set now. Video has to wait for OnFrame(), as the
    // picture size is not known yet.
    if (kind == Kind::Audio) {
        GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved");
        g_object_set(branch->m_appsrc, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
    // The pipeline takes over the bin's floating reference; m_bin is then a plain pointer, valid
    // until gst_bin_remove().
    gst_bin_add(GST_BIN(pipeline), bin);

    // Serial 2 asks for the pad "sink_2", so a serial must not be reused while its pad exists.
    const QByteArray padName = QByteArray("sink_") + QByteArray::number(serial);
    branch->m_webrtcPad = gst_element_request_pad_simple(webrtcbin, padName.constData());
    GstPad* source = gst_element_get_static_pad(bin, "src");
    bool linked = false;
    if (branch->m_webrtcPad && source) {
        g_object_set(branch->m_webrtcPad, "msid", mediaStreamId.toUtf8().constData(), nullptr);
        linked = gst_pad_link(source, branch->m_webrtcPad) == GST_PAD_LINK_OK;
        // Reading the property yields a new reference, which the branch holds until its
        // destructor.
        g_object_get(branch->m_webrtcPad, "transceiver", &branch->m_transceiver, nullptr);
    }
    if (source)
        gst_object_unref(source);
    if (!linked || !branch->m_transceiver) {
        qWarning() << Q_FUNC_INFO << "Cannot add a transceiver for the stream" << mediaStreamId;
        return nullptr; // the destructor takes the pieces out again
    }
    g_object_set(branch->m_transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
    if (kind == Kind::Video)
        g_object_set(branch->m_transceiver, "do-nack", TRUE, nullptr);
    // A newly added bin does not follow the state its pipeline already has; without this it would
    // stay stopped in a running pipeline.
    gst_element_sync_state_with_parent(bin);
    return branch;
}

SendBranch::~SendBranch()
{
    if (m_transceiver) {
        // webrtcbin cannot stop a transceiver: it stops sending and is renegotiated as inactive.
        g_object_set(m_transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
        gst_object_unref(m_transceiver);
    }
    if (m_bin) {
        // Locked first, so that a state change of the pipeline cannot start the bin again during
        // the teardown. Going to NULL stops its streaming threads before the pads are unlinked.
        gst_element_set_locked_state(m_bin, TRUE);
        gst_element_set_state(m_bin, GST_STATE_NULL);
        if (m_webrtcPad) {
            GstPad* source = gst_element_get_static_pad(m_bin, "src");
            if (source) {
                gst_pad_unlink(source, m_webrtcPad);
                gst_object_unref(source);
            }
        }
        // Drops the pipeline's reference and may destroy the bin, so the unlinking through its
        // "src" pad has to come earlier.
        gst_bin_remove(GST_BIN(m_pipeline), m_bin);
    }
    if (m_webrtcPad) {
        // The release hands the pad back to webrtcbin; the unref then drops the reference that
        // came with the request.
        gst_element_release_request_pad(m_webrtcbin, m_webrtcPad);
        gst_object_unref(m_webrtcPad);
    }
    if (m_appsrc)
        gst_object_unref(m_appsrc);
    if (m_valve)
        gst_object_unref(m_valve);
}

bool SendBranch::hasFormat() const
{
    return m_webrtcPad && gst_pad_has_current_caps(m_webrtcPad);
}

void SendBranch::setEnabled(bool enabled)
{
    // The flag spares new frames the conversion and the push, while the valve stops what is
    // already waiting in the appsrc. It is atomic because media threads may read it during a
    // change.
    m_enabled = enabled;
    g_object_set(m_valve, "drop", enabled ? FALSE : TRUE, nullptr);
}

void SendBranch::OnFrame(const VideoFrame& frame)
{
    if (m_kind != Kind::Video || !frame.buffer || !m_enabled)
        return;
    const std::shared_ptr<I420BufferInterface> i420 = frame.buffer->ToI420();
    if (!i420)
        return;
    const int width = i420->width();
    const int height = i420->height();
    if (width <= 0 || height <= 0)
        return;
    // Called on the capturer's one thread: the size bookkeeping needs no lock.
    if (width != m_width || height != m_height) {
        m_width = width;
        m_height = height;
        // Set when the size changes, ahead of the first buffer of that size, so downstream
        // renegotiates in step with the pictures. A framerate of 0/1 means variable; the times
        // come from do-timestamp.
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width,
                                            "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 0, 1,
                                            nullptr);
        gst_app_src_set_caps(GST_APP_SRC(m_appsrc), caps);
        gst_caps_unref(caps);
    }
    // The push takes ownership of the buffer, so there is no unref here.
    gst_app_src_push_buffer(GST_APP_SRC(m_appsrc), wrapI420(i420));
}

GstBuffer* wrapI420(const std::shared_ptr<I420BufferInterface>& planes)
{
    // One memory per plane, as the planes need not share a block; each holds
    // the picture until the encoder lets go of it.
    GstBuffer* buffer = gst_buffer_new();
    const uint8_t* data[3] = {planes->DataY(), planes->DataU(), planes->DataV()};
    gint strides[GST_VIDEO_MAX_PLANES] = {planes->StrideY(), planes->StrideU(), planes->StrideV()};
    gsize offsets[GST_VIDEO_MAX_PLANES] = {};
    gsize offset = 0;
    for (int plane = 0; plane < 3; ++plane) {
        const int rowBytes = plane ? planes->ChromaWidth() : planes->width();
        const int rows = plane ? planes->ChromaHeight() : planes->height();
        // The last row counts without its padding, which the plane need not have. A 640x480 luma
        // plane with stride 704 gives 704 * 479 + 640 = 337856 bytes.
        const gsize size = gsize(strides[plane]) * gsize(rows - 1) + gsize(rowBytes);
        // Read-only, because other branches may be using the same pixels: an element that wants to
        // write has to make a copy. Each memory owns its own PlanesRef.
        gst_buffer_append_memory(buffer, gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY,
                                                                const_cast<uint8_t*>(data[plane]), size, 0, size,
                                                                new PlanesRef(planes), releasePlanes));
        // Offsets count through the memories as if they were joined. For 640x480 without padding
        // they are 0, 307200 and 384000.
        offsets[plane] = offset;
        offset += size;
    }
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_I420, guint(planes->width()),
                                   guint(planes->height()), 3, offsets, strides);
    return buffer;
}

void SendBranch::OnData(const QByteArray& pcm)
{
    if (m_kind != Kind::Audio || pcm.isEmpty() || !m_enabled)
        return;
    // Copied, as the buffer can outlive the caller's array. The bytes must match the caps set in
    // create(): 10 ms is 480 samples * 2 channels * 2 bytes = 1920.
    GstBuffer* buffer = gst_buffer_new_memdup(pcm.constData(), gsize(pcm.size()));
    gst_app_src_push_buffer(GST_APP_SRC(m_appsrc), buffer);
}

} // namespace qvrtc
