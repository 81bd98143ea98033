/*
 * Receives one video track: a GStreamer bin turns the RTP packets of a pad into encoded pictures,
 * a VideoDecoder decodes them, and the result goes to the track's sink. create chooses the
 * elements and the decoder from the pad's caps and links the bin into the pipeline. From then on
 * the appsink's callbacks drive decodeSample, the decoder answers through Decoded, and a failed
 * decode sends a key frame request back upstream. The stated caps and the time of the last request
 * are remembered between samples.
 */
#include "rtc/videoreceivebranch.h"

#include "rtc/colorspacemapping.h"

#include <QDebug>
#include <QElapsedTimer>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace qvrtc {

namespace {

// One encoding that can be received: the name is matched against the upper-cased name in the caps,
// and elements is the pipeline text placed between queue and appsink.
struct Encoding {
    const char* name;
    VideoCodecType type;
    const char* elements;
};

// Depayloaders ask for a key frame themselves on packet loss; H.264 leaves the
// parser as whole access units in byte-stream form, as the decoders take it.
const Encoding kEncodings[] = {
    {"H264", kVideoCodecH264,
     "rtph264depay request-keyframe=true wait-for-keyframe=true ! h264parse ! "
     "video/x-h264,stream-format=byte-stream,alignment=au"},
    {"VP8", kVideoCodecVP8, "rtpvp8depay request-keyframe=true wait-for-keyframe=true"},
    {"VP9", kVideoCodecVP9, "rtpvp9depay request-keyframe=true wait-for-keyframe=true"},
};

// Milliseconds since the first call in this process, on one clock shared by all branches, so only
// differences between values carry meaning.
qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

// Copies the H.264 parameters found in the caps as strings; absent ones are left out, so a format
// may consist of its name alone.
SdpVideoFormat formatOf(const GstStructure* caps, const QString& name)
{
    SdpVideoFormat format(name);
    for (const char* key : {"profile-level-id", "packetization-mode", "level-asymmetry-allowed"}) {
        if (const char* value = gst_structure_get_string(caps, key))
            format.parameters[QString::fromLatin1(key)] = QString::fromUtf8(value);
    }
    return format;
}

// The colours the sender states for its pictures: the depayloader puts what
// the colour-space header extension says into its caps.
std::optional<ColorSpace> colorSpaceOf(const GstCaps* caps)
{
    // Missing caps, a missing colorimetry field and unreadable text all end as "nothing stated"
    // rather than as a guessed colour space.
    const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const gchar* text = structure ? gst_structure_get_string(structure, "colorimetry") : nullptr;
    GstVideoColorimetry stated;
    if (!text || !gst_video_colorimetry_from_string(&stated, text))
        return std::nullopt;
    // Translates GStreamer's range into the FFmpeg constant. Colorimetry "bt709", for example,
    // yields AVCOL_RANGE_MPEG here and code 1 for primaries, transfer and matrix below.
    const int range = stated.range == GST_VIDEO_COLOR_RANGE_0_255 ? AVCOL_RANGE_JPEG
        : stated.range == GST_VIDEO_COLOR_RANGE_16_235            ? AVCOL_RANGE_MPEG
                                                                  : AVCOL_RANGE_UNSPECIFIED;
    return colorSpaceFromCodec(static_cast<int>(gst_video_color_primaries_to_iso(stated.primaries)),
                               static_cast<int>(gst_video_transfer_function_to_iso(stated.transfer)),
                               static_cast<int>(gst_video_color_matrix_to_iso(stated.matrix)), range);
}

} // namespace

// Returns null when the encoding is unknown or when the decoder, the bin or the link fails. The
// sink is not owned: it must be non-null and outlive the branch.
std::unique_ptr<VideoReceiveBranch> VideoReceiveBranch::create(GstElement* pipeline, GstPad* pad,
                                                               VideoDecoderFactory& factory,
                                                               VideoSinkInterface* sink)
{
    // A pad has no current caps before negotiation; the query then tells what it could carry. Both
    // calls return a reference, so one unref below serves either case.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    // Caps without an encoding name give an empty string, which matches no entry and ends in the
    // warning below.
    const QString name = QString::fromUtf8(gst_structure_get_string(structure, "encoding-name")).toUpper();
    const SdpVideoFormat format = formatOf(structure, name);
    // name and format hold copies of the text; structure belongs to the caps and must not be used
    // after this.
    gst_caps_unref(caps);

    const Encoding* encoding = nullptr;
    for (const Encoding& candidate : kEncodings) {
        if (name == QLatin1String(candidate.name))
            encoding = &candidate;
    }
    if (!encoding) {
        qWarning() << "No video decoder for encoding" << name;
        return nullptr;
    }
    factory.GetSupportedFormats();
    std::unique_ptr<VideoDecoder> decoder = factory.CreateVideoDecoder(format);
    VideoDecoder::Settings settings;
    settings.codecType = encoding->type;
    settings.maxRenderWidth = kMaxRenderWidth;
    settings.maxRenderHeight = kMaxRenderHeight;
    // Checked before the pipeline is touched, so a failure here leaves nothing to take out again.
    if (!decoder || !decoder->Configure(settings)) {
        qWarning() << "Cannot configure a video decoder for" << format.ToString();
        return nullptr;
    }

    // The queue gives depayloading and decoding a thread of their own, sync=false hands pictures
    // over as they arrive instead of by the clock, and max-buffers bounds what may pile up.
    const QString description = QStringLiteral("queue ! %1 ! appsink name=sink sync=false max-buffers=2")
                                    .arg(QLatin1String(encoding->elements));
    GError* error = nullptr;
    // TRUE exposes unlinked pads as ghost pads, so the queue's input becomes the bin's "sink" pad
    // that is fetched below.
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        qWarning() << "Cannot build the video branch:" << (error ? error->message : "");
        g_clear_error(&error);
        return nullptr;
    }
    // Takes over the floating reference for the branch; the pipeline adds its own, so the bin
    // outlives its removal in the destructor.
    gst_object_ref_sink(bin);
    std::unique_ptr<VideoReceiveBranch> branch(new VideoReceiveBranch(pipeline, bin, std::move(decoder), sink));
    gst_bin_add(GST_BIN(pipeline), bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    const GstPadLinkReturn linked = gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    if (linked != GST_PAD_LINK_OK) {
        qWarning() << "Cannot link the video branch:" << linked;
        return nullptr; // the destructor takes the bin out again
    }
    // A newly added bin does not follow a running pipeline by itself; without this no data would
    // flow.
    gst_element_sync_state_with_parent(bin);
    return branch;
}

VideoReceiveBranch::VideoReceiveBranch(GstElement* pipeline, GstElement* bin, std::unique_ptr<VideoDecoder> decoder,
                                       VideoSinkInterface* sink)
    : m_pipeline(pipeline)
    , m_bin(bin)
    , m_decoder(std::move(decoder))
    , m_sink(sink)
{
    // The decoder and the appsink both keep a bare pointer to this object, so it must stay at one
    // address until its destructor has stopped them.
    m_decoder->RegisterDecodeCompleteCallback(this);
    // Here "sink" is the appsink's element name, not the bin's pad. The lookup returns a
    // reference, dropped below.
    GstElement* appsink = gst_bin_get_by_name(GST_BIN(m_bin), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* s, gpointer self) {
        return static_cast<GstFlowReturn>(onNewSample(s, self));
    };
    callbacks.eos = [](GstAppSink* s, gpointer self) { onEos(s, self); };
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
    gst_object_unref(appsink);
}

VideoReceiveBranch::~VideoReceiveBranch()
{
    // Stopping joins the streaming thread; then nothing calls back any more.
    gst_element_set_locked_state(m_bin, TRUE);
    // The locked state keeps the pipeline from starting the bin again meanwhile. As this waits for
    // the streaming thread, the branch must not be destroyed from within a callback on that
    // thread.
    gst_element_set_state(m_bin, GST_STATE_NULL);
    if (GstPad* sinkPad = gst_element_get_static_pad(m_bin, "sink")) {
        if (GstPad* peer = gst_pad_get_peer(sinkPad)) {
            gst_pad_unlink(peer, sinkPad);
            gst_object_unref(peer);
        }
        gst_object_unref(sinkPad);
    }
    // After a failed link the bin is already in the pipeline, so this removal serves that case as
    // well.
    if (GST_OBJECT_PARENT(m_bin) == GST_OBJECT(m_pipeline))
        gst_bin_remove(GST_BIN(m_pipeline), m_bin);
    gst_object_unref(m_bin);
    gst_caps_replace(&m_statedCaps, nullptr);
    // Comes after the bin has stopped, so no Decode or Flush from the appsink can still be
    // running.
    m_decoder->Release();
}

// Reports OK even when decoding failed, since an error would halt the stream; recovery goes
// through the key frame request instead.
int VideoReceiveBranch::onNewSample(GstAppSink* appsink, void* self)
{
    static_cast<VideoReceiveBranch*>(self)->decodeSample(appsink);
    return GST_FLOW_OK;
}

// At the end of the stream, pictures the decoder still holds for reordering come out through
// Decoded.
void VideoReceiveBranch::onEos(GstAppSink*, void* self)
{
    static_cast<VideoReceiveBranch*>(self)->m_decoder->Flush();
}

void VideoReceiveBranch::decodeSample(GstAppSink* appsink)
{
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample)
        return;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    // The mapped bytes are valid only until the unmap below, so the decoder has to finish with
    // them inside Decode.
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        EncodedImage image;
        image.data = map.data;
        image.size = map.size;
        // The sender's media time in RTP ticks, as the jitter buffer restored it.
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        // Converts nanoseconds to the 90 kHz RTP clock: 2 s becomes 180000. The cast wraps at 32
        // bits, as RTP timestamps do, after about 13 hours.
        image.rtpTimestamp = GST_CLOCK_TIME_IS_VALID(pts)
            ? static_cast<uint32_t>(gst_util_uint64_scale(pts, 90000, GST_SECOND))
            : 0;
        image.colorSpace = statedColours(gst_sample_get_caps(sample));
        // GStreamer marks only dependent pictures, so a missing flag means a key frame.
        image.frameType = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT) ? VideoFrameType::kVideoFrameDelta
                                                                                     : VideoFrameType::kVideoFrameKey;
        const int32_t result = m_decoder->Decode(image, false, monotonicMs());
        gst_buffer_unmap(buffer, &map);
        if (result != WEBRTC_VIDEO_CODEC_OK)
            requestKeyFrame(appsink);
    }
    gst_sample_unref(sample);
}

std::optional<ColorSpace> VideoReceiveBranch::statedColours(GstCaps* caps)
{
    // The caps change only when the sender's statement does.
    if (caps != m_statedCaps) {
        // The replacement holds a reference to the caps, so their address cannot be reused by
        // others and comparing pointers stays reliable.
        gst_caps_replace(&m_statedCaps, caps);
        m_statedColours = colorSpaceOf(caps);
        if (m_statedColours)
            qInfo() << "The sender states its colours: matrix" << m_statedColours->matrix << "range"
                    << static_cast<int>(m_statedColours->range);
    }
    return m_statedColours;
}

void VideoReceiveBranch::requestKeyFrame(GstAppSink* appsink)
{
    // Limits the rate, as a broken stream can fail on every picture. A request within the interval
    // is dropped, not postponed; the next failure after it asks again.
    const qint64 now = monotonicMs();
    if (now - m_lastKeyFrameRequestMs < kKeyFrameRequestIntervalMs)
        return;
    m_lastKeyFrameRequestMs = now;
    ++m_keyFrameRequests;
    GstPad* pad = gst_element_get_static_pad(GST_ELEMENT(appsink), "sink");
    // Sent from the appsink's input pad, the event travels upstream through the bin. Pushing hands
    // over the event, so only the pad is released.
    gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(pad);
}

// Called by the decoder for each finished picture; the sink runs inside this call, so a slow one
// holds up the decoder.
int32_t VideoReceiveBranch::Decoded(VideoFrame& frame)
{
    m_sink->OnFrame(frame);
    return WEBRTC_VIDEO_CODEC_OK;
}

} // namespace qvrtc
