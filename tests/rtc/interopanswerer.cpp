#include "interopanswerer.h"

#include <QMetaObject>
#include <QRegularExpression>

#include <gst/app/gstappsink.h>
#include <gst/sdp/sdp.h>
#include <nice/agent.h>

namespace {

// Waits for a promise outside any webrtcbin signal handler; returns its reply or null.
const GstStructure* await(GstPromise* promise, QString* error)
{
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        *error = QStringLiteral("promise not replied");
        return nullptr;
    }
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* failure = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &failure, nullptr);
        *error = QString::fromUtf8(failure ? failure->message : "unknown error");
        g_clear_error(&failure);
        return nullptr;
    }
    return reply;
}

struct SinkCounter
{
    InteropAnswerer* answerer;
    QString encoding;
};

} // namespace

InteropAnswerer::InteropAnswerer(GstElement* pipeline, GstElement* webrtcbin, Munger munger)
    : m_pipeline(pipeline)
    , m_webrtcbin(webrtcbin)
    , m_munger(std::move(munger))
{
    m_handlers << g_signal_connect(webrtcbin, "on-ice-candidate", G_CALLBACK(&InteropAnswerer::onIceCandidate), this)
               << g_signal_connect(webrtcbin, "pad-added", G_CALLBACK(&InteropAnswerer::onPadAdded), this)
               << g_signal_connect(webrtcbin, "on-data-channel", G_CALLBACK(&InteropAnswerer::onDataChannel), this);
    for (const char* property : {"notify::connection-state", "notify::ice-connection-state", "notify::signaling-state"})
        m_handlers << g_signal_connect(webrtcbin, property, G_CALLBACK(&InteropAnswerer::onStateNotify), this);
    addLoopbackAddress(webrtcbin);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
}

InteropAnswerer::~InteropAnswerer()
{
    for (gulong handler : qAsConst(m_handlers))
        g_signal_handler_disconnect(m_webrtcbin, handler);
    QMutexLocker locker(&m_lock);
    if (m_channel) {
        g_signal_handlers_disconnect_by_data(m_channel, this);
        g_object_unref(m_channel);
    }
}

void InteropAnswerer::addLoopbackAddress(GstElement* webrtcbin)
{
    GObject* ice = nullptr;
    g_object_get(webrtcbin, "ice-agent", &ice, nullptr);
    NiceAgent* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    NiceAddress loopback;
    nice_address_init(&loopback);
    nice_address_set_from_string(&loopback, "127.0.0.1");
    nice_agent_add_local_address(agent, &loopback);
    g_object_unref(agent);
    g_object_unref(ice);
}

void InteropAnswerer::recordError(const QString& text)
{
    m_errors << text;
}

QString InteropAnswerer::putFirst(const QString& sdp, const QString& encoding)
{
    const QStringList lines = sdp.split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    QStringList wanted;
    const QRegularExpression rtpmap("^a=rtpmap:(\\d+) ([^/]+)/");
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = rtpmap.match(line);
        if (match.hasMatch() && match.captured(2).compare(encoding, Qt::CaseInsensitive) == 0)
            wanted << match.captured(1);
    }
    QStringList out;
    for (const QString& line : lines) {
        if (!line.startsWith("m=video")) {
            out << line;
            continue;
        }
        QStringList parts = line.split(' ');
        QStringList formats = parts.mid(3);
        QStringList first;
        for (const QString& pt : qAsConst(wanted)) {
            if (formats.removeAll(pt))
                first << pt;
        }
        out << (parts.mid(0, 3) + first + formats).join(' ');
    }
    return out.join("\r\n") + "\r\n";
}

void InteropAnswerer::setRemoteOffer(const QString& remote)
{
    const QString sdp = m_preferredVideo.isEmpty() ? remote : putFirst(remote, m_preferredVideo);
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message);
    GstWebRTCSessionDescription* offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
    QString error;
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(m_webrtcbin, "set-remote-description", offer, promise);
    await(promise, &error);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(offer);
    if (!error.isEmpty()) {
        recordError("set-remote-description: " + error);
        return;
    }

    promise = gst_promise_new();
    g_signal_emit_by_name(m_webrtcbin, "create-answer", nullptr, promise);
    const GstStructure* reply = await(promise, &error);
    GstWebRTCSessionDescription* answer = nullptr;
    if (reply)
        gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
    gst_promise_unref(promise);
    if (!answer) {
        recordError("create-answer: " + error);
        return;
    }
    gchar* text = gst_sdp_message_as_text(answer->sdp);
    QString answerSdp = QString::fromUtf8(text);
    g_free(text);
    gst_webrtc_session_description_free(answer);

    if (m_munger)
        answerSdp = m_munger(answerSdp);
    GstSDPMessage* local = nullptr;
    gst_sdp_message_new_from_text(answerSdp.toUtf8().constData(), &local);
    answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, local);
    promise = gst_promise_new();
    g_signal_emit_by_name(m_webrtcbin, "set-local-description", answer, promise);
    await(promise, &error);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(answer);
    if (!error.isEmpty()) {
        recordError("set-local-description: " + error);
        return;
    }
    m_localSdp = answerSdp;
    m_answers << answerSdp;
    Q_EMIT answerReady(answerSdp);
}

void InteropAnswerer::addRemoteCandidate(int mlineIndex, const QString& candidate)
{
    if (candidate.isEmpty())
        return;
    g_signal_emit_by_name(m_webrtcbin, "add-ice-candidate", guint(mlineIndex), candidate.toUtf8().constData());
}

bool InteropAnswerer::sendString(const QString& text)
{
    GstWebRTCDataChannel* channel = nullptr;
    {
        QMutexLocker locker(&m_lock);
        if (m_channel)
            channel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(m_channel));
    }
    if (!channel)
        return false;
    GError* error = nullptr;
    const bool sent = gst_webrtc_data_channel_send_string_full(channel, text.toUtf8().constData(), &error);
    if (error)
        recordError("send: " + QString::fromUtf8(error->message));
    g_clear_error(&error);
    g_object_unref(channel);
    return sent;
}

int InteropAnswerer::frames(const QString& encoding) const
{
    QMutexLocker locker(&m_lock);
    return m_frames.value(encoding);
}

QStringList InteropAnswerer::messages() const
{
    QMutexLocker locker(&m_lock);
    return m_messages;
}

QStringList InteropAnswerer::states() const
{
    QMutexLocker locker(&m_lock);
    return m_states;
}

bool InteropAnswerer::hasChannel() const
{
    QMutexLocker locker(&m_lock);
    return m_channel != nullptr;
}

QString InteropAnswerer::midOf(int mlineIndex) const
{
    int index = -1;
    for (const QString& line : m_localSdp.split(QRegularExpression("\r?\n"))) {
        if (line.startsWith("m="))
            ++index;
        else if (index == mlineIndex && line.startsWith("a=mid:"))
            return line.mid(6).trimmed();
    }
    return {};
}

void InteropAnswerer::onIceCandidate(GstElement*, unsigned mline, char* candidate, gpointer self)
{
    auto* answerer = static_cast<InteropAnswerer*>(self);
    const QString text = QString::fromUtf8(candidate);
    QMetaObject::invokeMethod(
        answerer,
        [answerer, mline, text] { Q_EMIT answerer->candidateReady(int(mline), answerer->midOf(int(mline)), text); },
        Qt::QueuedConnection);
}

void InteropAnswerer::onStateNotify(GObject* object, GParamSpec* spec, gpointer self)
{
    auto* answerer = static_cast<InteropAnswerer*>(self);
    int value = 0;
    g_object_get(object, spec->name, &value, nullptr);
    QMutexLocker locker(&answerer->m_lock);
    answerer->m_states << QString::fromLatin1(spec->name) + ' ' + QString::number(value);
}

void InteropAnswerer::onPadAdded(GstElement*, GstPad* pad, gpointer self)
{
    auto* answerer = static_cast<InteropAnswerer*>(self);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const QString encoding
        = QString::fromUtf8(gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name")).toUpper();
    gst_caps_unref(caps);

    if (encoding == "OPUS" && answerer->m_audioPadHandler && answerer->m_audioPadHandler(pad)) {
        QMutexLocker locker(&answerer->m_lock);
        answerer->m_states << QStringLiteral("pad OPUS handed over");
        return;
    }
    if (encoding != "OPUS" && answerer->m_videoPadHandler && answerer->m_videoPadHandler(pad, encoding)) {
        QMutexLocker locker(&answerer->m_lock);
        answerer->m_states << QStringLiteral("pad %1 handed over").arg(encoding);
        return;
    }
    QString description = "queue ! ";
    if (encoding == "H264")
        description += "rtph264depay ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! ";
    else if (encoding == "VP8")
        description += "rtpvp8depay ! ";
    else if (encoding == "OPUS")
        description += "rtpopusdepay ! ";
    description += "appsink name=sink sync=false max-buffers=4 drop=true";
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        QMutexLocker locker(&answerer->m_lock);
        answerer->m_states << "bin-error " + QString::fromUtf8(error->message);
        g_clear_error(&error);
        return;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
        auto* counter = static_cast<SinkCounter*>(data);
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        if (sample)
            gst_sample_unref(sample);
        QMutexLocker locker(&counter->answerer->m_lock);
        ++counter->answerer->m_frames[counter->encoding];
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new SinkCounter {answerer, encoding},
                               [](gpointer data) { delete static_cast<SinkCounter*>(data); });
    gst_object_unref(sink);
    gst_bin_add(GST_BIN(answerer->m_pipeline), bin);
    gst_element_sync_state_with_parent(bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    const GstPadLinkReturn linked = gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    QMutexLocker locker(&answerer->m_lock);
    answerer->m_states << QStringLiteral("pad %1 linked %2").arg(encoding).arg(int(linked));
}

void InteropAnswerer::onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer self)
{
    auto* answerer = static_cast<InteropAnswerer*>(self);
    auto onString = +[](GstWebRTCDataChannel*, char* text, gpointer data) {
        auto* owner = static_cast<InteropAnswerer*>(data);
        QMutexLocker locker(&owner->m_lock);
        owner->m_messages << QString::fromUtf8(text);
    };
    auto onData = +[](GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
        auto* owner = static_cast<InteropAnswerer*>(data);
        gsize size = 0;
        const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        QMutexLocker locker(&owner->m_lock);
        owner->m_messages << QString::fromUtf8(raw, int(size));
    };
    g_signal_connect(channel, "on-message-string", G_CALLBACK(onString), answerer);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(onData), answerer);
    QMutexLocker locker(&answerer->m_lock);
    if (!answerer->m_channel)
        answerer->m_channel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel));
}
