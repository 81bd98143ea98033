// The framework's audio decoder: AAC (LC and ELD) and Apple Lossless frames in,
// 16-bit interleaved PCM out, on its own thread.
#pragma once

#include <vector>

#include "libs/platform/frametypes.h"
#include "libs/runtime/callerguard.h"

namespace MF_NAMESPACE {

class AUDDecAudioHandle;

// Calling order: Init with the frames' data type; AllocateMemory with the
// producer's description; Decode with the configuration buffer, then with
// each frame. Every decoded PCM buffer goes to the sink's CBReceiveAudio and
// must come back through its owner's AudioFrameComplete.
class MF_EXPORT MF_NAME(AudioDecoder) {
public:
    MF_NAME(AudioDecoder)();
    ~MF_NAME(AudioDecoder)();
    MF_NAME(AudioDecoder)(const MF_NAME(AudioDecoder)&) = delete;
    MF_NAME(AudioDecoder)& operator=(const MF_NAME(AudioDecoder)&) = delete;

    int Init(MF_NAME(ConnectionInterface) * sink, MF_NAME(InterfaceAudioDataType_) type);
    void Close();
    // Queues a compressed buffer (waits while 17 are queued); -1 without a
    // decoder or when it closes during the wait, the buffer then stays with the caller.
    int Decode(MF_NAME(FrameBuffer) * buffer);
    // Hands every queued compressed buffer back to its owner.
    void Flush();
    // Creates count buffers of description.size bytes owned by the decoder
    // (freed by FreeMemory or destruction); returns how many.
    int AllocateMemory(CBAudioDataStruct_ description, int count, std::vector<MF_NAME(FrameBuffer)*>& out);
    void FreeMemory(std::vector<MF_NAME(FrameBuffer)*>& buffers);
    void Pause(bool pause);
    double GetCurrentPlaybackTime();

private:
    AUDDecAudioHandle* handle_ = nullptr; // owned; read by callers inside guard_
    // Close waits for the host threads inside Decode and the other calls.
    CallerGuard guard_;
};

// PCM buffer size for decoded frames of f bytes and a threshold of t bytes: f
// itself when f >= t, else the smallest multiple k * f >= t with k >= 2.
int AudioPcmBufferSize(int frameBytes, int threshold);

} // namespace MF_NAMESPACE
