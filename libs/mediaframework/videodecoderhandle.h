// The running state behind one Init of the video decoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "libs/runtime/blockingframequeue.h"
#include "libs/platform/frametypes.h"
#include "libs/runtime/thread.h"

namespace MF_NAMESPACE {

class AVH264Decoder;

// What every stream kind shares: the input queue, the encoded buffers made by
// AllocateMemory and the decoder thread, which runs DecodeOne.
class VideoStreamHandle : public MF_NAME(FrameCompletionInterface) {
public:
    explicit VideoStreamHandle(MF_NAME(ConnectionInterface)* sink);
    virtual ~VideoStreamHandle();
    VideoStreamHandle(const VideoStreamHandle&) = delete;
    VideoStreamHandle& operator=(const VideoStreamHandle&) = delete;

    // Sets the closing flag and wakes every wait, so a Push returns.
    virtual void BeginClose();

    [[nodiscard]] bool Start();
    [[nodiscard]] bool Push(MF_NAME(FrameBuffer)* buffer);
    void Flush();
    int AllocateMemory(const CBVideoDataStruct_& description, int count, std::vector<MF_NAME(FrameBuffer)*>& out);
    void FreeMemory();

    void AudioFrameComplete(MF_NAME(FrameBuffer)*) override {}

protected:
    // One step of the decoder thread; false ends the thread.
    virtual bool DecodeOne() = 0;
    // Called first by each derived destructor: closing flag, wake, join.
    void Stop();
    static void HandBack(MF_NAME(FrameBuffer)* buffer);

    std::atomic<bool> closing_{false};
    MF_NAME(ConnectionInterface)* const sink_; // not owned
    BlockingFrameQueue<MF_NAME(FrameBuffer)*> input_{16};

private:
    static bool DecodeProcess(void* handle);

    std::vector<MF_NAME(FrameBuffer)*> ownBuffers_; // made by AllocateMemory, owned with their data
    MF_NAME(Thread) thread_;
};

// The H.264 stream. The decoder thread owns the platform decoder: it creates,
// feeds and destroys it. Other threads reach it only through decoderMutex_, to
// forward a completed picture or to end its waits at shutdown.
class VideoDecHandle : public VideoStreamHandle {
public:
    explicit VideoDecHandle(MF_NAME(ConnectionInterface)* sink);
    // Stops the thread, then the platform decoder goes.
    ~VideoDecHandle() override;
    void BeginClose() override;

    void VideoFrameComplete(MF_NAME(FrameBuffer)* buffer) override;

private:
    bool DecodeOne() override;
    void ReplaceDecoder(AVH264Decoder* next);

    std::mutex decoderMutex_;
    AVH264Decoder* decoder_ = nullptr; // owned; replaced only on the decoder thread
    // The parameter-set buffer that made the current decoder, in full, so a
    // long one compares by all of its bytes.
    std::vector<uint8_t> savedParameterSet_;
};

} // namespace MF_NAMESPACE
