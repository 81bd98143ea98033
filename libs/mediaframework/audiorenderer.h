// The framework's audio renderer: plays 16-bit PCM on the default output and
// lends its own output blocks to the decoder as frame buffers, so decoded PCM
// is played from where it was written.
#pragma once

#include <string>
#include <vector>

#include "libs/platform/frametypes.h"

namespace MF_NAMESPACE {

class PcmOutputState;

// Calling order: Init; AllocateMemory (the buffers the decoder fills);
// RenderFrame for each filled buffer, which comes back to its owner once
// played; Close. A new stream gets a new renderer (or Close, Reset and again).
class MF_EXPORT MF_NAME(AudioRenderer) {
public:
    MF_NAME(AudioRenderer)();
    ~MF_NAME(AudioRenderer)();
    MF_NAME(AudioRenderer)(const MF_NAME(AudioRenderer)&) = delete;
    MF_NAME(AudioRenderer)& operator=(const MF_NAME(AudioRenderer)&) = delete;

    // Opens the default output; the device name and frame size are not used.
    int Init(std::string device, int sampleRate, int channels, int bitsPerSample, int frameSize);
    void Close();
    int AllocateMemory(CBAudioDataStruct_ description, int count, std::vector<MF_NAME(FrameBuffer)*>& out);
    // Queues one of this renderer's buffers; waits while all of them are
    // queued. Any buffer it cannot play goes back to its owner at once, with -1.
    int RenderFrame(MF_NAME(FrameBuffer) * buffer);
    void Reset();
    void Pause(bool pause);
    void FreeMemory(std::vector<MF_NAME(FrameBuffer)*>& buffers);
    double GetCurrentPlaybackTime();

    // The default output's volume on a 0 to 30 scale; 0 or -1.
    static int GetVolume(float* volume);
    static int SetVolume(float volume);

private:
    PcmOutputState* state_;
};

} // namespace MF_NAMESPACE
