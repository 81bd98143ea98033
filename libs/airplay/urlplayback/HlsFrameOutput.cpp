#include "libs/airplay/urlplayback/HlsFrameOutput.h"

#include <cstring>

#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

HlsFrameOutput::HlsFrameOutput(PelorusConnectionInterface* host, OrvantiInitDeinitListener* listener,
                               PelorusFrameCompletionInterface* owner, const std::atomic<bool>* stop)
    : host_(host)
    , listener_(listener)
    , owner_(owner)
    , stop_(stop)
{
}

void HlsFrameOutput::Fill(Medium& medium, double duration)
{
    medium.free.Flush();
    std::lock_guard<std::mutex> lock(medium.lock);
    for (PelorusFrameBuffer* buffer : medium.all) {
        buffer->owner = owner_;
        buffer->movieDuration = duration;
        buffer->isMirror = false;
        (void)medium.free.Push(buffer, *stop_);
    }
}

void HlsFrameOutput::SetUpVideo(double duration, int videoInfo)
{
    if (listener_)
        listener_->VideoInit(ENUM_INTERFACE_DATA_H264);
    CBVideoDataStruct_ description;
    description.dataType = ENUM_INTERFACE_DATA_H264_CONFIG_DATA;
    description.rotation = videoInfo;
    description.size = video_.size;
    description.movieDuration = duration;
    description.isMirror = false;
    {
        std::lock_guard<std::mutex> lock(video_.lock);
        video_.all.clear();
        if (host_)
            host_->CBAllocateVideo(description, kHlsBuffersPerMedium, video_.all);
    }
    Fill(video_, duration);
    videoSetUp_ = true;
}

void HlsFrameOutput::SetUpAudio(double duration)
{
    CBAudioDataStruct_ description{};
    description.size = audio_.size;
    description.movieDuration = duration;
    description.dataType = ENUM_INTERFACE_DATA_AAC_CONFIG_DATA;
    description.isMirror = false;
    {
        std::lock_guard<std::mutex> lock(audio_.lock);
        audio_.all.clear();
        if (host_) {
            host_->CBInitAudio(false, ENUM_INTERFACE_DATA_AAC, 0, 0, 0, 0);
            host_->CBAllocateAudio(description, kHlsBuffersPerMedium, audio_.all);
        }
    }
    Fill(audio_, duration);
    audioSetUp_ = true;
}

void HlsFrameOutput::EndAudio()
{
    {
        std::lock_guard<std::mutex> lock(audio_.lock);
        audio_.all.clear();
    }
    audio_.free.Flush();
    if (audioSetUp_ && host_)
        host_->CBDeInitAudio(false, ENUM_INTERFACE_DATA_AAC);
    audioSetUp_ = false;
}

void HlsFrameOutput::EndVideo()
{
    {
        std::lock_guard<std::mutex> lock(video_.lock);
        video_.all.clear();
    }
    video_.free.Flush();
    if (videoSetUp_ && listener_)
        listener_->VideoDeinit(ENUM_INTERFACE_DATA_H264);
    videoSetUp_ = false;
}

void HlsFrameOutput::SetBufferSizes(int video, int audio)
{
    video_.size = video;
    audio_.size = audio;
}

void HlsFrameOutput::WakeAll()
{
    video_.free.WakeAll();
    audio_.free.WakeAll();
}

bool HlsFrameOutput::Send(Medium& medium, bool video, const uint8_t* data, size_t length, double time, int dataType,
                          double playlistTime)
{
    if (length > static_cast<size_t>(medium.size)) {
        if (!medium.overLogged)
            MF_LOG() << (video ? "access unit" : "audio frame") << " of " << length << " bytes exceeds the "
                     << medium.size << "-byte buffers; dropped";
        medium.overLogged = true;
        return false;
    }
    PelorusFrameBuffer* buffer = nullptr;
    if (!medium.free.Pop(&buffer, *stop_) || !buffer)
        return false;
    std::memcpy(buffer->data, data, length);
    buffer->size = static_cast<int32_t>(length);
    buffer->timestamp = time;
    buffer->reservedTime = playlistTime;
    buffer->dataType = dataType;
    buffer->owner = owner_;
    // The host tells a played item's frames from the mirrored screen's by this.
    buffer->isMirror = false;
    if (host_) {
        if (video)
            host_->CBReceiveVideo(buffer, false);
        else
            host_->CBReceiveAudio(buffer, false);
    }
    return true;
}

bool HlsFrameOutput::SendVideo(const uint8_t* data, size_t length, double time, int dataType, double playlistTime)
{
    return Send(video_, true, data, length, time, dataType, playlistTime);
}

bool HlsFrameOutput::SendAudio(const uint8_t* data, size_t length, double time, int dataType, double playlistTime)
{
    return Send(audio_, false, data, length, time, dataType, playlistTime);
}

bool HlsFrameOutput::Return(Medium& medium, PelorusFrameBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(medium.lock);
    for (PelorusFrameBuffer* b : medium.all) {
        if (b == buffer) {
            (void)medium.free.Push(buffer, *stop_);
            return true;
        }
    }
    return false;
}

bool HlsFrameOutput::ReturnVideo(PelorusFrameBuffer* buffer)
{
    return Return(video_, buffer);
}

bool HlsFrameOutput::ReturnAudio(PelorusFrameBuffer* buffer)
{
    return Return(audio_, buffer);
}

} // namespace orvanti::pelorus::sdk
