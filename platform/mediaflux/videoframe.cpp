#include "platform/mediaflux/videoframe.h"

#include <QDebug>

#include <cstdlib>
#include <cstring>

namespace mediaflux {

namespace {

int chromaRows(int height) { return (height + 1) / 2; }

void copyPlane(uint8_t* to, int toStride, const uint8_t* from, int fromStride, int rowBytes, int rows)
{
    for (int r = 0; r < rows; ++r)
        std::memcpy(to + static_cast<size_t>(r) * toStride, from + static_cast<size_t>(r) * fromStride, rowBytes);
}

} // namespace

size_t frameBufferSize(ColorFormat format, int stride, int height)
{
    if (stride <= 0 || height <= 0)
        return 0;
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
    , stride(w)
    , colorFormat(format)
    , timestamp(timestampUs)
{
    const size_t size = frameBufferSize(format, w, h);
    if (!copy || size == 0 || !y || !u || (format != COLOR_FORMAT_NV12 && !v)) {
        qWarning() << Q_FUNC_INFO << "refused: format" << format << "size" << w << "x" << h << "copy" << copy;
        width = height = stride = 0;
        return;
    }
    data = static_cast<uint8_t*>(std::malloc(size));
    if (!data) {
        width = height = stride = 0;
        return;
    }
    copyPlane(data, w, y, strideY, w, h);
    uint8_t* second = data + static_cast<size_t>(w) * h;
    if (format == COLOR_FORMAT_NV12) {
        copyPlane(second, w, u, strideU, w, chromaRows(h));
        return;
    }
    // The block keeps the layout's own plane order: YV12 stores V first.
    const int cw = (w + 1) / 2;
    uint8_t* third = second + static_cast<size_t>(cw) * chromaRows(h);
    const bool vFirst = format == COLOR_FORMAT_YV12;
    copyPlane(vFirst ? third : second, cw, u, strideU, cw, chromaRows(h));
    copyPlane(vFirst ? second : third, cw, v, strideV, cw, chromaRows(h));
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
    if (!buffer || size == 0 || s < w) {
        qWarning() << Q_FUNC_INFO << "refused: format" << format << "size" << w << "x" << h << "stride" << s;
        width = height = stride = 0;
        if (!copy)
            std::free(buffer);
        return;
    }
    if (!copy) {
        data = buffer;
        return;
    }
    data = static_cast<uint8_t*>(std::malloc(size));
    if (data)
        std::memcpy(data, buffer, size);
    else
        width = height = stride = 0;
}

VideoDataFrame::~VideoDataFrame()
{
    if (ownsData)
        std::free(data);
}

const uint8_t* VideoDataFrame::plane(int index) const
{
    if (!data || index < 0 || index > 2)
        return nullptr;
    if (index == 0)
        return data;
    const uint8_t* second = data + static_cast<size_t>(stride) * height;
    if (colorFormat == COLOR_FORMAT_NV12)
        return index == 1 ? second : nullptr;
    const uint8_t* third = second + static_cast<size_t>(planeStride(1)) * chromaRows(height);
    const bool vFirst = colorFormat == COLOR_FORMAT_YV12;
    if (index == 1)
        return vFirst ? third : second;
    return vFirst ? second : third;
}

int VideoDataFrame::planeStride(int index) const
{
    if (index == 0 || colorFormat == COLOR_FORMAT_NV12)
        return index <= 1 ? stride : 0;
    return (stride + 1) / 2;
}

EncodedVideoFrame::EncodedVideoFrame(const uint8_t* bytes, size_t size, int64_t timestampUs, int w, int h, bool copy)
    : timestamp(timestampUs)
    , width(w)
    , height(h)
    , m_size(bytes ? size : 0)
{
    if (!copy || m_size == 0) {
        m_data = bytes;
        return;
    }
    m_owned = static_cast<uint8_t*>(std::malloc(m_size));
    if (!m_owned) {
        m_size = 0;
        return;
    }
    std::memcpy(m_owned, bytes, m_size);
    m_data = m_owned;
}

EncodedVideoFrame::~EncodedVideoFrame()
{
    std::free(m_owned);
}

} // namespace mediaflux
