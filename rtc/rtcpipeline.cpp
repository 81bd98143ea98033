#include "rtc/rtcpipeline.h"

#include "rtc/logredaction.h"
#include "rtc/webrtcbinicesettings.h"

#include <QDebug>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

namespace qvrtc {

namespace {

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

} // namespace

RtcPipeline::RtcPipeline(GstElement* pipeline, GstElement* webrtcbin)
    : m_pipeline(pipeline)
    , m_webrtcbin(webrtcbin)
{
}

RtcPipeline::~RtcPipeline()
{
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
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
    std::shared_ptr<RtcPipeline> out(new RtcPipeline(pipeline, webrtcbin));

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
