// What the Google Cast library's build of the framework reads differently:
// its frame-buffer field names, data-type numbers and small behaviours.
#pragma once

#include <cstdint>

// Paths only this build has.
#define MF_WITH_OPUS 1
#define MF_WITH_ADTS 1
#define MF_WITH_VP8 1
// Video renderer format 1 (YV12 pictures) and formats that show nothing.
#define MF_WITH_YV12 1

namespace MF_NAMESPACE {

// Decoded pictures are plain memory the sink allocates.
constexpr int32_t kSystemMemorySurfaceMode = 0;

constexpr int32_t kNv12DataType = ENUM_INTERFACE_DATA_RAW_DX9_NV12;
constexpr int32_t kYv12DataType = ENUM_INTERFACE_DATA_RAW_DX9_YV12;
constexpr int32_t kPcmDataType = ENUM_INTERFACE_DATA_PCM_DATA;
constexpr int32_t kAacDataType = ENUM_INTERFACE_DATA_AAC;
constexpr int32_t kAacConfigDataType = ENUM_INTERFACE_DATA_AAC_CONFIG_DATA;

constexpr int kAudioAccumulationBytes = 32 * 1024;
// A frame size or format change (SBR, a new channel layout) re-announces the
// PCM stream, so no buffer is ever filled past the announced size.
constexpr bool kAudioReannounceOnFormatChange = true;

inline int32_t& FrameWidth(RembrelFrameBuffer& b) { return b.sampleRateOrWidth; }
inline int32_t& FrameHeight(RembrelFrameBuffer& b) { return b.channelsOrHeight; }
inline int32_t& FrameBytes(RembrelFrameBuffer& b) { return b.dataSize; }
inline int32_t& FrameMemoryType(RembrelFrameBuffer& b) { return b.memoryType; }
inline bool& FrameMirror(RembrelFrameBuffer& b) { return b.keyFrame; }
inline int64_t& FrameCarried(RembrelFrameBuffer& b) { return b.carriedValue; }

inline void CopyFrameExtras(RembrelFrameBuffer&, const RembrelFrameBuffer&) {}
inline void SetFrameMemoryId(RembrelFrameBuffer&, int32_t) {}

inline int32_t FrameRowCount(const RembrelFrameBuffer& b) { return b.rowCount; }
inline void SetCopiedPitch(RembrelFrameBuffer& b, int32_t pitch) { b.pitch = pitch; }
inline void SetPicturePitch(RembrelFrameBuffer& b, int32_t pitch) { b.pitch = pitch; }

} // namespace MF_NAMESPACE
