// A test owner of frame buffers, as a producer or decoder is: counts how often
// each buffer comes back and keeps the returned ones in a free list.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "libs/platform/frametypes.h"

namespace audiotest {

class RecordingOwner : public MF_NAMESPACE::MF_NAME(FrameCompletionInterface) {
public:
    using FrameBuffer = MF_NAMESPACE::MF_NAME(FrameBuffer);
    static constexpr std::chrono::seconds kDeadline{20};

    void VideoFrameComplete(FrameBuffer*) override {}
    void AudioFrameComplete(FrameBuffer* b) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++returns_[b];
        ++total_;
        free_.push_back(b);
        cv_.notify_all();
    }

    // Waits until n returns in all have arrived.
    bool WaitForTotal(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kDeadline, [&] { return total_ >= n; });
    }
    bool WaitForFree(size_t n, std::chrono::milliseconds limit = kDeadline)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return free_.size() >= n; });
    }
    // The oldest returned buffer, or null when none comes back in time.
    FrameBuffer* TakeFree()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, kDeadline, [&] { return !free_.empty(); }))
            return nullptr;
        FrameBuffer* b = free_.front();
        free_.pop_front();
        return b;
    }
    void Give(const std::vector<FrameBuffer*>& buffers)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.insert(free_.end(), buffers.begin(), buffers.end());
    }
    int Returns(FrameBuffer* b)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return returns_[b];
    }
    int Total()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return total_;
    }
    // How many distinct buffers came back, and whether each came back once.
    size_t Distinct()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return returns_.size();
    }
    bool EachOnce()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& entry : returns_)
            if (entry.second != 1)
                return false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<FrameBuffer*, int> returns_;
    std::deque<FrameBuffer*> free_;
    int total_ = 0;
};

} // namespace audiotest
