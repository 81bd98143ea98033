#pragma once

#include "rtc/i420bufferpool.h"
#include "rtc/videodecoder.h"

#include <memory>

struct vpx_codec_ctx;

namespace qvrtc {

// Software VP8 decoding with libvpx: the fallback behind the hardware decoder
// for VP8 streams, answering like the FFmpeg H.264 decoder does. libvpx keeps
// its picture only until the next call, so each one is copied into a pooled
// buffer. One operation at a time, from one thread.
class LibvpxVp8Decoder : public VideoDecoder {
public:
    LibvpxVp8Decoder();
    ~LibvpxVp8Decoder() override;

    bool Configure(const Settings& settings) override;
    int32_t Decode(const EncodedImage& image, bool missingFrames, int64_t renderTimeMs) override;
    int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
    int32_t Release() override;
    const char* ImplementationName() const override { return "libvpx"; }

private:
    I420BufferPool m_pool;
    std::unique_ptr<vpx_codec_ctx> m_decoder; // null when not configured
    DecodedImageCallback* m_callback = nullptr;
};

} // namespace qvrtc
