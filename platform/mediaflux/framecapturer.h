#pragma once

#include "platform/mediaflux/videoframe.h"

namespace mediaflux {

// A hook that a video source hands each frame it receives, on the delivering
// thread, together with the sender's orientation.
class FrameCapturer {
public:
    virtual ~FrameCapturer();
    virtual void onDecodedFrame(const std::shared_ptr<VideoDataFrame>& frame, int orientation) = 0;
};

} // namespace mediaflux
