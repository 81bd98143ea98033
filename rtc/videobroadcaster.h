#pragma once

#include "rtc/videoframe.h"

#include <mutex>
#include <vector>

namespace qvrtc {

// Hands every frame it is given to each of its sinks, on the delivering
// thread. Sinks may come and go while frames flow.
class VideoBroadcaster : public VideoSinkInterface
{
public:
    void addSink(VideoSinkInterface* sink);
    // Once it returns, the sink receives no more frames.
    void removeSink(VideoSinkInterface* sink);

    void OnFrame(const VideoFrame& frame) override;

private:
    std::mutex m_sinksLock;
    std::vector<VideoSinkInterface*> m_sinks;
};

} // namespace qvrtc
