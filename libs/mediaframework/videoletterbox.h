// Where a picture goes in a client area: aspect-correct, centred, with bars.
#pragma once

#include <cstdint>

#include "libs/mediaframework/mfname.h"

namespace MF_NAMESPACE {

struct VideoRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const VideoRect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const VideoRect& o) const { return !(*this == o); }
};

// Aspect ratios compare in 8.8 fixed point with integer divisions, so equal
// ratios within 1/256 fill the whole area. An empty area or picture gives an
// empty rectangle.
inline VideoRect LetterboxRect(int32_t clientWidth, int32_t clientHeight, int32_t pictureWidth, int32_t pictureHeight)
{
    VideoRect r;
    if (clientWidth <= 0 || clientHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0)
        return r;
    const int64_t a = int64_t{pictureWidth} * 256 / pictureHeight;
    const int64_t b = int64_t{clientWidth} * 256 / clientHeight;
    if (a == b || a <= 0) {
        r.width = clientWidth;
        r.height = clientHeight;
    } else if (a < b) {
        r.height = clientHeight;
        r.width = static_cast<int32_t>(a * clientHeight / 256);
        r.x = (clientWidth - r.width) / 2;
    } else {
        r.width = clientWidth;
        r.height = static_cast<int32_t>(int64_t{clientWidth} * 256 / a);
        r.y = (clientHeight - r.height) / 2;
    }
    return r;
}

} // namespace MF_NAMESPACE
