/*
 * Runs the target under the mutex that guards its replacement, so setTarget waits out a running
 * delivery; a target must not call back in here.
 */
#include "casting/common/framehandover.h"

namespace casting {

void FrameHandOver::deliver(const std::shared_ptr<mediaflux::VideoDataFrame>& frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (frame && m_target)
        m_target(frame);
}

void FrameHandOver::setTarget(Target target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_target = std::move(target);
}

void FrameHandOver::close()
{
    setTarget(nullptr);
}

} // namespace casting
