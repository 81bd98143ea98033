// The VP8 stream of the video decoder: libvpx pictures copied as packed YV12
// into plain-memory buffers that the sink allocates.
#pragma once

#include "libs/mediaframework/videodecoderhandle.h"

#ifdef MF_WITH_VP8
#include "libs/mediaframework/vp8decoder.h"

namespace MF_NAMESPACE {

class VideoDecVpxHandle : public VideoStreamHandle, public DecodedImageCallback {
public:
    static constexpr int kOutputBuffers = 8;
    static constexpr int kLibvpxThreads = 4;

    explicit VideoDecVpxHandle(MF_NAME(ConnectionInterface)* sink);
    ~VideoDecVpxHandle() override;
    void BeginClose() override;

    void VideoFrameComplete(MF_NAME(FrameBuffer)* buffer) override;
    void OnDecoded(const vpx_image* image, int64_t timestampUs, int32_t quantizer) override;
    int32_t Decoded(const vpx_image*, int64_t) override { return 0; }
    int32_t Decoded(const vpx_image*) override { return 0; }

private:
    bool DecodeOne() override;
    bool Announce(int32_t width, int32_t height);

    LibvpxVp8Decoder decoder_;
    BlockingFrameQueue<MF_NAME(FrameBuffer)*> free_{kOutputBuffers};
    std::mutex outputLock_;
    std::vector<MF_NAME(FrameBuffer)*> outputs_; // the sink's buffers of the current size
    int32_t width_ = 0;
    int32_t height_ = 0;
    int64_t capacity_ = 0; // bytes each output buffer was asked to hold
};

} // namespace MF_NAMESPACE
#endif
