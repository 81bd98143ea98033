/*
 * Holds decoded and compressed pictures and works out where their bytes lie. A decoded frame
 * either owns one malloc block, whose planes are derived from stride, height and format, or points
 * into memory that a shared pointer keeps alive. Bad arguments or a failed allocation do not throw
 * but leave an empty frame, so isValid has to be checked after construction. Unspecified colour
 * matrix and range stay so in the frame and are resolved when asked for.
 */
#include "platform/mediaflux/videoframe.h"

#include <QDebug>

#include <cstdlib>
#include <cstring>

namespace mediaflux {

namespace {

// Rounded up, because an odd last luma row still needs chroma: 5 rows give 3.
int chromaRows(int height) { return (height + 1) / 2; }

void copyPlane(uint8_t* to, int toStride, const uint8_t* from, int fromStride, int rowBytes, int rows)
{
    // Copied row by row because the two strides may differ; padding after rowBytes is neither read
    // nor written.
    for (int r = 0; r < rows; ++r)
        std::memcpy(to + static_cast<size_t>(r) * toStride, from + static_cast<size_t>(r) * fromStride, rowBytes);
}

} // namespace

size_t frameBufferSize(ColorFormat format, int stride, int height)
{
    if (stride <= 0 || height <= 0)
        return 0;
    // Widened before multiplying, so that a large picture does not overflow int. A planar layout
    // with stride 5 and 3 rows takes 15 luma bytes and 2 * 3 * 2 = 12 chroma bytes, 27 in all.
    const size_t luma = static_cast<size_t>(stride) * height;
    switch (format) {
    case COLOR_FORMAT_I420:
    case COLOR_FORMAT_YV12:
    case COLOR_FORMAT_YUV420P:
        return luma + 2 * static_cast<size_t>((stride + 1) / 2) * chromaRows(height);
    case COLOR_FORMAT_NV12:
        return luma + static_cast<size_t>(stride) * chromaRows(height);
    default:
        return 0;
    }
}

VideoDataFrame::VideoDataFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int strideY, int strideU,
                               int strideV, int w, int h, ColorFormat format, int64_t timestampUs, bool copy)
    : width(w)
    , height(h)
    , stride(format == COLOR_FORMAT_NV12 ? nv12ChromaRowBytes(w) : w)
    , colorFormat(format)
    , timestamp(timestampUs)
{
    // Doubles as the format check: an unknown layout or a height of zero or less gives 0 and is
    // refused below.
    const size_t size = frameBufferSize(format, stride, h);
    if (!copy || size == 0 || w <= 0 || !y || !u || (format != COLOR_FORMAT_NV12 && !v)) {
        qWarning() << Q_FUNC_INFO << "refused: format" << format << "size" << w << "x" << h << "copy" << copy;
        invalidate();
        return;
    }
    data = static_cast<uint8_t*>(std::malloc(size));
    if (!data) {
        invalidate();
        return;
    }
    // Must come before the copies, which write through the planes set here. Plane 1 is U even for
    // YV12, so the copies need not care about the block's order.
    setBlockPlanes();
    copyPlane(data, stride, y, strideY, w, h);
    if (format == COLOR_FORMAT_NV12) {
        copyPlane(const_cast<uint8_t*>(m_planes[1]), stride, u, strideU, nv12ChromaRowBytes(w), chromaRows(h));
        return;
    }
    const int cw = (w + 1) / 2;
    copyPlane(const_cast<uint8_t*>(m_planes[1]), m_strides[1], u, strideU, cw, chromaRows(h));
    copyPlane(const_cast<uint8_t*>(m_planes[2]), m_strides[2], v, strideV, cw, chromaRows(h));
}

VideoDataFrame::VideoDataFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int strideY, int strideU,
                               int strideV, int w, int h, ColorFormat format, int64_t timestampUs,
                               std::shared_ptr<const void> keepAlive)
    : width(w)
    , height(h)
    , stride(strideY)
    , colorFormat(format)
    , timestamp(timestampUs)
    , ownsData(false)
    , m_keepAlive(std::move(keepAlive))
{
    const bool nv12 = format == COLOR_FORMAT_NV12;
    const int chromaBytes = nv12 ? nv12ChromaRowBytes(w) : (w + 1) / 2;
    // Each stride must cover the bytes used in a row. An NV12 picture 5 wide needs at least 5 for
    // luma and 6 for the interleaved chroma.
    if (frameBufferSize(format, strideY, h) == 0 || w <= 0 || !y || !u || (!nv12 && !v) || strideY < w
        || strideU < chromaBytes || (!nv12 && strideV < chromaBytes)) {
        qWarning() << Q_FUNC_INFO << "refused: format" << format << "size" << w << "x" << h << "strides" << strideY
                   << strideU << strideV;
        invalidate();
        // An empty frame has no use for the other owner's memory, so it is released now rather
        // than with the frame.
        m_keepAlive.reset();
        return;
    }
    // Nothing writes through a wrapped frame; `data` is non-const for the block case only.
    data = const_cast<uint8_t*>(y);
    m_planes[0] = y;
    m_planes[1] = u;
    m_planes[2] = nv12 ? nullptr : v;
    m_strides[0] = strideY;
    m_strides[1] = strideU;
    m_strides[2] = nv12 ? 0 : strideV;
}

VideoDataFrame::VideoDataFrame(uint8_t* buffer, int w, int s, int h, ColorFormat format, int64_t timestampUs,
                               bool copy)
    : width(w)
    , height(h)
    , stride(s)
    , colorFormat(format)
    , timestamp(timestampUs)
{
    const size_t size = frameBufferSize(format, s, h);
    const int rowBytes = format == COLOR_FORMAT_NV12 ? nv12ChromaRowBytes(w) : w;
    if (!buffer || size == 0 || w <= 0 || s < rowBytes) {
        qWarning() << Q_FUNC_INFO << "refused: format" << format << "size" << w << "x" << h << "stride" << s;
        invalidate();
        // With copy false the block changed hands at the call, even if the frame is refused, so
        // the caller must not free it again. With copy true it stays the caller's.
        if (!copy)
            std::free(buffer);
        return;
    }
    if (!copy) {
        data = buffer;
        setBlockPlanes();
        return;
    }
    data = static_cast<uint8_t*>(std::malloc(size));
    if (!data) {
        invalidate();
        return;
    }
    std::memcpy(data, buffer, size);
    setBlockPlanes();
}

VideoDataFrame::~VideoDataFrame()
{
    // Wrapped planes belong to m_keepAlive. A refused frame may get here with ownsData true, but
    // its data is null, which free ignores.
    if (ownsData)
        std::free(data);
}

void VideoDataFrame::invalidate()
{
    // The destructor frees data, so a caller that still holds a block has to free it itself.
    data = nullptr;
    width = height = stride = 0;
    m_planes[0] = m_planes[1] = m_planes[2] = nullptr;
    m_strides[0] = m_strides[1] = m_strides[2] = 0;
}

void VideoDataFrame::setBlockPlanes()
{
    uint8_t* second = data + static_cast<size_t>(stride) * height;
    m_planes[0] = data;
    m_strides[0] = stride;
    if (colorFormat == COLOR_FORMAT_NV12) {
        m_planes[1] = second;
        m_strides[1] = stride;
        return;
    }
    // The block keeps the layout's own plane order: YV12 stores V first.
    const int chromaStride = (stride + 1) / 2;
    // For YV12 with stride 4 and height 4, V starts at byte 16 and U at 16 + 2 * 2 = 20.
    const uint8_t* third = second + static_cast<size_t>(chromaStride) * chromaRows(height);
    const bool vFirst = colorFormat == COLOR_FORMAT_YV12;
    m_planes[1] = vFirst ? third : second;
    m_planes[2] = vFirst ? second : third;
    m_strides[1] = m_strides[2] = chromaStride;
}

const uint8_t* VideoDataFrame::plane(int index) const
{
    if (!data || index < 0 || index > 2)
        return nullptr;
    return m_planes[index];
}

int VideoDataFrame::planeStride(int index) const
{
    if (!data || index < 0 || index > 2)
        return 0;
    return m_strides[index];
}

ColorMatrix effectiveColorMatrix(const VideoDataFrame& frame)
{
    if (frame.colorMatrix != COLOR_MATRIX_UNSPECIFIED)
        return frame.colorMatrix;
    return frame.height >= 720 ? COLOR_MATRIX_BT709 : COLOR_MATRIX_BT601;
}

ColorRange effectiveColorRange(const VideoDataFrame& frame)
{
    return frame.colorRange == COLOR_RANGE_UNSPECIFIED ? COLOR_RANGE_LIMITED : frame.colorRange;
}

EncodedVideoFrame::EncodedVideoFrame(const uint8_t* bytes, size_t size, int64_t timestampUs, int w, int h, bool copy)
    : timestamp(timestampUs)
    , width(w)
    , height(h)
    , m_size(bytes ? size : 0)
{
    // An empty picture is never copied, whatever copy says; null bytes count as empty because
    // m_size is then 0.
    if (!copy || m_size == 0) {
        m_data = bytes;
        return;
    }
    m_owned = static_cast<uint8_t*>(std::malloc(m_size));
    if (!m_owned) {
        // Keeps size in step with the null data pointer, so a failed copy reads as an empty
        // picture.
        m_size = 0;
        return;
    }
    std::memcpy(m_owned, bytes, m_size);
    m_data = m_owned;
}

EncodedVideoFrame::~EncodedVideoFrame()
{
    // Null when the bytes were only borrowed, so the caller's memory is left alone.
    std::free(m_owned);
}

} // namespace mediaflux
