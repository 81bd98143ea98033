// What the Miracast library's build of the framework reads differently: its
// frame-buffer field names, data-type numbers and small behaviours.
#pragma once

#include <cstdint>

// LPCM passed through the audio decoder unchanged (data type 15 in and out).
#define MF_WITH_PCM_PASSTHROUGH 1
// The decoder asks the sink for its pictures before it opens the codec.
#define MF_ANNOUNCE_PICTURES_FIRST 1

namespace MF_NAMESPACE {

// Decoded pictures are plain memory the sink allocates.
constexpr int32_t kSystemMemorySurfaceMode = 0;

constexpr int32_t kNv12DataType = ENUM_INTERFACE_DATA_RAW_NV12;
constexpr int32_t kPcmDataType = ENUM_INTERFACE_DATA_PCM_DATA;
constexpr int32_t kAacDataType = ENUM_INTERFACE_DATA_AAC;
constexpr int32_t kAacConfigDataType = ENUM_INTERFACE_DATA_AAC_CONFIG_DATA;

constexpr int kAudioAccumulationBytes = 16 * 1024;
// A frame size or format change re-announces the PCM stream, so no buffer is
// ever filled past the announced size.
constexpr bool kAudioReannounceOnFormatChange = true;

inline int32_t& FrameWidth(TolvaneFrameBuffer& b) { return b.sampleRateOrWidth; }
inline int32_t& FrameHeight(TolvaneFrameBuffer& b) { return b.channelsOrHeight; }
inline int32_t& FrameBytes(TolvaneFrameBuffer& b) { return b.dataSize; }
inline int32_t& FrameMemoryType(TolvaneFrameBuffer& b) { return b.memoryType; }
inline bool& FrameMirror(TolvaneFrameBuffer& b) { return b.keyFrame; }
inline int64_t& FrameCarried(TolvaneFrameBuffer& b) { return b.carriedValue; }

inline void CopyFrameExtras(TolvaneFrameBuffer&, const TolvaneFrameBuffer&) {}
inline void SetFrameMemoryId(TolvaneFrameBuffer&, int32_t) {}

inline int32_t FrameRowCount(const TolvaneFrameBuffer& b) { return b.rowCount; }
inline void SetCopiedPitch(TolvaneFrameBuffer& b, int32_t pitch) { b.pitch = pitch; }
inline void SetPicturePitch(TolvaneFrameBuffer& b, int32_t pitch) { b.pitch = pitch; }

} // namespace MF_NAMESPACE
