// The library's exported H.264 decoder: coded buffers in, NV12 pictures out to
// a sink that implements the library's connection interface.
#pragma once

#include <vector>

#include "libs/platform/frametypes.h"
#include "libs/runtime/callerguard.h"

namespace MF_NAMESPACE {

class VideoStreamHandle;

// Init starts the decoder thread. Decode, Flush, AllocateMemory and FreeMemory
// are called from the host's thread; the sink's callbacks all come from the
// decoder thread. Every coded buffer goes back through its owner once used.
class MF_EXPORT MF_NAME(VideoDecoder) {
public:
    MF_NAME(VideoDecoder)();
    ~MF_NAME(VideoDecoder)();
    MF_NAME(VideoDecoder)(const MF_NAME(VideoDecoder)&) = delete;
    MF_NAME(VideoDecoder)& operator=(const MF_NAME(VideoDecoder)&) = delete;

    // Replaces any running handle. The Google Cast build picks the stream kind
    // by type (H.264 0/1, VP8 2/3, any other: -1 and no handle); the AirPlay
    // build decodes H.264 whatever the type. -1 too when the thread cannot start.
    int Init(MF_NAME(ConnectionInterface)* sink, MF_NAME(InterfaceVideoDataType_) type);
    void Close();
    // Queues the buffer (which must carry an owner), waiting while 17 wait.
    // -1 before Init or when the decoder closes during the wait.
    int Decode(MF_NAME(FrameBuffer)* buffer);
    // Drops the queued buffers, handing each back to its owner.
    void Flush();
    // Buffers owned by the decoder until FreeMemory or destruction; they carry
    // no owner. The caller must not call this while the decoder uses them.
    int AllocateMemory(CBVideoDataStruct_ description, int count, std::vector<MF_NAME(FrameBuffer)*>& out);
    // Frees every buffer AllocateMemory made; the argument is not read.
    void FreeMemory(std::vector<MF_NAME(FrameBuffer)*>& buffers);
    void Pause(bool pause);
    double GetCurrentPlaybackTime();

private:
    VideoStreamHandle* handle_ = nullptr; // owned; read by callers inside guard_
    // Close waits for the host threads inside Decode and the other calls.
    CallerGuard guard_;
};

} // namespace MF_NAMESPACE
