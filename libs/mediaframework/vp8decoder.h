// The streaming VP8 decoder: encoded frames in, libvpx pictures (I420) out to
// a callback, behind an abstract decoder interface.
#pragma once

#include <cstdint>

#include "libs/runtime/mfname.h"

struct vpx_codec_ctx;
struct vpx_image;

namespace MF_NAMESPACE {

struct EncodedVideoImage {
    static constexpr int32_t kKeyFrame = 3;
    static constexpr int32_t kDeltaFrame = 4;

    int64_t timestamp = 0; // microseconds, handed on unchanged
    int32_t frameType = kDeltaFrame;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
    bool complete = false;
};

// Receives decoded pictures; the picture belongs to the decoder and lives
// until its next decode call.
class DecodedImageCallback {
public:
    virtual ~DecodedImageCallback() = default;
    virtual void OnDecoded(const vpx_image* /*image*/, int64_t /*timestampUs*/, int32_t /*quantizer*/) {}
    virtual int32_t Decoded(const vpx_image* image, int64_t decodeTimeMs)
    {
        (void)decodeTimeMs;
        return Decoded(image);
    }
    virtual int32_t Decoded(const vpx_image* /*image*/) { return 0; }
    virtual int32_t ReceivedDecodedReferenceFrame(uint64_t /*pictureId*/) { return -1; }
    virtual int32_t ReceivedDecodedFrame(uint64_t /*pictureId*/) { return -1; }
};

class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;
    virtual int32_t InitDecoder(const void* settings, int32_t cores) = 0;
    virtual int32_t DecodeFrame(const EncodedVideoImage& image, bool missingFrames, const void* info,
                                int64_t renderTimeMs) = 0;
    virtual int32_t SetDecodedCallback(DecodedImageCallback* callback) = 0;
    virtual int32_t ReleaseDecoder() = 0;
    virtual bool WantsLateFrames() const { return true; }
    virtual const char* DecoderName() const { return "unknown"; }
};

class VP8Decoder : public VideoDecoder {};

// Used only by the thread that created it; libvpx may run `cores` workers.
class LibvpxVp8Decoder : public VP8Decoder {
public:
    // Up to this picture area the post-processing adds de-macroblocking.
    static constexpr int64_t kSmallPictureArea = 640 * 360;
    // Deblocking plus multi-frame quality enhancement, and de-macroblocking.
    static constexpr int kPostProcessing = 9;
    static constexpr int kSmallPicturePostProcessing = 11;
    static constexpr int kDeblockingLevel = 3;
    // Frames decoded after a loss before an error is reported (and counting restarts).
    static constexpr int kErrorPropagationLimit = 30;

    LibvpxVp8Decoder() = default;
    ~LibvpxVp8Decoder() override;
    LibvpxVp8Decoder(const LibvpxVp8Decoder&) = delete;
    LibvpxVp8Decoder& operator=(const LibvpxVp8Decoder&) = delete;

    int32_t InitDecoder(const void* settings, int32_t cores) override;
    int32_t DecodeFrame(const EncodedVideoImage& image, bool missingFrames, const void* info,
                        int64_t renderTimeMs) override;
    int32_t SetDecodedCallback(DecodedImageCallback* callback) override;
    int32_t ReleaseDecoder() override;
    const char* DecoderName() const override { return "libvpx"; }

private:
    int32_t Fail();

    DecodedImageCallback* callback_ = nullptr;
    bool initialised_ = false;
    vpx_codec_ctx* context_ = nullptr; // owned
    int32_t propagation_ = -1;         // -1: no error propagating
    int32_t lastWidth_ = 0;
    int32_t lastHeight_ = 0;
    bool keyFrameRequired_ = true;
};

} // namespace MF_NAMESPACE
