/*
 * Sets up the memory behind picture buffers. I420Buffer owns one block with its Y, U and V planes
 * back to back, while the other two only point at planes that a shared handle keeps alive.
 */
#include "rtc/videoframe.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qvrtc {

namespace {
constexpr size_t kAlignment = 64;
// Decoders may read a little past the last plane (motion vectors at the edge).
constexpr size_t kTailPadding = 64;
}

I420Buffer::I420Buffer(int width, int height, int strideY, int strideUV)
    : m_width(width)
    , m_height(height)
    , m_strideY(strideY)
    , m_strideUV(strideUV)
{
    // aligned_alloc wants a size that is a multiple of the alignment. For 640x480 with strides 640
    // and 320 the planes take 460800 bytes, and padding plus rounding makes 460864.
    const size_t size = (totalSize() + kTailPadding + kAlignment - 1) / kAlignment * kAlignment;
    m_data = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, size));
    if (!m_data)
        throw std::bad_alloc();
    std::memset(m_data, 0, size);
}

I420Buffer::~I420Buffer()
{
    std::free(m_data);
}

// The plane pointers are stored as they are, so keepAlive must cover all three planes.
WrappedI420Buffer::WrappedI420Buffer(int width, int height, const uint8_t* y, int strideY, const uint8_t* u,
                                     int strideU, const uint8_t* v, int strideV, std::shared_ptr<void> keepAlive)
    : m_width(width)
    , m_height(height)
    , m_y(y)
    , m_strideY(strideY)
    , m_u(u)
    , m_strideU(strideU)
    , m_v(v)
    , m_strideV(strideV)
    , m_keepAlive(std::move(keepAlive))
{
}

NV12Buffer::NV12Buffer(int width, int height, uint8_t* y, int strideY, uint8_t* uv, int strideUV,
                       std::shared_ptr<void> keepAlive)
    : m_width(width)
    , m_height(height)
    , m_y(y)
    , m_strideY(strideY)
    , m_uv(uv)
    , m_strideUV(strideUV)
    , m_keepAlive(std::move(keepAlive))
{
}

} // namespace qvrtc
