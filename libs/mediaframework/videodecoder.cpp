#include "libs/mediaframework/videodecoder.h"

#include <cstdlib>
#include <cstring>

#include "libs/mediaframework/h264parametersets.h"
#include "libs/mediaframework/pictureholders.h"
#include "libs/mediaframework/videodecoderhandle.h"
#include "libs/platform/h264decoder.h"
#include "libs/runtime/log.h"

namespace MF_NAMESPACE {

namespace {

// Pops without waiting: an empty queue ends the drain at once.
const std::atomic<bool> kDoNotWait{true};

} // namespace

VideoDecHandle::VideoDecHandle(MF_NAME(ConnectionInterface)* sink) : sink_(sink)
{
    thread_.run = &VideoDecHandle::DecodeProcess;
    thread_.argument = this;
    thread_.name = "Orvanti " MF_PRODUCT_TEXT " Video Decoder Thread";
}

VideoDecHandle::~VideoDecHandle()
{
    BeginClose();
    thread_.Join();
    ReplaceDecoder(nullptr);
    FreeMemory();
}

void VideoDecHandle::BeginClose()
{
    closing_ = true;
    thread_.stop = true;
    input_.WakeAll();
    std::lock_guard<std::mutex> lock(decoderMutex_);
    if (decoder_)
        decoder_->SetClosing();
}

bool VideoDecHandle::Start()
{
    return thread_.Start();
}

bool VideoDecHandle::Push(MF_NAME(FrameBuffer)* buffer)
{
    return input_.Push(buffer, closing_);
}

void VideoDecHandle::Flush()
{
    // The owners (a stream's pool, say) would never see these buffers again.
    MF_NAME(FrameBuffer)* buffer = nullptr;
    while (input_.Pop(&buffer, kDoNotWait))
        HandBack(buffer);
    input_.Flush();
}

int VideoDecHandle::AllocateMemory(const CBVideoDataStruct_& description, int count,
                                   std::vector<MF_NAME(FrameBuffer)*>& out)
{
    for (int i = 0; i < count; ++i) {
        auto* b = new MF_NAME(FrameBuffer)();
        b->index = i;
        b->dataType = description.dataType;
        if (description.size > 0) {
            b->data = std::malloc(static_cast<size_t>(description.size));
            b->size = b->data ? description.size : 0;
        }
        out.push_back(b);
        ownBuffers_.push_back(b);
    }
    return count;
}

void VideoDecHandle::FreeMemory()
{
    while (!ownBuffers_.empty()) {
        MF_NAME(FrameBuffer)* b = ownBuffers_.back();
        ownBuffers_.pop_back();
        std::free(b->data);
        delete b;
    }
}

void VideoDecHandle::VideoFrameComplete(MF_NAME(FrameBuffer)* buffer)
{
    std::lock_guard<std::mutex> lock(decoderMutex_);
    if (decoder_)
        decoder_->FrameComplete(buffer);
}

bool VideoDecHandle::DecodeProcess(void* handle)
{
    return static_cast<VideoDecHandle*>(handle)->DecodeOne();
}

void VideoDecHandle::HandBack(MF_NAME(FrameBuffer)* buffer)
{
    if (buffer && buffer->owner)
        buffer->owner->VideoFrameComplete(buffer);
}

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
        const size_t size = buffer->data && buffer->size > 0 ? static_cast<size_t>(buffer->size) : 0;
        if (size == savedParameterSet_.size() && size > 0 &&
            std::memcmp(bytes, savedParameterSet_.data(), size) == 0) {
            HandBack(buffer);
            return true;
        }
        savedParameterSet_.assign(bytes, bytes + size);
        ReplaceDecoder(nullptr);

        AVCSequenceInfo info{};
        if (ParseSequenceParameterSet(bytes, static_cast<uint32_t>(size), &info) < 0) {
            HandBack(buffer);
            return true;
        }
        if (info.codedWidth > kMaxPictureWidth || info.codedHeight > kMaxPictureHeight) {
            MF_LOG() << "picture size " << info.codedWidth << "x" << info.codedHeight << " above "
                     << kMaxPictureWidth << "x" << kMaxPictureHeight << " refused, the stream is not decoded";
            HandBack(buffer);
            return true;
        }
        auto* next = new AVH264Decoder(sink_, buffer->surfaceMode);
        if (const int r = next->Init(buffer->isMirror, info.codedWidth, info.codedHeight); r != 0) {
            // Without output buffers or a codec the stream cannot go on: its
            // pictures go back undecoded until a new parameter set arrives.
            MF_LOG() << "decoder set-up failed (" << r << ") for " << info.codedWidth << "x" << info.codedHeight
                     << ", the stream is not decoded";
            delete next;
            HandBack(buffer);
            return true;
        }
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

int MF_NAME(VideoDecoder)::Init(MF_NAME(ConnectionInterface)* sink, MF_NAME(InterfaceVideoDataType_) /*type*/)
{
    Close();
    auto* handle = new VideoDecHandle(sink);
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
    VideoDecHandle* handle = handle_;
    // A Decode waiting for room returns -1 before the handle goes.
    guard_.Close([handle] {
        if (handle)
            handle->BeginClose();
    });
    handle_ = nullptr;
    delete handle;
}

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

void MF_NAME(VideoDecoder)::Pause(bool /*pause*/) {}

double MF_NAME(VideoDecoder)::GetCurrentPlaybackTime()
{
    return 0.0;
}

} // namespace MF_NAMESPACE
