#pragma once

#include "rtc/trackconfig.h"
#include "rtc/videobroadcaster.h"
#include "rtc/videodevice.h"
#include "rtc/videoframe.h"

#include <QString>

#include <functional>
#include <memory>

namespace qvrtc {

// A video source that outgoing tracks are made from: one capturer, shared by
// every track of its device. Made and released on the engine's worker thread
// (the camera's on the camera thread).
class VideoTrackSource
{
public:
    virtual ~VideoTrackSource() = default;
    // Restarts the capturer with another mode.
    virtual void restart(const CaptureCapability& capability) = 0;

    // The outgoing branches fed by this source, one per track of every call.
    virtual void addSink(VideoSinkInterface* sink) { m_sinks.addSink(sink); }
    // Once it returns, the sink receives no more frames.
    void removeSink(VideoSinkInterface* sink) { m_sinks.removeSink(sink); }

protected:
    // The capturer hands each frame to every sink, on its own thread.
    void deliverFrame(const VideoFrame& frame) { m_sinks.OnFrame(frame); }

private:
    VideoBroadcaster m_sinks;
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
