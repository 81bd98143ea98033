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

// The decoder thread owns the platform decoder: it creates, feeds and
// destroys it. Other threads reach it only through decoderMutex_, to forward a
// completed picture or to end its waits at shutdown.
class VideoDecHandle : public MF_NAME(FrameCompletionInterface) {
public:
    explicit VideoDecHandle(MF_NAME(ConnectionInterface)* sink);
    // Closing flag, wake, join, then the platform decoder and own buffers go.
    ~VideoDecHandle();
    // Sets the closing flag and wakes every wait, so a Push returns.
    void BeginClose();
    VideoDecHandle(const VideoDecHandle&) = delete;
    VideoDecHandle& operator=(const VideoDecHandle&) = delete;

    [[nodiscard]] bool Start();
    [[nodiscard]] bool Push(MF_NAME(FrameBuffer)* buffer);
    void Flush();
    int AllocateMemory(const CBVideoDataStruct_& description, int count, std::vector<MF_NAME(FrameBuffer)*>& out);
    void FreeMemory();

    void VideoFrameComplete(MF_NAME(FrameBuffer)* buffer) override;
    void AudioFrameComplete(MF_NAME(FrameBuffer)*) override {}

    // One step of the decoder thread; false ends the thread.
    static bool DecodeProcess(void* handle);

private:
    bool DecodeOne();
    void ReplaceDecoder(AVH264Decoder* next);
    static void HandBack(MF_NAME(FrameBuffer)* buffer);

    std::atomic<bool> closing_{false};
    MF_NAME(ConnectionInterface)* const sink_; // not owned
    std::vector<MF_NAME(FrameBuffer)*> ownBuffers_; // made by AllocateMemory, owned with their data
    BlockingFrameQueue<MF_NAME(FrameBuffer)*> input_{16};
    std::mutex decoderMutex_;
    AVH264Decoder* decoder_ = nullptr; // owned; replaced only on the decoder thread
    // The parameter-set buffer that made the current decoder, in full, so a
    // long one compares by all of its bytes.
    std::vector<uint8_t> savedParameterSet_;
    MF_NAME(Thread) thread_;
};

} // namespace MF_NAMESPACE
