#pragma once

#include "rtc/videoframe.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qvrtc {

// Results of the decoder operations.
constexpr int32_t WEBRTC_VIDEO_CODEC_OK = 0;
constexpr int32_t WEBRTC_VIDEO_CODEC_ERROR = -1;
constexpr int32_t WEBRTC_VIDEO_CODEC_ERR_PARAMETER = -4;
constexpr int32_t WEBRTC_VIDEO_CODEC_UNINITIALIZED = -7;
constexpr int32_t WEBRTC_VIDEO_CODEC_FALLBACK_SOFTWARE = -13;

enum VideoCodecType { kVideoCodecGeneric = 0, kVideoCodecVP8 = 1, kVideoCodecVP9 = 2, kVideoCodecAV1 = 3, kVideoCodecH264 = 4 };

enum class VideoFrameType { kEmptyFrame = 0, kVideoFrameKey = 3, kVideoFrameDelta = 4 };

// One compressed picture as the depayloader hands it over. The bytes belong
// to the caller and are valid only during the `Decode` call.
struct EncodedImage {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t rtpTimestamp = 0;
    int64_t ntpTimeMs = 0;
    int encodedWidth = 0;
    int encodedHeight = 0;
    VideoFrameType frameType = VideoFrameType::kVideoFrameDelta;
    std::optional<ColorSpace> colorSpace;
};

class DecodedImageCallback {
public:
    virtual ~DecodedImageCallback() = default;
    virtual int32_t Decoded(VideoFrame& frame) = 0;
    virtual void Decoded(VideoFrame& frame, std::optional<int32_t> decodeTimeMs, std::optional<uint8_t> qp)
    {
        (void)decodeTimeMs;
        (void)qp;
        Decoded(frame);
    }
};

class VideoDecoder {
public:
    struct Settings {
        VideoCodecType codecType = kVideoCodecGeneric;
        int maxRenderWidth = 0;
        int maxRenderHeight = 0;
        int bufferPoolSize = 0;
    };
    struct DecoderInfo {
        const char* implementationName = "";
        bool isHardwareAccelerated = false;
    };

    virtual ~VideoDecoder() = default;
    [[nodiscard]] virtual bool Configure(const Settings& settings) = 0;
    virtual int32_t Decode(const EncodedImage& image, bool missingFrames, int64_t renderTimeMs) = 0;
    virtual int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) = 0;
    virtual int32_t Release() = 0;
    virtual DecoderInfo GetDecoderInfo() const { return {ImplementationName(), false}; }
    virtual const char* ImplementationName() const = 0;
    // End of stream: hands out the pictures still held back for reordering;
    // the decoder then takes a new stream.
    virtual int32_t Flush() { return WEBRTC_VIDEO_CODEC_OK; }
};

} // namespace qvrtc
