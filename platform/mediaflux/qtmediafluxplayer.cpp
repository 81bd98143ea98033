/*
 * Runs one GStreamer playbin per path and turns its pictures and messages into frames and Qt
 * signals. setPath() builds the pipeline and starts it towards PAUSED; the first ASYNC_DONE
 * message makes the player ready, and play() moves it on. Pictures go from the appsink callbacks
 * straight to setFrame() on a streaming thread, while bus messages are queued to the player's
 * thread, where handleMessage() changes the state. A generation number ties each queued message to
 * its pipeline, so that leftovers from a replaced one are ignored.
 */
#include "platform/mediaflux/qtmediafluxplayer.h"

#include "platform/mediaflux/mediaflux.h"

#include <QDebug>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace mediaflux {

namespace {

// Milliseconds between two timeChanged signals during playback.
constexpr int kPositionIntervalMs = 200;

ColorMatrix matrixOf(const GstVideoColorimetry& colorimetry)
{
    switch (colorimetry.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT709:
        return COLOR_MATRIX_BT709;
    case GST_VIDEO_COLOR_MATRIX_BT601:
    case GST_VIDEO_COLOR_MATRIX_FCC:
        return COLOR_MATRIX_BT601;
    default:
        return COLOR_MATRIX_UNSPECIFIED;
    }
}

ColorRange rangeOf(const GstVideoColorimetry& colorimetry)
{
    switch (colorimetry.range) {
    case GST_VIDEO_COLOR_RANGE_0_255:
        return COLOR_RANGE_FULL;
    case GST_VIDEO_COLOR_RANGE_16_235:
        return COLOR_RANGE_LIMITED;
    default:
        return COLOR_RANGE_UNSPECIFIED;
    }
}

// What the caps' colorimetry states, unknown parts left unknown. GstVideoInfo
// replaces a colorimetry with an unknown matrix (a full-range stream that
// names no matrix) by the default one, losing the range.
GstVideoColorimetry statedColorimetry(GstCaps* caps)
{
    GstVideoColorimetry stated = {};
    const GstStructure* structure = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const gchar* text = structure ? gst_structure_get_string(structure, "colorimetry") : nullptr;
    // A failed parse may leave some parts filled in, so the result is reset. Zeroed fields mean
    // unknown, which matrixOf() and rangeOf() turn into unspecified.
    if (!text || !gst_video_colorimetry_from_string(&stated, text))
        stated = {};
    return stated;
}

// Streaming thread: copies the picture into a frame of our own, with the
// colour matrix and range its caps state.
void deliverSample(QTMediafluxPlayer* player, GstSample* sample)
{
    // A pull gives null once the sink is at its end or shutting down.
    if (!sample)
        return;
    GstVideoInfo info;
    GstVideoFrame mapped;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        && gst_video_frame_map(&mapped, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // Stream time, the clock of duration, position and seeks; a file's edit
        // list can put buffer times ahead of it.
        int64_t pts = 0;
        if (GST_BUFFER_PTS_IS_VALID(buffer)) {
            // If a segment starts at 2 s with stream time 0, a buffer stamped 2.04 s has stream
            // time 0.04 s and gets a pts of 40000 microseconds. A time outside the segment has no
            // stream time and gives 0.
            const GstSegment* segment = gst_sample_get_segment(sample);
            const guint64 streamTime = segment && segment->format == GST_FORMAT_TIME
                ? gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
                : GST_BUFFER_PTS(buffer);
            pts = GST_CLOCK_TIME_IS_VALID(streamTime) ? static_cast<int64_t>(streamTime / 1000) : 0;
        }
        auto frame = std::make_shared<VideoDataFrame>(
            static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0)),
            static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 1)),
            static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 2)),
            GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0), GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 1),
            GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 2), GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
            COLOR_FORMAT_YUV420P, pts, true);
        const GstVideoColorimetry stated = statedColorimetry(gst_sample_get_caps(sample));
        frame->colorMatrix = matrixOf(stated);
        frame->colorRange = rangeOf(stated);
        // The plane pointers end with this unmap, so the frame must have its copy before it.
        gst_video_frame_unmap(&mapped);
        player->setFrame(frame);
    }
    gst_sample_unref(sample);
}

// Each call has to pull its sample: the sink holds two buffers and drops none, so samples left
// there would block the stream. A picture that cannot be mapped is skipped without stopping
// playback, since the result is OK either way.
GstFlowReturn onNewSample(GstAppSink* sink, gpointer user)
{
    deliverSample(static_cast<QTMediafluxPlayer*>(user), gst_app_sink_pull_sample(sink));
    return GST_FLOW_OK;
}

// The picture a paused pipeline shows, after opening or a seek.
GstFlowReturn onNewPreroll(GstAppSink* sink, gpointer user)
{
    deliverSample(static_cast<QTMediafluxPlayer*>(user), gst_app_sink_pull_preroll(sink));
    return GST_FLOW_OK;
}

// decodebin's GstAutoplugSelectResult, whose header is not installed.
enum AutoplugSelect { AutoplugTry = 0, AutoplugExpose = 1, AutoplugSkip = 2 };

// Streaming thread: adaptive demuxers fetch what their manifest names past the
// source set-up hook (and its rules), so they are never plugged.
int refuseAdaptiveDemuxers(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer)
{
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    // The class is a slash-separated text such as "Codec/Demuxer/Adaptive". Skipping makes
    // decodebin go on to its next candidate, and a factory without a class is tried as usual.
    if (!klass || !strstr(klass, "Adaptive"))
        return AutoplugTry;
    qWarning() << "QTMediafluxPlayer: adaptive stream refused:" << GST_OBJECT_NAME(factory);
    return AutoplugSkip;
}

// Every decoding bin the pipeline makes, nested ones included, before it picks
// any element.
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer)
{
    // The lookup finds the decoding bins by their signal instead of by type name; connecting to an
    // element without that signal would only log a warning.
    if (g_signal_lookup("autoplug-select", G_OBJECT_TYPE(element)))
        g_signal_connect(element, "autoplug-select", G_CALLBACK(refuseAdaptiveDemuxers), nullptr);
}

// What the log may show of a media address.
QString shownUri(const QUrl& url)
{
    if (url.isLocalFile())
        return QFileInfo(url.toLocalFile()).fileName();
    return url.scheme() + QLatin1String("://") + url.host();
}

// What the bus handler needs on foreign threads. The generation is a copy taken when the pipeline
// is made, because m_generation belongs to the player's thread.
struct BusContext {
    QTMediafluxPlayer* player;
    unsigned generation;
};

} // namespace

QTMediafluxPlayer::QTMediafluxPlayer(QObject* parent)
    : QTVideoSource(parent)
{
    initialize();
    m_positionTimer.setInterval(kPositionIntervalMs);
    connect(&m_positionTimer, &QTimer::timeout, this, &QTMediafluxPlayer::reportPosition);
}

QTMediafluxPlayer::~QTMediafluxPlayer()
{
    teardown();
}

// Does nothing to the pipeline if there is none, so it can be called repeatedly. It must not run
// on a streaming thread, which would then wait for itself. m_state is left to the caller.
void QTMediafluxPlayer::teardown()
{
    m_positionTimer.stop();
    if (!m_pipeline)
        return;
    // Going to NULL joins the streaming threads, so no callback runs afterwards.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // Removing the handler also deletes its BusContext.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
    // Messages already queued still carry the old number. If the old pipeline had 0, its late
    // error no longer matches 1 and is ignored, even when a new pipeline is running.
    ++m_generation;
}

// Replaces whatever was open. A pending play request survives this call, so it may be set before
// or after it.
void QTMediafluxPlayer::setPath(const QString& path)
{
    Q_ASSERT(thread() == QThread::currentThread());
    teardown();
    flush();
    m_prerolled = false;
    m_atEnd = false;
    if (m_durationUs != 0) {
        m_durationUs = 0;
        Q_EMIT durationChanged(0);
    }
    const QUrl asUrl(path);
    // A scheme of one letter is taken for a drive letter: "C:/a.mp4" parses with the scheme "c"
    // and becomes a file URL, as does a plain path, whose scheme is empty.
    const QString uri = asUrl.scheme().size() > 1 ? path : QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    m_uri = uri;
    m_path = path;
    m_shownUri = shownUri(QUrl(uri));
    qDebug() << Q_FUNC_INFO << m_shownUri;

    m_pipeline = gst_element_factory_make("playbin", nullptr);
    GstElement* videoSink = gst_element_factory_make("appsink", nullptr);
    if (!m_pipeline || !videoSink) {
        // Not yet given to a pipeline, the sink has to be released here.
        if (videoSink)
            gst_object_unref(videoSink);
        teardown();
        setState(PLAYER_ERROR);
        Q_EMIT playerError(QStringLiteral("GStreamer playbin or appsink is not available"), -1);
        return;
    }
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420");
    // I420 gives the three planes that deliverSample() reads. With sync on, samples arrive when
    // they are due, and with drop off a full queue holds the decoder back instead of losing
    // pictures.
    g_object_set(videoSink, "caps", caps, "sync", TRUE, "max-buffers", 2, "drop", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks = {};
    callbacks.new_sample = onNewSample;
    callbacks.new_preroll = onNewPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(videoSink), &callbacks, this, nullptr);
    // Volume and mute come from the fields, so values set before this path, or for an earlier one,
    // still apply.
    g_object_set(m_pipeline, "uri", uri.toUtf8().constData(), "video-sink", videoSink, "volume", m_volume, "mute",
                 m_muted ? TRUE : FALSE, nullptr);
    g_signal_connect(m_pipeline, "source-setup", G_CALLBACK(&QTMediafluxPlayer::onSourceSetup), this);
    g_signal_connect(m_pipeline, "deep-element-added", G_CALLBACK(onElementAdded), nullptr);

    GstBus* bus = gst_element_get_bus(m_pipeline);
    auto* context = new BusContext{this, m_generation};
    // Runs on whichever thread posts the message, and is in place before the pipeline starts so
    // that no message is missed.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer user) -> GstBusSyncReply {
            auto* ctx = static_cast<BusContext*>(user);
            switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_EOS:
            case GST_MESSAGE_ERROR:
            case GST_MESSAGE_ASYNC_DONE:
            case GST_MESSAGE_DURATION_CHANGED: {
                // Carried to the player's thread; dropped with the player if it is gone by then.
                std::shared_ptr<GstMessage> held(gst_message_ref(message), gst_message_unref);
                // Copied out because the context may be deleted with its pipeline before the
                // queued call runs.
                QTMediafluxPlayer* player = ctx->player;
                const unsigned generation = ctx->generation;
                QMetaObject::invokeMethod(
                    player,
                    [player, held, generation] {
                        if (generation == player->m_generation)
                            player->handleMessage(held.get());
                    },
                    Qt::QueuedConnection);
                break;
            }
            default:
                break;
            }
            // Nothing reads the bus queue, so messages left on it would pile up. Those passed on
            // are kept alive by their own reference.
            return GST_BUS_DROP;
        },
        context, [](gpointer user) { delete static_cast<BusContext*>(user); });
    gst_object_unref(bus);

    setState(PLAYER_OPENING);
    // Usually still in progress when this returns. A failure is only logged here; PLAYER_ERROR is
    // set when the pipeline's error message arrives.
    if (gst_element_set_state(m_pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        qWarning() << Q_FUNC_INFO << "cannot start" << m_shownUri;
}

void QTMediafluxPlayer::onSourceSetup(GstElement*, GstElement* source, gpointer player)
{
    static_cast<QTMediafluxPlayer*>(player)->setUpSource(source);
}

void QTMediafluxPlayer::setUpSource(GstElement*) {}

void QTMediafluxPlayer::handleMessage(GstMessage* message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const QString text = withoutAddress(QString::fromUtf8(error ? error->message : "unknown error"));
        const int code = error ? error->code : -1;
        // The details name addresses (the media's, a redirect's) in full, so they stay out.
        qWarning() << Q_FUNC_INFO << m_shownUri << text << "from" << GST_MESSAGE_SRC_NAME(message) << "code" << code;
        if (error)
            g_error_free(error);
        g_free(debug);
        // Done before the signals, so that a slot which calls setPath() at once keeps its new
        // pipeline.
        teardown();
        setState(PLAYER_ERROR);
        Q_EMIT playerError(text, code);
        break;
    }
    case GST_MESSAGE_EOS:
        m_positionTimer.stop();
        // The pipeline stays open, and this mark makes the next play() start over. The report
        // below gives the final position, as the timer has stopped.
        m_atEnd = true;
        reportPosition();
        setState(PLAYER_STOPPED);
        Q_EMIT endOfMedia();
        Q_EMIT playerStopped();
        break;
    // Also arrives after each flushing seek; m_prerolled keeps playerReady to once per path.
    case GST_MESSAGE_ASYNC_DONE:
        queryDuration();
        if (!m_prerolled) {
            m_prerolled = true;
            // play() or pause() may have been called while opening, and their state must not be
            // overwritten.
            if (m_state == PLAYER_OPENING)
                setState(PLAYER_READY);
            Q_EMIT playerReady();
            if (m_pendingPlay && m_state != PLAYER_PLAYING)
                play();
        }
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        queryDuration();
        break;
    default:
        break;
    }
}

QString QTMediafluxPlayer::withoutAddress(QString text) const
{
    const QUrl url(m_uri);
    // Longest first, so a path inside its own URI is not replaced alone.
    QStringList forms {m_uri, url.toString(), m_path, url.isLocalFile() ? url.toLocalFile() : QString()};
    std::sort(forms.begin(), forms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& form : forms) {
        // Replacing an empty text would insert the shown name between all characters.
        if (!form.isEmpty())
            text.replace(form, m_shownUri);
    }
    return text;
}

// When the length is unknown, as for a live stream, the query fails and the last value stays. The
// signal is sent only for a change in whole microseconds.
void QTMediafluxPlayer::queryDuration()
{
    gint64 ns = 0;
    if (!m_pipeline || !gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &ns) || ns < 0)
        return;
    const qlonglong us = ns / 1000;
    if (us != m_durationUs) {
        m_durationUs = us;
        Q_EMIT durationChanged(us);
    }
}

void QTMediafluxPlayer::reportPosition()
{
    Q_EMIT timeChanged(elapsedTime());
}

void QTMediafluxPlayer::play()
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_pendingPlay = false;
    if (!m_pipeline)
        return;
    // After the end or a stop, playback restarts from 0. The seek comes before PLAYING so that the
    // old position is not played first.
    if (m_atEnd || m_state == PLAYER_STOPPED) {
        m_atEnd = false;
        gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0);
    }
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        qWarning() << Q_FUNC_INFO << "the pipeline refused to play";
        return;
    }
    // Read before setState() overwrites it; playerStarted depends on it.
    const bool resuming = m_state == PLAYER_PAUSED;
    setState(PLAYER_PLAYING);
    m_positionTimer.start();
    if (!resuming)
        Q_EMIT playerStarted();
}

void QTMediafluxPlayer::pause()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    m_positionTimer.stop();
    setState(PLAYER_PAUSED);
}

// Keeps the pipeline paused instead of closing it, so play() can restart without opening the media
// again. playerStopped is sent on each call with a pipeline, even if the state was already
// PLAYER_STOPPED.
void QTMediafluxPlayer::stop()
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_pendingPlay = false;
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    m_positionTimer.stop();
    m_atEnd = true;
    flush();
    setState(PLAYER_STOPPED);
    Q_EMIT playerStopped();
}

void QTMediafluxPlayer::seek(qlonglong positionUs)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_pipeline || positionUs < 0)
        return;
    m_atEnd = false;
    // Flushing throws away queued data so the jump takes effect at once, and the accurate flag
    // aims for the exact time instead of a nearby key frame. Microseconds become nanoseconds:
    // 2500000 turns into 2500000000.
    if (!gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                 static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 static_cast<gint64>(positionUs) * 1000))
        qWarning() << Q_FUNC_INFO << "seek to" << positionUs << "us refused";
}

// Gives microseconds, and 0 while there is no pipeline or it cannot tell its position yet.
qlonglong QTMediafluxPlayer::elapsedTime() const
{
    gint64 ns = 0;
    if (!m_pipeline || !gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &ns) || ns < 0)
        return 0;
    return ns / 1000;
}

// Looked at only when a path first becomes ready. Set later than that, it starts nothing until the
// next path is ready; play() and stop() clear it.
void QTMediafluxPlayer::setPendingPlay(bool pending)
{
    m_pendingPlay = pending;
}

// Separate from the volume, so unmute() brings back the level set before.
void QTMediafluxPlayer::mute()
{
    m_muted = true;
    if (m_pipeline)
        g_object_set(m_pipeline, "mute", TRUE, nullptr);
}

void QTMediafluxPlayer::unmute()
{
    m_muted = false;
    if (m_pipeline)
        g_object_set(m_pipeline, "mute", FALSE, nullptr);
}

void QTMediafluxPlayer::setVolume(double volume)
{
    // Values outside the range are clamped: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    m_volume = qBound(0.0, volume, 1.0);
    if (m_pipeline)
        g_object_set(m_pipeline, "volume", m_volume, nullptr);
}

void QTMediafluxPlayer::setViewItem(QObject* item)
{
    if (item != getRenderItem())
        setRenderItem(item);
}

void QTMediafluxPlayer::setState(PlayerState state)
{
    if (state == m_state)
        return;
    // Stored before the signal, so slots that read playerState() see the new value.
    m_state = state;
    Q_EMIT stateChanged();
}

} // namespace mediaflux
