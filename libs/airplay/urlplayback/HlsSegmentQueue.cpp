/*
 * Passes records from a producer to a consumer under one mutex that keeps the byte total in step
 * with the deque. The semaphores merely signal a change; the state is read again under the lock,
 * so a wake with nothing behind it does no harm.
 */
#include "libs/airplay/urlplayback/HlsSegmentQueue.h"

namespace orvanti::pelorus::sdk {

bool HlsSegmentQueue::HasRoom() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (records_.size() >= kMaxRecords || bytes_ >= kMaxBytes)
        return false;
    double seconds = 0.0;
    for (const auto& r : records_)
        seconds += r->duration;
    // With fewer than two records the duration is ignored, so one 30 s segment still lets a second
    // follow; two of 10 s reach 20 and stop it.
    return records_.size() < 2 || seconds < kMediaAheadSeconds;
}

void HlsSegmentQueue::WaitForRoom()
{
    (void)space_.Wait(kWaitSlice);
}

void HlsSegmentQueue::Put(std::unique_ptr<HlsSegmentRecord> record)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ += record->data.size();
        records_.push_back(std::move(record));
    }
    data_.Release();
}

std::unique_ptr<HlsSegmentRecord> HlsSegmentQueue::Take()
{
    for (int round = 0; round < 2; ++round) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!records_.empty()) {
                auto record = std::move(records_.front());
                records_.pop_front();
                bytes_ -= record->data.size();
                space_.Release();
                return record;
            }
        }
        // The lock is released before this wait, or Put could not get in.
        if (round == 0 && !data_.Wait(kWaitSlice))
            return nullptr;
    }
    return nullptr;
}

void HlsSegmentQueue::WakeAll()
{
    data_.Release();
    space_.Release();
}

void HlsSegmentQueue::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
    bytes_ = 0;
}

size_t HlsSegmentQueue::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

} // namespace orvanti::pelorus::sdk
