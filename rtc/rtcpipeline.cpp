/*
 * Builds and tears down the GStreamer pipeline around one webrtcbin. create makes the elements,
 * wraps them in an owner at once and then applies the latency, the relay policy, the ICE servers
 * and the proxy as properties. The pipeline is not started here. Teardown goes through stop, which
 * silences the SCTP decoders before the state change, and the destructor then gives up the
 * reference.
 */
#include "rtc/rtcpipeline.h"

#include "rtc/logredaction.h"
#include "rtc/webrtcbinicesettings.h"

#include <QDebug>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

namespace qvrtc {

namespace {

// Typed guint because g_object_set reads its arguments by the property's type, without conversion.
// A larger value absorbs more network jitter but delays playback by as much.
constexpr guint kJitterLatencyMs = 100;

void hideCredentials(const RtcConfiguration& configuration, const ProxyConfig& proxy)
{
    for (const IceServer& server : configuration.iceServers) {
        LogRedaction::addSecret(QString::fromStdString(server.username));
        LogRedaction::addSecret(QString::fromStdString(server.password));
    }
    LogRedaction::addSecret(proxy.username());
    LogRedaction::addSecret(proxy.password());
}

// Upstream still sees a successful push, so the sending side raises no error while the pipeline
// goes down.
GstPadProbeReturn dropData(GstPad*, GstPadProbeInfo*, gpointer)
{
    return GST_PAD_PROBE_DROP;
}

// sctpdec makes a source pad for each stream a packet arrives on; once its
// pads are removed on the way down, a late packet aborts the process. Input
// is dropped and the packet in flight, if any, waited for.
void cutSctpInput(GstElement* pipeline)
{
    // Recursive, because the decoders sit in bins nested inside webrtcbin.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
            GstElement* element = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            if (factory && g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "sctpdec") == 0) {
                if (GstPad* sink = gst_element_get_static_pad(element, "sink")) {
                    // Only buffers and buffer lists are dropped; events still pass. The probe is
                    // not removed again, so a pipeline cut this way receives no more SCTP data.
                    gst_pad_add_probe(sink, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                                      dropData, nullptr, nullptr);
                    // A packet is handled under the pad's stream lock, so taking it waits for the
                    // one in flight. The probe must be in place first, or another packet could
                    // slip in after the unlock.
                    GST_PAD_STREAM_LOCK(sink);
                    GST_PAD_STREAM_UNLOCK(sink);
                    gst_object_unref(sink);
                }
            }
            // Drops the iterator's reference to the element, so it must come after the last use of
            // element.
            g_value_reset(&item);
            break;
        }
        // The bin's children changed during the walk, which starts again; an element met twice
        // gets a second probe with the same effect.
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it);
            break;
        // The end and an error both finish the walk; the flag is needed because break leaves only
        // the switch.
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

} // namespace

void RtcPipeline::stop(GstElement* pipeline)
{
    cutSctpInput(pipeline);
    gst_element_set_state(pipeline, GST_STATE_NULL);
}

// Takes over the caller's reference to the pipeline, which the destructor releases.
RtcPipeline::RtcPipeline(GstElement* pipeline, GstElement* webrtcbin)
    : m_pipeline(pipeline)
    , m_webrtcbin(webrtcbin)
{
}

RtcPipeline::~RtcPipeline()
{
    // An element must be in the NULL state before its last reference goes.
    stop(m_pipeline);
    gst_object_unref(m_pipeline);
}

std::shared_ptr<RtcPipeline> RtcPipeline::create(const RtcConfiguration& configuration, const ProxyConfig& proxy)
{
    GstElement* webrtcbin = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtcbin) {
        qWarning() << Q_FUNC_INFO << "webrtcbin cannot be made";
        return nullptr;
    }
    GstElement* pipeline = gst_pipeline_new(nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtcbin);
    // From here on the owner cleans up both elements, whichever way the function is left.
    std::shared_ptr<RtcPipeline> out(new RtcPipeline(pipeline, webrtcbin));

    // Done before anything about the settings is logged, as TURN addresses can carry the
    // credentials.
    hideCredentials(configuration, proxy);
    g_object_set(webrtcbin, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", kJitterLatencyMs,
                 "ice-transport-policy",
                 configuration.relayOnly ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
                 nullptr);

    const WebrtcbinIceSettings settings = WebrtcbinIceSettings::from(configuration.iceServers, proxy);
    for (const QString& note : settings.notes)
        qWarning().noquote() << Q_FUNC_INFO << note;
    if (!settings.stunServer.isEmpty())
        g_object_set(webrtcbin, "stun-server", settings.stunServer.toUtf8().constData(), nullptr);
    for (const QString& turn : settings.turnServers) {
        // Starts as FALSE, so a signal that sets no result counts as a refusal. A refused server
        // is logged and the others are still tried.
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtcbin, "add-turn-server", turn.toUtf8().constData(), &added);
        if (!added)
            qWarning().noquote() << Q_FUNC_INFO << "TURN server refused:" << LogRedaction::redact(turn);
    }
    if (!settings.httpProxy.isEmpty())
        g_object_set(webrtcbin, "http-proxy", settings.httpProxy.toUtf8().constData(), nullptr);
    qDebug().noquote() << Q_FUNC_INFO << "ICE servers: STUN" << (settings.stunServer.isEmpty() ? "none" : "1")
                       << ", TURN" << settings.turnServers.size() << ", HTTP proxy"
                       << (settings.httpProxy.isEmpty() ? "none" : "set");
    return out;
}

} // namespace qvrtc
