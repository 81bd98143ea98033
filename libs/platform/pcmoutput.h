// PCM output to the default PulseAudio sink, in the shape of a device that
// plays queued blocks and reports each one when it has been played.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "libs/runtime/mfname.h"
#include "libs/runtime/thread.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace MF_NAMESPACE {

class PcmOutput {
public:
    // Called once per written block, with the tag given to Write, when the
    // server has played it (or when Close drops it). Never called with a lock
    // of this class held; it runs on the output's completion thread, or on the
    // thread that calls Close.
    using DoneFunction = void (*)(void* context, void* tag);

    PcmOutput() = default;
    ~PcmOutput();
    PcmOutput(const PcmOutput&) = delete;
    PcmOutput& operator=(const PcmOutput&) = delete;

    // Opens a playback stream of signed little-endian samples on the default
    // sink; false when no server is reachable or the format is refused.
    bool Open(int sampleRate, int channels, int bitsPerSample, DoneFunction done, void* context);
    bool IsOpen() const { return stream_ != nullptr; }

    // Queues a copy of the block; false when it could not be queued (the
    // block is then not reported).
    bool Write(const void* data, size_t size, void* tag);
    // Stops (true) or resumes (false) playback where it stands.
    bool Pause(bool pause);
    // Drops what is queued, reports every block not yet reported, closes the stream.
    void Close();

    // The default sink's volume on a 0 to 30 scale.
    static bool GetVolume(float* volume);
    static bool SetVolume(float volume);

private:
    struct Pending {
        uint64_t end; // write position just after the block
        void* tag;
    };

    // One pass of the completion thread: false once the output stops.
    static bool CompletionStep(void* self);
    // Blocks whose end the server has read, taken off the pending list.
    void TakePlayed(std::deque<Pending>* played);
    void Report(std::deque<Pending>& blocks);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    DoneFunction done_ = nullptr;
    void* doneContext_ = nullptr;
    size_t frameBytes_ = 0;
    uint64_t written_ = 0;
    bool paused_ = false;

    std::mutex pendingLock_;
    std::deque<Pending> pending_;
    int64_t lastWriteNs_ = 0; // under pendingLock_
    std::atomic<bool> stopping_{false};
    MF_NAME(Thread) completion_;
};

} // namespace MF_NAMESPACE
