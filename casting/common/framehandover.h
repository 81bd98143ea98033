#pragma once

#include "platform/mediaflux/videoframe.h"

#include <functional>
#include <memory>
#include <mutex>

namespace casting {

// Hands decoded pictures to a client's video source on the decoder's thread:
// the source keeps the newest picture and wakes the view itself, so no second
// thread is woken per picture. The target lives under the same lock as the
// delivery, so once setTarget or close returns no picture reaches the old one.
// Held through a shared pointer: a decoder's connection may outlive the client.
class FrameHandOver {
public:
    using Target = std::function<void(const std::shared_ptr<mediaflux::VideoDataFrame>&)>;

    // Any thread: hands the picture to the target, if there is one.
    void deliver(const std::shared_ptr<mediaflux::VideoDataFrame>& frame);
    void setTarget(Target target);
    // The client is going: nothing is delivered any more.
    void close();

private:
    std::mutex m_mutex;
    Target m_target;
};

} // namespace casting
