/*
 * Plays PCM straight from one ring of equal-sized blocks: AllocateMemory wraps each block in a
 * FrameBuffer, and RenderFrame finds the block by its data pointer and queues it on the output.
 * The output's callback then counts the block as free and returns the buffer to its owner. An
 * atomic count and one event link the two sides, so a RenderFrame that finds the whole ring queued
 * sleeps until a block is done. Init and AllocateMemory must both succeed before a frame can play.
 */
#include "libs/mediaframework/audiorenderer.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "libs/platform/pcmoutput.h"
#include "libs/runtime/callerguard.h"

namespace MF_NAMESPACE {

using FrameBuffer = MF_NAME(FrameBuffer);

namespace {

// One output block of the ring and the frame buffer last written with it.
struct OutputHeader {
    uint8_t* data = nullptr;
    int32_t size = 0;
    bool prepared = false;
    FrameBuffer* user = nullptr;
};

// Auto-reset event: one Wait consumes one Set.
class Event {
public:
    // The flag stays set until a Wait takes it, so a Set that comes before the Wait is not lost;
    // two Sets in a row still release one Wait.
    void Set()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        cv_.notify_one();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return signalled_; });
        signalled_ = false;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

void HandBack(FrameBuffer* buffer)
{
    if (buffer && buffer->owner)
        buffer->owner->AudioFrameComplete(buffer);
}

} // namespace

class PcmOutputState {
public:
    // A block has been played (or dropped by Close): its header is free again
    // and its frame buffer goes back to its owner.
    static void PcmOutputDoneCallback(void* context, void* tag)
    {
        auto* state = static_cast<PcmOutputState*>(context);
        auto* header = static_cast<OutputHeader*>(tag);
        // An old value of -1 means a RenderFrame has taken a header in advance and sleeps on the
        // event. The count rises before the buffer is handed back, so an owner that renders it
        // again finds the header already counted.
        if (state->freeHeaders.fetch_add(1) == -1)
            state->event.Set();
        HandBack(header->user);
    }

    void Close()
    {
        // A RenderFrame waiting for a free header gives up before the block goes.
        callers.Close([this] { event.Set(); });
        // Queued blocks come back through the callback here.
        output.Close();
        // The headers and the block may go only after the output has closed, because queued blocks
        // and callback tags point into both.
        open = false;
        for (OutputHeader& h : headers)
            h.prepared = false;
        headers.clear();
        std::free(block);
        block = nullptr;
        for (FrameBuffer* b : ownBuffers)
            delete b;
        ownBuffers.clear();
    }

    // Callers inside RenderFrame; Close waits for them. Closed from Close
    // until Init or Reset.
    CallerGuard callers;
    PcmOutput output;
    bool open = false;
    std::vector<FrameBuffer*> ownBuffers;
    uint8_t* block = nullptr;
    // Element addresses serve as the output's tags, so the vector must not be resized while blocks
    // are queued.
    std::vector<OutputHeader> headers;
    // Below zero while a RenderFrame waits. With 3 of 3 headers queued it is 0; a fourth
    // RenderFrame makes it -1 and sleeps, and the next callback brings it back to 0.
    std::atomic<int32_t> freeHeaders{0};
    Event event;
    int nextHeader = 0;
    int bytesPerSecond = 0;
    int headerCount = 0;
    int frameSize = 0;
};

MF_NAME(AudioRenderer)::MF_NAME(AudioRenderer)() : state_(new PcmOutputState) {}

MF_NAME(AudioRenderer)::~MF_NAME(AudioRenderer)()
{
    if (state_->open)
        state_->output.Pause(true);
    state_->Close();
    delete state_;
}

int MF_NAME(AudioRenderer)::Init(std::string, int sampleRate, int channels, int bitsPerSample, int frameSize)
{
    if (!state_)
        return -1;
    state_->frameSize = frameSize;
    // Close sets the event even when nobody waits; a signal left over from it would let a
    // RenderFrame pass a full ring.
    state_->event.Reset();
    state_->callers.Reopen();
    state_->open = state_->output.Open(sampleRate, channels, bitsPerSample, &PcmOutputState::PcmOutputDoneCallback,
                                       state_);
    if (!state_->open) {
        std::printf("Unable to open WAVE_MAPPER device.\n");
        std::fflush(stdout);
        return -1;
    }
    state_->bytesPerSecond = sampleRate * channels * bitsPerSample / 8;
    return 0;
}

void MF_NAME(AudioRenderer)::Close()
{
    if (state_)
        state_->Close();
}

int MF_NAME(AudioRenderer)::AllocateMemory(CBAudioDataStruct_ description, int count,
                                           std::vector<FrameBuffer*>& out)
{
    if (!state_ || count <= 0 || description.size <= 0)
        return 0;
    // One ring per stream: a renderer is closed and reset before another.
    if (state_->block)
        return 0;
    const size_t size = static_cast<size_t>(description.size);
    state_->block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), size));
    if (!state_->block)
        return 0;
    state_->headers.assign(static_cast<size_t>(count), OutputHeader{});
    for (int j = 0; j < count; ++j) {
        state_->headers[j].data = state_->block + size * static_cast<size_t>(j);
        state_->headers[j].size = description.size;
    }
    state_->headerCount = count;
    state_->freeHeaders = count;
    state_->nextHeader = 0;
    for (int j = 0; j < count; ++j) {
        auto* b = new FrameBuffer;
        b->index = j;
        // RenderFrame later looks for this exact pointer, so whoever fills the buffer must leave
        // it unchanged.
        b->data = state_->headers[j].data;
        FrameBytes(*b) = description.size;
        b->dataType = description.dataType;
        // For audio the width and height slots carry the sample rate and the channel count.
        FrameWidth(*b) = description.sampleFreq;
        FrameHeight(*b) = description.channels;
        b->bitsPerSample = 16;
        out.push_back(b);
        // The renderer keeps ownership: Close deletes these objects, and the pointers in out are
        // invalid from then on.
        state_->ownBuffers.push_back(b);
    }
    return count;
}

int MF_NAME(AudioRenderer)::RenderFrame(FrameBuffer* buffer)
{
    if (!state_)
        return -1;
    PcmOutputState& s = *state_;
    if (!buffer)
        return -1;
    CallerGuard::Scope inside(s.callers);
    if (!inside || !s.open) {
        HandBack(buffer);
        return -1;
    }
    int found = -1;
    const int count = static_cast<int>(s.headers.size());
    // The search starts after the last block written and wraps: with 4 blocks and nextHeader 3 it
    // tries 3, 0, 1, 2. Frames rendered in ring order match at once.
    for (int k = 0; k < count; ++k) {
        const int j = (s.nextHeader + k) % count;
        if (s.headers[j].data == buffer->data) {
            found = j;
            break;
        }
    }
    if (found < 0 || FrameBytes(*buffer) <= 0 || FrameBytes(*buffer) > s.headers[found].size) {
        HandBack(buffer);
        return -1;
    }
    s.nextHeader = found;
    OutputHeader& header = s.headers[found];
    header.user = buffer;
    header.prepared = true;
    if (s.freeHeaders.fetch_sub(1) - 1 < 0) {
        s.event.Wait();
        // Close sets the event too, so waking does not prove that a header came free; the count
        // taken above is given back before leaving.
        if (s.callers.Closed()) {
            s.freeHeaders.fetch_add(1);
            HandBack(buffer);
            return -1;
        }
    }
    if (!s.output.Write(header.data, static_cast<size_t>(FrameBytes(*buffer)), &header)) {
        // Not played: the header is free again and the buffer goes home.
        s.freeHeaders.fetch_add(1);
        HandBack(buffer);
        return -1;
    }
    s.nextHeader = (found + 1) % count;
    return 0;
}

void MF_NAME(AudioRenderer)::Reset()
{
    if (!state_)
        return;
    // This frees the ring and shuts the output, so Init and AllocateMemory must run again before
    // frames can play.
    state_->Close();
    state_->callers.Reopen();
    state_->freeHeaders = state_->headerCount;
    state_->event.Reset();
    state_->nextHeader = 0;
}

void MF_NAME(AudioRenderer)::Pause(bool pause)
{
    if (state_ && state_->open)
        state_->output.Pause(pause);
}

// Frees nothing: the buffers point into the ring and live until Close.
void MF_NAME(AudioRenderer)::FreeMemory(std::vector<FrameBuffer*>&) {}

double MF_NAME(AudioRenderer)::GetCurrentPlaybackTime()
{
    return 0.0;
}

int MF_NAME(AudioRenderer)::GetVolume(float* volume)
{
    return PcmOutput::GetVolume(volume) ? 0 : -1;
}

int MF_NAME(AudioRenderer)::SetVolume(float volume)
{
    return PcmOutput::SetVolume(volume) ? 0 : -1;
}

} // namespace MF_NAMESPACE
