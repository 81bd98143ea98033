// Bounded FIFO of buffer pointers between the library's threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

// Entries are frame-buffer pointers (packet pointers in the MP4 feed); the queue
// does not own them. A push waits only while the queue holds more than the
// bound, so it holds at most bound + 1 entries. The closing flag belongs to the
// queue's owner: every wait re-tests it, and the owner sets it, calls WakeAll
// and then joins the threads that may be waiting.
template <typename Entry>
class BlockingFrameQueue {
public:
    explicit BlockingFrameQueue(int32_t bound) : bound_(bound) {}
    BlockingFrameQueue(const BlockingFrameQueue&) = delete;
    BlockingFrameQueue& operator=(const BlockingFrameQueue&) = delete;

    // False (nothing appended) when the owner is closing.
    [[nodiscard]] bool Push(Entry buffer, const std::atomic<bool>& ownerClosing)
    {
        size_t before;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (entries_.size() > static_cast<size_t>(bound_)) {
                if (ownerClosing.load())
                    return false;
                wake_.wait(lock);
            }
            before = entries_.size();
            entries_.push_back(buffer);
        }
        if (before == 0)
            wake_.notify_all();
        return true;
    }

    // The oldest entry; false when the owner is closing and the queue is empty.
    [[nodiscard]] bool Pop(Entry* buffer, const std::atomic<bool>& ownerClosing)
    {
        size_t before;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (entries_.empty()) {
                if (ownerClosing.load())
                    return false;
                wake_.wait(lock);
            }
            before = entries_.size();
            *buffer = entries_.front();
            entries_.pop_front();
        }
        // Only an over-bound queue can have a producer waiting for room.
        if (before > static_cast<size_t>(bound_))
            wake_.notify_all();
        return true;
    }

    void WakeAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }

    // Drops every entry without handing it back: whoever flushes keeps
    // responsibility for the buffers.
    void Flush()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::deque<Entry>().swap(entries_);
        }
        wake_.notify_all();
    }

    size_t Size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

    int32_t Bound() const { return bound_; }

private:
    const int32_t bound_;
    mutable std::mutex mutex_;
    // One condition for both directions: each waiter re-tests its own condition.
    std::condition_variable wake_;
    std::deque<Entry> entries_;
};

} // namespace MF_NAMESPACE
