// What the video half of the framework shares with its library's interface:
// the library's frame-buffer and callback types (MF_INTERFACE_HEADER, set by
// each receiver library) and the layout of system-memory pictures.
#pragma once

#include <cstdint>

#include "libs/mediaframework/mfinterface.h"

#define MF_VIDEO_STR_(x) #x
#define MF_VIDEO_STR(x) MF_VIDEO_STR_(x)
// The product word as text ("Pelorus" in the AirPlay library).
#define MF_PRODUCT_TEXT MF_VIDEO_STR(MF_PRODUCT)

namespace MF_NAMESPACE {

// Decoded pictures live in system memory here. The platform's two device
// surface modes (2: Direct3D 9 surfaces, 3: Direct3D 11 textures) collapse into
// this one mode; every requested mode is answered with it, so buffers carry
// surface mode 2 and data type ENUM_INTERFACE_DATA_RAW_NV12.
constexpr int32_t kSystemMemorySurfaceMode = 2;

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

} // namespace MF_NAMESPACE
