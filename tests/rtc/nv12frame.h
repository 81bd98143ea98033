#pragma once

#include "platform/mediaflux/videoframe.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace qvrtc {

// An NV12 frame whose luma counts up and whose chroma pairs are (u, v) = (2i, 2i+1) + 100.
inline std::shared_ptr<mediaflux::VideoDataFrame> nv12Frame(int w, int h, int64_t timestamp)
{
    const int uvRows = (h + 1) / 2;
    const int uvStride = 2 * ((w + 1) / 2);
    const int stride = std::max(w, uvStride);
    auto* block = static_cast<uint8_t*>(std::malloc(size_t(stride) * (h + uvRows)));
    for (int i = 0; i < stride * h; ++i)
        block[i] = uint8_t(i);
    for (int i = 0; i < stride * uvRows; ++i)
        block[stride * h + i] = uint8_t(100 + i);
    return std::make_shared<mediaflux::VideoDataFrame>(block, w, stride, h, mediaflux::COLOR_FORMAT_NV12, timestamp,
                                                       false);
}

} // namespace qvrtc
