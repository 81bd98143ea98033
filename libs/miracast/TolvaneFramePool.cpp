/*
 * Lends out the host's frame buffers and takes them back, with video and audio kept apart but run
 * by the same code. Adopting puts a buffer in its kind's list and free queue; taking removes it
 * from the queue only, so a completion call can still find it in the list and queue it again. One
 * stop flag serves both kinds.
 */
#include "libs/miracast/TolvaneFramePool.h"

#include <algorithm>

#include "libs/runtime/log.h"

namespace orvanti::tolvane::sdk {

TolvaneFramePool::TolvaneFramePool() = default;

void TolvaneFramePool::Adopt(Kind& kind, const std::vector<TolvaneFrameBuffer*>& buffers)
{
    std::lock_guard<std::mutex> guard(kind.lock);
    for (TolvaneFrameBuffer* buffer : buffers) {
        // Null entries are skipped without using up a place. The limit below also counts buffers
        // from earlier calls: with 10 known, a list of 8 adds 6.
        if (!buffer)
            continue;
        // More than asked for would not fit the free queue; those stay the host's.
        if (kind.all.size() >= static_cast<size_t>(kTolvaneFreeBuffers)) {
            MF_LOG() << "the host gave more than " << kTolvaneFreeBuffers << " buffers; the rest are not used";
            break;
        }
        buffer->owner = this;
        buffer->carriedValue = 0;
        kind.all.push_back(buffer);
        if (!kind.free.Push(buffer, stopping_))
            break;
    }
}

TolvaneFrameBuffer* TolvaneFramePool::Take(Kind& kind)
{
    TolvaneFrameBuffer* buffer = nullptr;
    // The flag is tested first, so a stopped pool hands out nothing even while free buffers are
    // queued.
    if (stopping_ || !kind.free.Pop(&buffer, stopping_))
        return nullptr;
    return buffer;
}

void TolvaneFramePool::Forget(Kind& kind)
{
    // List and queue are emptied under the lock that GiveBack takes, so a late return cannot slip
    // in between; afterwards it is not found and stays out of the queue.
    std::lock_guard<std::mutex> guard(kind.lock);
    kind.all.clear();
    kind.free.Flush();
}

bool TolvaneFramePool::GiveBack(Kind& kind, TolvaneFrameBuffer* buffer)
{
    std::lock_guard<std::mutex> guard(kind.lock);
    if (std::find(kind.all.begin(), kind.all.end(), buffer) == kind.all.end())
        return false;
    (void)kind.free.Push(buffer, stopping_);
    return true;
}

void TolvaneFramePool::AdoptVideo(const std::vector<TolvaneFrameBuffer*>& buffers) { Adopt(video_, buffers); }
void TolvaneFramePool::AdoptAudio(const std::vector<TolvaneFrameBuffer*>& buffers) { Adopt(audio_, buffers); }
TolvaneFrameBuffer* TolvaneFramePool::TakeVideo() { return Take(video_); }
TolvaneFrameBuffer* TolvaneFramePool::TakeAudio() { return Take(audio_); }
void TolvaneFramePool::ForgetVideo() { Forget(video_); }
void TolvaneFramePool::ForgetAudio() { Forget(audio_); }

void TolvaneFramePool::Stop()
{
    // Set before the wake-ups, so that a woken waiter finds it true.
    stopping_ = true;
    video_.free.WakeAll();
    audio_.free.WakeAll();
}

void TolvaneFramePool::Restart()
{
    stopping_ = false;
}

void TolvaneFramePool::VideoFrameComplete(TolvaneFrameBuffer* buffer)
{
    (void)GiveBack(video_, buffer);
}

void TolvaneFramePool::AudioFrameComplete(TolvaneFrameBuffer* buffer)
{
    if (!GiveBack(audio_, buffer))
        MF_LOG() << "verify";
}

} // namespace orvanti::tolvane::sdk
