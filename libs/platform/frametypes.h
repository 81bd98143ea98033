// What the platform layers and the media framework share: the receiver
// library's frame-buffer and callback types under their product names
// (MF_INTERFACE_HEADER, set by each library: MF_NAME(FrameBuffer) is
// PelorusFrameBuffer in the AirPlay library), the layout of system-memory
// pictures and where a picture goes in a window.
#pragma once

#include <cstdint>

#include "libs/platform/mfinterface.h"

namespace MF_NAMESPACE {

// The largest picture a sender may announce: a parameter set above either
// bound is refused before anything is allocated for it.
constexpr int32_t kMaxPictureWidth = 4096;
constexpr int32_t kMaxPictureHeight = 2304;

// A system-memory picture is packed NV12: the luma rows at `pitch` bytes, then
// the interleaved chroma rows at the same pitch, nothing between them. The
// buffer's width and height are the displayed picture, so a consumer needs
// no other field to find the planes.
struct Nv12Layout {
    int32_t pitch = 0;
    int32_t lumaRows = 0;
    int32_t chromaRows = 0;
    int64_t bytes = 0;
};

inline Nv12Layout Nv12LayoutFor(int32_t width, int32_t height)
{
    Nv12Layout l;
    if (width <= 0 || height <= 0)
        return l;
    l.pitch = width + (width & 1);
    l.lumaRows = height;
    l.chromaRows = (height + 1) / 2;
    l.bytes = int64_t{l.pitch} * (l.lumaRows + l.chromaRows);
    return l;
}

// What a decoder asks of the sink's CBAllocateVideo for plain-memory pictures
// of width x height in the packed layout: the pitch it will write and the
// bytes that layout takes.
inline CBVideoDataStruct_ PlainPictureDescription(int32_t dataType, int32_t width, int32_t height)
{
    const Nv12Layout layout = Nv12LayoutFor(width, height);
    CBVideoDataStruct_ description;
    description.dataType = dataType;
    description.rotation = 0;
    description.memType = kSystemMemorySurfaceMode;
    description.width = width;
    description.height = height;
    description.cropWidth = width;
    description.cropHeight = height;
    description.stride = layout.pitch;
    description.timestamp = -1.0;
    description.size = static_cast<int32_t>(layout.bytes);
    description.isMirror = true;
    description.movieDuration = -1.0;
    description.isKeyFrame = false;
    return description;
}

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

// Aspect-correct and centred, with bars. Aspect ratios compare in 8.8 fixed
// point with integer divisions, so equal ratios within 1/256 fill the whole
// area. An empty area or picture gives an empty rectangle.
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
