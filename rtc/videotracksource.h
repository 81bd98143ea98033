#pragma once

#include "rtc/trackconfig.h"
#include "rtc/videodevice.h"
#include "rtc/videoframe.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qvrtc {

// A video source that outgoing tracks are made from: one capturer, shared by
// every track of its device. Made and released on the engine's worker thread.
class VideoTrackSource
{
public:
    virtual ~VideoTrackSource() = default;
    // Restarts the capturer with another mode.
    virtual void restart(const CaptureCapability& capability) = 0;

    // The outgoing branches fed by this source, one per track of every call.
    void addSink(VideoSinkInterface* sink)
    {
        std::lock_guard<std::mutex> lock(m_sinksLock);
        if (std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
            m_sinks.push_back(sink);
    }
    // Once it returns, the sink receives no more frames.
    void removeSink(VideoSinkInterface* sink)
    {
        std::lock_guard<std::mutex> lock(m_sinksLock);
        m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), sink), m_sinks.end());
    }

protected:
    // The capturer hands each frame to every sink, on its own thread.
    void deliverFrame(const VideoFrame& frame)
    {
        std::lock_guard<std::mutex> lock(m_sinksLock);
        for (VideoSinkInterface* sink : m_sinks)
            sink->OnFrame(frame);
    }

private:
    std::mutex m_sinksLock;
    std::vector<VideoSinkInterface*> m_sinks;
};

// Makes the source of one capture kind for a device; null on failure.
using VideoSourceFactory = std::function<std::shared_ptr<VideoTrackSource>(const VideoDevice& device)>;

// An outgoing track: its kind, its id (the track config's uuid) and, for
// video, the shared source it is fed from.
struct MediaTrack
{
    TrackType type = TrackType::None;
    QString id;
    std::shared_ptr<VideoTrackSource> source;
};

} // namespace qvrtc
