/*
 * Turns a queue of coded H.264 buffers into calls on a platform decoder, behind a public class
 * that can be closed while host threads are still inside it. Decode pushes into the input queue; a
 * dedicated thread pops one buffer per DecodeOne, rebuilds the platform decoder when the parameter
 * set changes, feeds it and hands the buffer back. Shutdown has a fixed order: set the closing
 * flags, wake the waits, join the thread, then destroy the decoder and the owned buffers.
 * decoderMutex_ guards the decoder pointer against the other threads.
 */
#include "libs/mediaframework/videodecoder.h"

#include <cstdlib>
#include <cstring>

#include "libs/mediaframework/h264parametersets.h"
#include "libs/mediaframework/pictureholders.h"
#include "libs/mediaframework/videodecoderhandle.h"
#include "libs/mediaframework/videodecodervpx.h"
#include "libs/platform/h264decoder.h"
#include "libs/runtime/log.h"

namespace MF_NAMESPACE {

namespace {

// Pops without waiting: an empty queue ends the drain at once.
const std::atomic<bool> kDoNotWait{true};

} // namespace

VideoStreamHandle::VideoStreamHandle(MF_NAME(ConnectionInterface)* sink) : sink_(sink)
{
    thread_.run = &VideoStreamHandle::DecodeProcess;
    thread_.argument = this;
    thread_.name = "Orvanti " MF_PRODUCT_TEXT " Video Decoder Thread";
}

VideoStreamHandle::~VideoStreamHandle()
{
    Stop();
    FreeMemory();
}

// The flags are set before the wake, so a woken Pop or Push finds them set and returns instead of
// waiting again. The join comes last, as the thread may still be blocked on the queue until then.
void VideoStreamHandle::Stop()
{
    closing_ = true;
    thread_.stop = true;
    input_.WakeAll();
    thread_.Join();
}

void VideoStreamHandle::BeginClose()
{
    closing_ = true;
    thread_.stop = true;
    input_.WakeAll();
}

bool VideoStreamHandle::Start()
{
    return thread_.Start();
}

bool VideoStreamHandle::Push(MF_NAME(FrameBuffer)* buffer)
{
    return input_.Push(buffer, closing_);
}

void VideoStreamHandle::Flush()
{
    // The owners (a stream's pool, say) would never see these buffers again.
    MF_NAME(FrameBuffer)* buffer = nullptr;
    while (input_.Pop(&buffer, kDoNotWait))
        HandBack(buffer);
    input_.Flush();
}

// Appends to `out` without clearing it. A size of zero or less leaves a buffer without data, and a
// failed malloc gives null data with a byte count of 0; the result is `count` all the same.
int VideoStreamHandle::AllocateMemory(const CBVideoDataStruct_& description, int count,
                                      std::vector<MF_NAME(FrameBuffer)*>& out)
{
    for (int i = 0; i < count; ++i) {
        auto* b = new MF_NAME(FrameBuffer)();
        b->index = i;
        b->dataType = description.dataType;
        if (description.size > 0) {
            b->data = std::malloc(static_cast<size_t>(description.size));
            FrameBytes(*b) = b->data ? description.size : 0;
        }
        out.push_back(b);
        ownBuffers_.push_back(b);
    }
    return count;
}

void VideoStreamHandle::FreeMemory()
{
    while (!ownBuffers_.empty()) {
        MF_NAME(FrameBuffer)* b = ownBuffers_.back();
        ownBuffers_.pop_back();
        std::free(b->data);
        delete b;
    }
}

bool VideoStreamHandle::DecodeProcess(void* handle)
{
    return static_cast<VideoStreamHandle*>(handle)->DecodeOne();
}

void VideoStreamHandle::HandBack(MF_NAME(FrameBuffer)* buffer)
{
    if (buffer && buffer->owner)
        buffer->owner->VideoFrameComplete(buffer);
}

VideoDecHandle::VideoDecHandle(MF_NAME(ConnectionInterface)* sink) : VideoStreamHandle(sink) {}

// BeginClose goes before the join because the thread may be waiting inside the platform decoder, a
// wait that Stop alone would not end. Once the thread is gone, this one may replace decoder_.
VideoDecHandle::~VideoDecHandle()
{
    BeginClose();
    Stop();
    ReplaceDecoder(nullptr);
}

// closing_ is set before the lock is taken. A decoder already installed gets SetClosing here; one
// installed later gets it from ReplaceDecoder, which tests closing_ under the same mutex, so
// neither order misses it.
void VideoDecHandle::BeginClose()
{
    VideoStreamHandle::BeginClose();
    std::lock_guard<std::mutex> lock(decoderMutex_);
    if (decoder_)
        decoder_->SetClosing();
}

// The lock keeps the decoder from being swapped out and deleted during the call; with no decoder
// installed the buffer is ignored.
void VideoDecHandle::VideoFrameComplete(MF_NAME(FrameBuffer)* buffer)
{
    std::lock_guard<std::mutex> lock(decoderMutex_);
    if (decoder_)
        decoder_->FrameComplete(buffer);
}

// Swaps under the mutex but returns pictures and deletes outside it, so BeginClose and
// VideoFrameComplete need not wait for the renderers. A null `next` leaves the stream without a
// decoder; a null `old` makes the last two steps do nothing.
void VideoDecHandle::ReplaceDecoder(AVH264Decoder* next)
{
    AVH264Decoder* old;
    {
        std::lock_guard<std::mutex> lock(decoderMutex_);
        old = decoder_;
        decoder_ = next;
        // Destruction may have begun between the pop and now.
        if (next && closing_)
            next->SetClosing();
    }
    // A renderer may still hold pictures that carry the old decoder as owner.
    ReturnHeldPictures(old);
    delete old;
}

bool VideoDecHandle::DecodeOne()
{
    MF_NAME(FrameBuffer)* buffer = nullptr;
    if (!input_.Pop(&buffer, closing_))
        return false;

    if (buffer->dataType == ENUM_INTERFACE_DATA_H264_CONFIG_DATA) {
        const auto* bytes = static_cast<const uint8_t*>(buffer->data);
        const size_t size = buffer->data && FrameBytes(*buffer) > 0 ? static_cast<size_t>(FrameBytes(*buffer)) : 0;
        // A byte-for-byte repeat of the saved set keeps the running decoder and is not fed to it.
        if (size == savedParameterSet_.size() && size > 0 &&
            std::memcmp(bytes, savedParameterSet_.data(), size) == 0) {
            HandBack(buffer);
            return true;
        }
        // Saving the set and removing the old decoder come before parsing: when a check below
        // fails, decoder_ stays null, later pictures go back undecoded, and an identical set is
        // not tried again.
        savedParameterSet_.assign(bytes, bytes + size);
        ReplaceDecoder(nullptr);

        AVCSequenceInfo info{};
        if (ParseSequenceParameterSet(bytes, static_cast<uint32_t>(size), &info) < 0) {
            HandBack(buffer);
            return true;
        }
        // The limits apply to the coded size, before cropping: a 1920x1080 stream is tested as
        // 1920x1088.
        if (info.codedWidth > kMaxPictureWidth || info.codedHeight > kMaxPictureHeight) {
            MF_LOG() << "picture size " << info.codedWidth << "x" << info.codedHeight << " above "
                     << kMaxPictureWidth << "x" << kMaxPictureHeight << " refused, the stream is not decoded";
            HandBack(buffer);
            return true;
        }
        auto* next = new AVH264Decoder(sink_, FrameMemoryType(*buffer));
        if (const int r = next->Init(FrameMirror(*buffer), info.codedWidth, info.codedHeight); r != 0) {
            // Without output buffers or a codec the stream cannot go on: its
            // pictures go back undecoded until a new parameter set arrives.
            MF_LOG() << "decoder set-up failed (" << r << ") for " << info.codedWidth << "x" << info.codedHeight
                     << ", the stream is not decoded";
            // It was not installed yet, so VideoFrameComplete cannot reach it and it is deleted
            // directly.
            delete next;
            HandBack(buffer);
            return true;
        }
        // The parameter set itself then also goes to the new decoder, through the common path
        // below.
        ReplaceDecoder(next);
    }

    // The decoder thread alone replaces decoder_, so it reads it unlocked here.
    if (decoder_)
        decoder_->DecodeFrame(buffer);
    HandBack(buffer);
    return true;
}

MF_NAME(VideoDecoder)::MF_NAME(VideoDecoder)() = default;

MF_NAME(VideoDecoder)::~MF_NAME(VideoDecoder)()
{
    Close();
}

namespace {

VideoStreamHandle* CreateHandle(MF_NAME(ConnectionInterface)* sink, int32_t type)
{
#ifdef MF_WITH_VP8
    switch (type) {
    case ENUM_INTERFACE_DATA_H264:
    case ENUM_INTERFACE_DATA_H264_CONFIG_DATA:
        return new VideoDecHandle(sink);
    case ENUM_INTERFACE_DATA_VP8:
    case ENUM_INTERFACE_DATA_VP8_KEY_FRAME:
        return new VideoDecVpxHandle(sink);
    default:
        MF_LOG() << "video data type " << type << " is not decoded";
        return nullptr;
    }
#else
    (void)type;
    return new VideoDecHandle(sink);
#endif
}

} // namespace

// The old handle goes first, even if the new one then fails. In that case handle_ stays null and
// the guard closed, so Decode returns -1.
int MF_NAME(VideoDecoder)::Init(MF_NAME(ConnectionInterface)* sink, MF_NAME(InterfaceVideoDataType_) type)
{
    Close();
    VideoStreamHandle* handle = CreateHandle(sink, type);
    if (!handle)
        return -1;
    if (!handle->Start()) {
        MF_LOG() << "the decoder thread did not start";
        delete handle;
        return -1;
    }
    // No caller is inside while the guard is closed.
    handle_ = handle;
    guard_.Reopen();
    return 0;
}

void MF_NAME(VideoDecoder)::Close()
{
    VideoStreamHandle* handle = handle_;
    // A Decode waiting for room returns -1 before the handle goes.
    guard_.Close([handle] {
        if (handle)
            handle->BeginClose();
    });
    // No host thread is inside a call that uses the handle by now. A second Close finds null here
    // and deletes nothing.
    handle_ = nullptr;
    delete handle;
}

// The scope stays held while Push waits for room, which is why Close has to wake that wait before
// it can finish.
int MF_NAME(VideoDecoder)::Decode(MF_NAME(FrameBuffer)* buffer)
{
    CallerGuard::Scope inside(guard_);
    if (!inside || !handle_ || !buffer)
        return -1;
    return handle_->Push(buffer) ? 0 : -1;
}

void MF_NAME(VideoDecoder)::Flush()
{
    CallerGuard::Scope inside(guard_);
    if (inside && handle_)
        handle_->Flush();
}

int MF_NAME(VideoDecoder)::AllocateMemory(CBVideoDataStruct_ description, int count,
                                          std::vector<MF_NAME(FrameBuffer)*>& out)
{
    CallerGuard::Scope inside(guard_);
    if (!inside || !handle_)
        return 0;
    return handle_->AllocateMemory(description, count, out);
}

void MF_NAME(VideoDecoder)::FreeMemory(std::vector<MF_NAME(FrameBuffer)*>& /*buffers*/)
{
    CallerGuard::Scope inside(guard_);
    if (inside && handle_)
        handle_->FreeMemory();
}

// Has no effect: the thread goes on decoding whatever is queued.
void MF_NAME(VideoDecoder)::Pause(bool /*pause*/) {}

double MF_NAME(VideoDecoder)::GetCurrentPlaybackTime()
{
    return 0.0;
}

} // namespace MF_NAMESPACE
