#pragma once

#include "rtc/capturertracksource.h"

namespace qvrtc {

// A camera stand-in for the engine: a live test pattern through the same capture module.
inline VideoSourceFactory testCameraFactory()
{
    return [](const VideoDevice&) -> std::shared_ptr<VideoTrackSource> {
        return CapturerTrackSource::Create(QStringLiteral("videotestsrc is-live=true pattern=smpte"));
    };
}

} // namespace qvrtc
