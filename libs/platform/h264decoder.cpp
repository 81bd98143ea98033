/*
 * Turns H.264 input into packed NV12 pictures held in buffers that the sink allocates. DecodeFrame
 * sends one coded buffer to libavcodec, then runs ProcessOutput until no further picture comes
 * out. Each picture takes a buffer from freePool_, is written there by Nv12Writer and goes to the
 * sink through CBReceiveVideo; the sink's completion call puts the buffer back into freePool_. A
 * sink that holds every buffer therefore stalls the decoder thread until it returns one or
 * SetClosing is called.
 */
#include "libs/platform/h264decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_from.h>

#include "libs/runtime/log.h"

namespace MF_NAMESPACE {

namespace {

// Equals the capacity freePool_ is built with in the header, so a full pool fits the queue; change
// both together.
constexpr int kPoolSize = 8;
constexpr int64_t kMicrosecondsPerSecond = 1000000;

// Slice threads keep the delay at one picture (frame threads add one picture
// per thread): one per processor less one, automatic above four processors.
int WorkerThreads()
{
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (processors > 4)
        return 0;
    // Four processors give 3 threads and one gives 1. A failed sysconf returns -1, which also ends
    // as 1. The 0 returned above leaves the count to libavcodec.
    return static_cast<int>(std::max<long>(1, processors - 1));
}

std::string ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

} // namespace

const int AVH264Decoder::kNeedMoreInput = AVERROR(EAGAIN);

AVH264Decoder::AVH264Decoder(MF_NAME(ConnectionInterface)* sink, int32_t /*requestedSurfaceMode*/)
    : sink_(sink), surfaceMode_(kSystemMemorySurfaceMode)
{
}

AVH264Decoder::~AVH264Decoder()
{
    // These calls accept null, so a decoder whose Init stopped halfway is released the same way.
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (sink_)
        sink_->CBDeInitVideo(isMirror_, static_cast<MF_NAME(InterfaceVideoDataType_)>(kNv12DataType));
}

int AVH264Decoder::Init(bool isMirror, int width, int height)
{
    width_ = width;
    height_ = height;
    isMirror_ = isMirror;
#ifdef MF_ANNOUNCE_PICTURES_FIRST
    // The pictures are asked for even when the codec then fails to open.
    if (const int r = RequestPictures(); r != 0)
        return r;
    return OpenCodec();
#else
    if (const int r = OpenCodec(); r != 0)
        return r;
    return RequestPictures();
#endif
}

int AVH264Decoder::OpenCodec()
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        MF_LOG() << "no H.264 decoder in libavcodec";
        return -1;
    }
    codec_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    // Whatever was allocated before a failure stays in the members, and the destructor frees it.
    if (!codec_ || !packet_ || !frame_)
        return AVERROR(ENOMEM);
    codec_->thread_type = FF_THREAD_SLICE;
    codec_->thread_count = WorkerThreads();
    codec_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    codec_->pkt_timebase = AVRational{1, static_cast<int>(kMicrosecondsPerSecond)};
    // Parameter sets inside the access units are the sender's too.
    codec_->max_pixels = int64_t{kMaxPictureWidth} * kMaxPictureHeight;
    if (const int r = avcodec_open2(codec_, codec, nullptr); r < 0) {
        MF_LOG() << "Failed to open the H.264 decoder: " << ErrorText(r);
        return r;
    }
    return 0;
}

int AVH264Decoder::RequestPictures()
{
    if (!sink_)
        return -1;
    sink_->CBInitVideo(isMirror_, static_cast<MF_NAME(InterfaceVideoDataType_)>(kNv12DataType), width_, height_);

    const Nv12Layout layout = Nv12LayoutFor(width_, height_);
    // The description carries the size as an int32, so a larger layout can't be announced.
    // 1920x1080 needs 1920 * (1080 + 540) = 3110400 bytes.
    if (layout.bytes <= 0 || layout.bytes > INT32_MAX) {
        MF_LOG() << "unusable picture size " << width_ << "x" << height_;
        return -1;
    }
    pictureCapacity_ = layout.bytes;
    CBVideoDataStruct_ description = PlainPictureDescription(kNv12DataType, width_, height_);
    description.memType = surfaceMode_;
    pool_.clear();
    sink_->CBAllocateVideo(description, kPoolSize, pool_);
    // The filled list, not the call's return value, decides whether allocation worked.
    if (pool_.empty()) {
        MF_LOG() << "the sink gave no output buffers";
        return -1;
    }

    // Drops pointers left from an earlier request, which the sink's new list no longer covers.
    freePool_.Flush();
    for (auto* b : pool_) {
        if (!freePool_.Push(b, closing_))
            return -1;
    }
    return 0;
}

int AVH264Decoder::DecodeFrame(MF_NAME(FrameBuffer)* buffer)
{
    if (!codec_ || !buffer || !buffer->data || FrameBytes(*buffer) <= 0)
        return 0;
    // The packet only borrows the caller's memory: it has no reference-counted buffer, so
    // libavcodec copies what it keeps and the unref below frees nothing of the caller's. A
    // timestamp of 1.5 s becomes pts 1500000.
    packet_->data = static_cast<uint8_t*>(buffer->data);
    packet_->size = FrameBytes(*buffer);
    // Whole microseconds, as the sample times of the stream.
    packet_->pts = static_cast<int64_t>(std::trunc(buffer->timestamp * kMicrosecondsPerSecond));
    packet_->dts = AV_NOPTS_VALUE;
    const int r = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    // A parameter-set buffer alone holds no picture, which the codec reports.
    if (r < 0 && r != AVERROR(EAGAIN) && buffer->dataType != ENUM_INTERFACE_DATA_H264_CONFIG_DATA) {
        // A refused buffer is dropped without a retry.
        MF_LOG() << "decoder refused the input: " << ErrorText(r);
    }
    // A dropped picture also yields 0, so one that doesn't fit won't leave later ones stuck in the
    // codec. Draining fully here makes room for the next packet.
    while (ProcessOutput() == 0) {
    }
    return 0;
}

int AVH264Decoder::ProcessOutput()
{
    const int r = avcodec_receive_frame(codec_, frame_);
    if (r < 0)
        return r;

    // The test compares bytes, not sides, because a stream can change its size after Init. Buffers
    // requested for 1280x720 hold 1382400 bytes, so a 720x1280 picture, which needs 720 * (1280 +
    // 640) = 1382400, still fits.
    if (frame_->width <= 0 || frame_->height <= 0 ||
        Nv12LayoutFor(frame_->width, frame_->height).bytes > pictureCapacity_) {
        MF_LOG() << "picture of " << frame_->width << "x" << frame_->height << " does not fit the "
                 << width_ << "x" << height_ << " output buffers";
        av_frame_unref(frame_);
        return 0;
    }
    MF_NAME(FrameBuffer)* target = nullptr;
    // Waits while the sink holds every buffer; failure means closing, and the picture is dropped.
    if (!freePool_.Pop(&target, closing_)) {
        av_frame_unref(frame_);
        return 0;
    }
    if (!WritePicture(frame_, target)) {
        // The buffer must go back to the free pool on this path, since the sink never sees it and
        // couldn't return it; otherwise the pool would shrink with each failure.
        av_frame_unref(frame_);
        (void)freePool_.Push(target, closing_);
        return 0;
    }
    const int64_t pts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
    target->timestamp = pts == AV_NOPTS_VALUE ? 0.0
                                              : static_cast<double>(pts) / static_cast<double>(kMicrosecondsPerSecond);
    // Size and pitch are set per picture from the decoded frame, not from Init's values, so the
    // consumer finds the chroma plane even after a size change.
    const Nv12Layout layout = Nv12LayoutFor(frame_->width, frame_->height);
    FrameWidth(*target) = frame_->width;
    FrameHeight(*target) = frame_->height;
    FrameBytes(*target) = static_cast<int32_t>(layout.bytes);
    SetPicturePitch(*target, layout.pitch);
    target->dataType = kNv12DataType;
    // Routes the sink's completion call back to FrameComplete.
    target->owner = this;
    FrameMirror(*target) = isMirror_;
    FrameMemoryType(*target) = surfaceMode_;
    // The pixels are already copied, so the codec gets its frame back before the sink runs. From
    // the next call on, the target is the sink's until it returns it.
    av_frame_unref(frame_);
    sink_->CBReceiveVideo(target, false);
    return 0;
}

bool AVH264Decoder::WritePicture(const AVFrame* frame, MF_NAME(FrameBuffer)* target)
{
    if (!target->data) {
        MF_LOG() << "output buffer " << target->index << " has no memory";
        return false;
    }
    return writer_.Write(frame, static_cast<uint8_t*>(target->data));
}

Nv12Writer::~Nv12Writer()
{
    sws_freeContext(scaler_);
}

bool Nv12Writer::Write(const AVFrame* frame, uint8_t* target)
{
    const int width = frame->width;
    const int height = frame->height;
    const Nv12Layout layout = Nv12LayoutFor(width, height);
    // Chroma starts right after the last luma row: at byte 921600 for 1280x720.
    uint8_t* chroma = target + int64_t{layout.pitch} * layout.lumaRows;
    const uint8_t* const* planes = frame->data;
    const int* pitches = frame->linesize;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    uint8_t* own[4] = {};
    int ownPitches[4] = {};
    if (format != AV_PIX_FMT_YUV420P) {
        // Any other layout, and full range, which the buffers cannot flag, is
        // made limited-range 4:2:0 by libswscale first. Its SIMD writers may
        // write up to 32 bytes past a row: its rows are 64-byte multiples
        // apart, with spare bytes after the last.
        constexpr int kSpareBytes = 64;
        // Reuses the scaler while size and format stay the same and replaces it when either
        // changes.
        scaler_ = sws_getCachedContext(scaler_, width, height, format, width, height, AV_PIX_FMT_YUV420P,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler_) {
            MF_LOG() << "no conversion from pixel format " << frame->format << " to NV12";
            return false;
        }
        const int chromaRows = (height + 1) / 2;
        ownPitches[0] = FFALIGN(width, 64);
        ownPitches[1] = ownPitches[2] = FFALIGN((width + 1) / 2, 64);
        // For 1366x768 the pitches are 1408 and 704, giving 1408 * 768 + 2 * 704 * 384 + 64 =
        // 1622080 bytes. The plane pointers are taken after the resize because it may move the
        // memory.
        scratch_.resize(size_t(ownPitches[0]) * height + 2 * size_t(ownPitches[1]) * chromaRows + kSpareBytes);
        own[0] = scratch_.data();
        own[1] = own[0] + size_t(ownPitches[0]) * height;
        own[2] = own[1] + size_t(ownPitches[1]) * chromaRows;
        if (sws_scale(scaler_, frame->data, frame->linesize, 0, height, own, ownPitches) != height)
            return false;
        planes = own;
        pitches = ownPitches;
    }
    return libyuv::I420ToNV12(planes[0], pitches[0], planes[1], pitches[1], planes[2], pitches[2], target,
                              layout.pitch, chroma, layout.pitch, width, height) == 0;
}

void AVH264Decoder::FrameComplete(MF_NAME(FrameBuffer)* buffer)
{
    // Only pointers from the sink's list may enter the free pool, because ProcessOutput writes a
    // picture into whatever it pops.
    if (std::find(pool_.begin(), pool_.end(), buffer) == pool_.end()) {
        std::fputs(MF_PRODUCT_TEXT "QsvDecoder Deleted refrence frame\n", stdout);
        return;
    }
    (void)freePool_.Push(buffer, closing_);
}

void AVH264Decoder::SetClosing()
{
    // The flag is set before the wake so that a woken waiter finds it set and doesn't go back to
    // waiting.
    closing_ = true;
    freePool_.WakeAll();
}

} // namespace MF_NAMESPACE
