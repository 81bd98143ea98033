// H.264 decoding into the sink's system-memory NV12 buffers over libavcodec,
// standing in for the platform decoder transform and its device surfaces.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "libs/runtime/blockingframequeue.h"
#include "libs/platform/frametypes.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace MF_NAMESPACE {

// Writes decoded pictures in the packed NV12 layout of Nv12LayoutFor, whose
// rows are tight and whose end is the buffer's: libyuv's row writers, which
// never pass a row's end, write it.
class Nv12Writer {
public:
    Nv12Writer() = default;
    ~Nv12Writer();
    Nv12Writer(const Nv12Writer&) = delete;
    Nv12Writer& operator=(const Nv12Writer&) = delete;

    // False when the picture's pixel format has no conversion.
    bool Write(const AVFrame* frame, uint8_t* target);

private:
    SwsContext* scaler_ = nullptr;
    // Pictures not in limited-range 8-bit 4:2:0 go through I420 rows of our own first.
    std::vector<uint8_t> scratch_;
};

// Created, fed and destroyed on the video decoder thread; FrameComplete runs
// on whatever thread the sink returns pictures from and touches only the free
// pool and the read-only pool list.
class AVH264Decoder : public MF_NAME(FrameCompletionInterface) {
public:
    // ProcessOutput's result when the codec holds no further picture.
    static const int kNeedMoreInput;

    // Any requested surface mode becomes the system-memory mode.
    AVH264Decoder(MF_NAME(ConnectionInterface)* sink, int32_t requestedSurfaceMode);
    // Calls CBDeInitVideo whatever Init reached; the sink hands no pool buffer
    // back after that call returns.
    ~AVH264Decoder();
    AVH264Decoder(const AVH264Decoder&) = delete;
    AVH264Decoder& operator=(const AVH264Decoder&) = delete;

    // 0, or a negative libavcodec error or -1. Asks the sink for eight pictures
    // of the coded size width x height: after the codec opened, or before it
    // in a build that defines MF_ANNOUNCE_PICTURES_FIRST.
    [[nodiscard]] int Init(bool isMirror, int width, int height);
    // Decodes one coded buffer and delivers every picture it completes. 0.
    int DecodeFrame(MF_NAME(FrameBuffer)* buffer);
    // 0 when a picture was delivered or dropped, kNeedMoreInput, or an error.
    int ProcessOutput();
    void FrameComplete(MF_NAME(FrameBuffer)* buffer);

    // Ends a wait for a free pool buffer; set by the owner before it joins the
    // decoder thread.
    void SetClosing();

    void VideoFrameComplete(MF_NAME(FrameBuffer)* buffer) override { FrameComplete(buffer); }
    void AudioFrameComplete(MF_NAME(FrameBuffer)*) override {}

    int32_t SurfaceMode() const { return surfaceMode_; }

private:
    int OpenCodec();
    // CBInitVideo, CBAllocateVideo and the free pool filled.
    int RequestPictures();
    bool WritePicture(const AVFrame* frame, MF_NAME(FrameBuffer)* target);

    MF_NAME(ConnectionInterface)* const sink_; // not owned
    const int32_t surfaceMode_;
    bool isMirror_ = true;
    int width_ = 0;
    int height_ = 0;
    int64_t pictureCapacity_ = 0; // bytes each pool buffer holds
    std::vector<MF_NAME(FrameBuffer)*> pool_; // the sink's, filled by CBAllocateVideo
    BlockingFrameQueue<MF_NAME(FrameBuffer)*> freePool_{8};
    std::atomic<bool> closing_{false};
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    Nv12Writer writer_;
};

} // namespace MF_NAMESPACE
