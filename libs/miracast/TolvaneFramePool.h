// The host's frame buffers of one connection: the free video and audio queues
// the data thread takes from, and the way back for buffers the host is done
// with. Outlives every data thread of the connection, so a buffer returned
// late still finds its owner.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "libs/miracast/public/TolvaneInterface.h"
#include "libs/runtime/blockingframequeue.h"

namespace orvanti::tolvane::sdk {

// Buffers asked of the host per kind, and the bound of each free queue.
constexpr int kTolvaneFreeBuffers = 16;

class TolvaneFramePool : public TolvaneFrameCompletionInterface {
public:
    TolvaneFramePool();
    TolvaneFramePool(const TolvaneFramePool&) = delete;
    TolvaneFramePool& operator=(const TolvaneFramePool&) = delete;

    // Records the host's buffers as this pool's and queues them as free.
    void AdoptVideo(const std::vector<TolvaneFrameBuffer*>& buffers);
    void AdoptAudio(const std::vector<TolvaneFrameBuffer*>& buffers);
    // A free buffer; null when the pool is stopping.
    TolvaneFrameBuffer* TakeVideo();
    TolvaneFrameBuffer* TakeAudio();
    // Forgets every buffer of one kind (the host frees them after the de-init).
    void ForgetVideo();
    void ForgetAudio();

    // Ends the waits of TakeVideo/TakeAudio and of returns.
    void Stop();
    // Back in use for the next data thread.
    void Restart();

    void VideoFrameComplete(TolvaneFrameBuffer* buffer) override;
    void AudioFrameComplete(TolvaneFrameBuffer* buffer) override;

private:
    struct Kind {
        explicit Kind(int bound) : free(bound) {}
        std::mutex lock;
        std::vector<TolvaneFrameBuffer*> all;
        BlockingFrameQueue<TolvaneFrameBuffer*> free;
    };
    void Adopt(Kind& kind, const std::vector<TolvaneFrameBuffer*>& buffers);
    TolvaneFrameBuffer* Take(Kind& kind);
    void Forget(Kind& kind);
    bool GiveBack(Kind& kind, TolvaneFrameBuffer* buffer);

    std::atomic<bool> stopping_{false};
    Kind video_{kTolvaneFreeBuffers};
    Kind audio_{kTolvaneFreeBuffers};
};

} // namespace orvanti::tolvane::sdk
