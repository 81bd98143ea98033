// What the AirPlay library's build of the framework reads differently: its
// frame-buffer field names, data-type numbers and small behaviours.
#pragma once

#include <cstdint>
#include <cstring>

// Paths only this build has.
#define MF_WITH_ALAC 1

namespace MF_NAMESPACE {

// Decoded pictures live in system memory here. The platform's two device
// surface modes (2: Direct3D 9 surfaces, 3: Direct3D 11 textures) collapse into
// this one mode; every requested mode is answered with it.
constexpr int32_t kSystemMemorySurfaceMode = 2;

constexpr int32_t kNv12DataType = ENUM_INTERFACE_DATA_RAW_NV12;
constexpr int32_t kPcmDataType = ENUM_INTERFACE_DATA_PCM_DATA;
constexpr int32_t kAacDataType = ENUM_INTERFACE_DATA_AAC;
constexpr int32_t kAacConfigDataType = ENUM_INTERFACE_DATA_AAC_CONFIG_DATA;

// Decoded audio is collected up to this many bytes before a PCM buffer goes out.
constexpr int kAudioAccumulationBytes = 16 * 1024;
// A frame whose PCM size or format differs from the announced one is dropped
// rather than re-announced.
constexpr bool kAudioReannounceOnFormatChange = false;

inline int32_t& FrameWidth(PelorusFrameBuffer& b) { return b.width; }
inline int32_t& FrameHeight(PelorusFrameBuffer& b) { return b.height; }
inline int32_t& FrameBytes(PelorusFrameBuffer& b) { return b.size; }
inline int32_t& FrameMemoryType(PelorusFrameBuffer& b) { return b.surfaceMode; }
inline bool& FrameMirror(PelorusFrameBuffer& b) { return b.isMirror; }
inline double& FrameCarried(PelorusFrameBuffer& b) { return b.movieDuration; }

// Fields that travel from an input buffer to the output made from it.
inline void CopyFrameExtras(PelorusFrameBuffer& to, const PelorusFrameBuffer& from)
{
    std::memcpy(to.metadata, from.metadata, sizeof(to.metadata));
}

// Renderer buffers carry a memory id that runs on across allocations.
inline void SetFrameMemoryId(PelorusFrameBuffer& b, int32_t id) { b.reserved = id; }

// A copied picture's row count comes in the second int32 of `metadata`, and
// its pitch goes back in the first.
inline int32_t FrameRowCount(const PelorusFrameBuffer& b)
{
    int32_t words[2];
    std::memcpy(words, b.metadata, sizeof(words));
    return words[1];
}
inline void SetCopiedPitch(PelorusFrameBuffer& b, int32_t pitch) { std::memcpy(b.metadata, &pitch, sizeof(pitch)); }
// Decoded pictures name no pitch: it follows from their width.
inline void SetPicturePitch(PelorusFrameBuffer&, int32_t) {}

} // namespace MF_NAMESPACE
