/*
 * Wraps a mediaflux frame as a video buffer, noting its size once at construction; a null frame
 * gives 0x0.
 */
#include "rtc/videobuffermediaflux.h"

namespace qvrtc {

// m_frame is declared first, so the sizes read the filled member rather than the moved-from
// parameter.
VideoBufferMediaflux::VideoBufferMediaflux(std::shared_ptr<mediaflux::VideoDataFrame> frame)
    : m_frame(std::move(frame))
    , m_width(m_frame ? m_frame->width : 0)
    , m_height(m_frame ? m_frame->height : 0)
{
}

} // namespace qvrtc
