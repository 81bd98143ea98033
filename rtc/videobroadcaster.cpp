/*
 * Passes each frame to a list of unowned sinks, in the order they were added, with one mutex
 * guarding both the list and the delivery.
 */
#include "rtc/videobroadcaster.h"

#include <algorithm>

namespace qvrtc {

void VideoBroadcaster::addSink(VideoSinkInterface* sink)
{
    std::lock_guard<std::mutex> lock(m_sinksLock);
    if (std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
        m_sinks.push_back(sink);
}

void VideoBroadcaster::removeSink(VideoSinkInterface* sink)
{
    std::lock_guard<std::mutex> lock(m_sinksLock);
    m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), sink), m_sinks.end());
}

void VideoBroadcaster::OnFrame(const VideoFrame& frame)
{
    // Holding the lock during delivery makes removeSink wait for a frame in progress. The mutex is
    // not recursive, so a sink must not call addSink or removeSink from its OnFrame.
    std::lock_guard<std::mutex> lock(m_sinksLock);
    for (VideoSinkInterface* sink : m_sinks)
        sink->OnFrame(frame);
}

} // namespace qvrtc
