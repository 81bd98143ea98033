/*
 * Decodes queued VP8 buffers with libvpx and copies the pictures into buffers obtained from the
 * sink. DecodeOne feeds the decoder, which reports pictures to OnDecoded; that announces a new
 * size when needed, waits for a free buffer, fills it and delivers it with this handle as owner.
 * The sink's return call, VideoFrameComplete, puts the buffer back into free_ for a later picture.
 * outputLock_ guards the list of current buffers between the two sides.
 */
#include "libs/mediaframework/videodecodervpx.h"

#ifdef MF_WITH_VP8
#include <algorithm>
#include <cstring>

#include <vpx/vpx_image.h>

#include "libs/runtime/log.h"

namespace MF_NAMESPACE {

namespace {

const auto kYv12 = static_cast<MF_NAME(InterfaceVideoDataType_)>(kYv12DataType);

// Goes row by row because the two pitches may differ; the offsets are computed in 64 bits so that
// a large plane cannot overflow them.
void CopyPlane(uint8_t* to, int32_t toPitch, const uint8_t* from, int fromStride, int32_t rowBytes, int32_t rows)
{
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(to + int64_t{r} * toPitch, from + int64_t{r} * fromStride, static_cast<size_t>(rowBytes));
}

} // namespace

VideoDecVpxHandle::VideoDecVpxHandle(MF_NAME(ConnectionInterface)* sink) : VideoStreamHandle(sink)
{
    decoder_.SetDecodedCallback(this);
    if (decoder_.InitDecoder(nullptr, kLibvpxThreads) != 0)
        MF_LOG() << "the VP8 decoder could not be initialised";
}

VideoDecVpxHandle::~VideoDecVpxHandle()
{
    BeginClose();
    Stop();
    (void)decoder_.ReleaseDecoder();
}

// The decoder thread may also be waiting in OnDecoded for a returned buffer; waking the input
// queue alone would leave the join in the destructor stuck.
void VideoDecVpxHandle::BeginClose()
{
    VideoStreamHandle::BeginClose();
    free_.WakeAll();
}

void VideoDecVpxHandle::VideoFrameComplete(MF_NAME(FrameBuffer)* buffer)
{
    // Held over both the search and the push, so Announce cannot switch to a new set of buffers in
    // between.
    std::lock_guard<std::mutex> lock(outputLock_);
    // A buffer of an earlier size stays with the sink.
    if (std::find(outputs_.begin(), outputs_.end(), buffer) != outputs_.end())
        (void)free_.Push(buffer, closing_);
}

bool VideoDecVpxHandle::DecodeOne()
{
    MF_NAME(FrameBuffer)* buffer = nullptr;
    if (!input_.Pop(&buffer, closing_))
        return false;
    EncodedVideoImage image;
    image.data = static_cast<const uint8_t*>(buffer->data);
    image.size = static_cast<uint32_t>(std::max(FrameBytes(*buffer), 0));
    image.capacity = image.size;
    // Seconds become whole microseconds, 1.5 giving 1500000; OnDecoded converts them back.
    image.timestamp = static_cast<int64_t>(buffer->timestamp * 1000000.0);
    image.complete = true;
    image.frameType = buffer->dataType == ENUM_INTERFACE_DATA_VP8_KEY_FRAME ? EncodedVideoImage::kKeyFrame
                                                                             : EncodedVideoImage::kDeltaFrame;
    (void)decoder_.DecodeFrame(image, false, nullptr, 0);
    // Comes after DecodeFrame because `image` points into this buffer's data.
    HandBack(buffer);
    return true;
}

bool VideoDecVpxHandle::Announce(int32_t width, int32_t height)
{
    // Skipped for the first picture, when no size has been announced to the sink yet.
    if (width_ > 0 && height_ > 0)
        sink_->CBDeInitVideo(true, kYv12);
    width_ = width;
    height_ = height;
    sink_->CBInitVideo(true, kYv12, width, height);
    const CBVideoDataStruct_ description = PlainPictureDescription(kYv12DataType, width, height);
    capacity_ = description.size;
    std::vector<MF_NAME(FrameBuffer)*> made;
    sink_->CBAllocateVideo(description, kOutputBuffers, made);
    // More than asked for would not fit the free queue; those stay with the sink.
    if (made.size() > static_cast<size_t>(kOutputBuffers))
        made.resize(kOutputBuffers);
    {
        // List and free queue change together, so a late return of an old buffer fails the search
        // in VideoFrameComplete and cannot enter the new queue.
        std::lock_guard<std::mutex> lock(outputLock_);
        outputs_ = made;
        free_.Flush();
    }
    if (made.empty())
        MF_LOG() << "the sink gave no output buffers for " << width << "x" << height;
    for (MF_NAME(FrameBuffer)* b : made) {
        b->carriedValue = 0;
        if (!free_.Push(b, closing_))
            return false;
    }
    return true;
}

void VideoDecVpxHandle::OnDecoded(const vpx_image* image, int64_t timestampUs, int32_t /*quantizer*/)
{
    const auto width = static_cast<int32_t>(image->d_w);
    const auto height = static_cast<int32_t>(image->d_h);
    if (width <= 0 || height <= 0 || width > kMaxPictureWidth || height > kMaxPictureHeight) {
        MF_LOG() << "VP8 picture of " << width << "x" << height << " not shown";
        return;
    }
    if ((width != width_ || height != height_) && !Announce(width, height))
        return;
    {
        // With no buffers for this size the Pop below would wait until shutdown, so the picture is
        // dropped instead.
        std::lock_guard<std::mutex> lock(outputLock_);
        if (outputs_.empty())
            return;
    }
    MF_NAME(FrameBuffer)* out = nullptr;
    if (!free_.Pop(&out, closing_))
        return;
    out->timestamp = static_cast<double>(timestampUs) / 1000000.0;
    // Packed YV12 at the sink's pitch: Y, then V, then U, chroma at half the pitch.
    const Nv12Layout layout = Nv12LayoutFor(width, height);
    // The sink was asked for buffers of capacity_ bytes.
    if (out->data && layout.bytes <= capacity_) {
        auto* y = static_cast<uint8_t*>(out->data);
        // For 641x481 the pitch is 642, with 481 luma and 241 chroma rows: V starts at byte
        // 308802, U at 386163, and the picture ends at 463524.
        uint8_t* v = y + int64_t{layout.pitch} * layout.lumaRows;
        uint8_t* u = v + int64_t{layout.pitch / 2} * layout.chromaRows;
        const int32_t chromaWidth = (width + 1) / 2;
        CopyPlane(y, layout.pitch, image->planes[VPX_PLANE_Y], image->stride[VPX_PLANE_Y], width, height);
        CopyPlane(v, layout.pitch / 2, image->planes[VPX_PLANE_V], image->stride[VPX_PLANE_V], chromaWidth,
                  layout.chromaRows);
        CopyPlane(u, layout.pitch / 2, image->planes[VPX_PLANE_U], image->stride[VPX_PLANE_U], chromaWidth,
                  layout.chromaRows);
        FrameBytes(*out) = static_cast<int32_t>(layout.bytes);
        SetPicturePitch(*out, layout.pitch);
        FrameMemoryType(*out) = kSystemMemorySurfaceMode;
    } else {
        MF_LOG() << "output buffer too small for a " << width << "x" << height << " picture";
    }
    // The buffer is delivered even when nothing was copied; with the owner set, the sink can
    // return it to free_.
    out->dataType = kYv12DataType;
    out->owner = this;
    sink_->CBReceiveVideo(out, false);
}

} // namespace MF_NAMESPACE
#endif
