/*
 * Links two webrtcbins inside one process so that a test gets a negotiated data channel without
 * any signalling server. The constructor does the whole exchange in order: channel, offer, answer,
 * each step blocking on its promise, while ICE candidates cross through signal handlers. When it
 * returns, both descriptions have been handed over, but the channel may still be connecting, so a
 * test has to wait until remote is set and the ready state is open.
 */
#pragma once

#include "interopanswerer.h"
#include "rtc/rtcpipeline.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>

// Shared by the data-channel tests.
namespace webrtcbinpair {

// Consumes the caller's promise reference. The structure getter copies the boxed description, so
// it outlives the promise and the caller must free it; it stays null when the reply lacks the
// field.
inline GstWebRTCSessionDescription* awaitDescription(GstPromise* promise, const char* field)
{
    gst_promise_wait(promise);
    GstWebRTCSessionDescription* description = nullptr;
    if (const GstStructure* reply = gst_promise_get_reply(promise))
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    gst_promise_unref(promise);
    return description;
}

// Blocks until the bin has answered, so the next negotiation step cannot overtake this one. The
// description remains the caller's, which lets one offer be given to both bins before it is freed.
inline void setDescription(GstElement* bin, const char* signal, GstWebRTCSessionDescription* description)
{
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(bin, signal, description, promise);
    gst_promise_wait(promise);
    gst_promise_unref(promise);
}

// Two webrtcbins in one pipeline, connected over loopback, with one data
// channel opened by the first.
class WebrtcbinPair
{
public:
    WebrtcbinPair()
    {
        pipeline = gst_pipeline_new(nullptr);
        offerer = gst_element_factory_make("webrtcbin", "offerer");
        answerer = gst_element_factory_make("webrtcbin", "answerer");
        // The pipeline takes over the floating references of both bins, so the destructor releases
        // only the pipeline.
        gst_bin_add_many(GST_BIN(pipeline), offerer, answerer, nullptr);
        for (GstElement* bin : {offerer, answerer}) {
            g_object_set(bin, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
            InteropAnswerer::addLoopbackAddress(bin);
        }
        // Connected before any description is set, because gathering starts with the local
        // description and a candidate signalled without a handler would be lost.
        g_signal_connect(offerer, "on-ice-candidate", G_CALLBACK(&WebrtcbinPair::forward), answerer);
        g_signal_connect(answerer, "on-ice-candidate", G_CALLBACK(&WebrtcbinPair::forward), offerer);
        g_signal_connect(answerer, "on-data-channel", G_CALLBACK(&WebrtcbinPair::onRemoteChannel), this);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        // Must precede create-offer: with no media in the pipeline, this channel is what gives the
        // offer a section to negotiate.
        g_signal_emit_by_name(offerer, "create-data-channel", "dataChannel", nullptr, &local);

        GstPromise* promise = gst_promise_new();
        g_signal_emit_by_name(offerer, "create-offer", nullptr, promise);
        GstWebRTCSessionDescription* offer = awaitDescription(promise, "offer");
        setDescription(offerer, "set-local-description", offer);
        setDescription(answerer, "set-remote-description", offer);
        gst_webrtc_session_description_free(offer);
        promise = gst_promise_new();
        g_signal_emit_by_name(answerer, "create-answer", nullptr, promise);
        GstWebRTCSessionDescription* answer = awaitDescription(promise, "answer");
        setDescription(answerer, "set-local-description", answer);
        setDescription(offerer, "set-remote-description", answer);
        gst_webrtc_session_description_free(answer);
    }

    ~WebrtcbinPair()
    {
        qvrtc::RtcPipeline::stop(pipeline);
        if (remote.load())
            g_object_unref(remote.load());
        if (local)
            g_object_unref(local);
        gst_object_unref(pipeline);
    }

    static void forward(GstElement*, guint mline, gchar* candidate, gpointer other)
    {
        g_signal_emit_by_name(GST_ELEMENT(other), "add-ice-candidate", mline, candidate);
    }

    static void onRemoteChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer self)
    {
        GstWebRTCDataChannel* none = nullptr;
        // The signal only lends the channel for the duration of the call, so a reference is taken
        // here and dropped in the destructor.
        static_cast<WebrtcbinPair*>(self)->remote.compare_exchange_strong(
            none, GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
    }

    int readyState(GstWebRTCDataChannel* channel) const
    {
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(channel, "ready-state", &state, nullptr);
        return int(state);
    }

    GstElement* pipeline = nullptr;
    GstElement* offerer = nullptr;
    GstElement* answerer = nullptr;
    GstWebRTCDataChannel* local = nullptr;
    std::atomic<GstWebRTCDataChannel*> remote {nullptr};
};

} // namespace webrtcbinpair

using webrtcbinpair::WebrtcbinPair;
