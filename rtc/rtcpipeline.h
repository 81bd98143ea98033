#pragma once

#include "rtc/iceservers.h"
#include "rtc/proxyconfig.h"

#include <memory>
#include <vector>

typedef struct _GstElement GstElement;

namespace qvrtc {

// The settings a peer connection is made with.
struct RtcConfiguration
{
    std::vector<IceServer> iceServers;
    // Only relayed candidates (TURN) are used.
    bool relayOnly = false;
};

// One peer connection's media pipeline: a GstPipeline holding one webrtcbin
// (max-bundle) with the ICE servers and the proxy applied. Owns both elements;
// the pipeline is stopped when the last owner lets go.
class RtcPipeline
{
public:
    // Null when the elements cannot be made; reasons are logged.
    static std::shared_ptr<RtcPipeline> create(const RtcConfiguration& configuration, const ProxyConfig& proxy);
    ~RtcPipeline();

    RtcPipeline(const RtcPipeline&) = delete;
    RtcPipeline& operator=(const RtcPipeline&) = delete;

    GstElement* pipeline() const { return m_pipeline; }
    GstElement* webrtcbin() const { return m_webrtcbin; }

    // Stops the pipeline: SCTP input is cut first, so a peer still sending
    // on a data channel cannot race the decoder's teardown.
    static void stop(GstElement* pipeline);

private:
    RtcPipeline(GstElement* pipeline, GstElement* webrtcbin);

    GstElement* m_pipeline;
    GstElement* m_webrtcbin; // owned by m_pipeline
};

} // namespace qvrtc
