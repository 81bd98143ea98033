// Downloaded segments between a download worker and its processing thread.
// The worker waits for room (20 s of media in at least two records, or the
// record and byte caps); the consumer waits for data. Every wait lasts at
// most a second so the callers re-test their stop flags.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "libs/airplay/urlplayback/BinarySemaphore.h"
#include "libs/airplay/urlplayback/MediaBudget.h"

namespace orvanti::pelorus::sdk {

struct HlsSegmentRecord {
    std::vector<uint8_t> data;
    double duration = 0.0;
    double startTime = 0.0;
    // The data's bytes in the media budget, given back with the record.
    MediaBudget::Hold budget;
};

class HlsSegmentQueue {
public:
    static constexpr double kMediaAheadSeconds = 20.0;
    static constexpr size_t kMaxRecords = 16;
    static constexpr size_t kMaxBytes = 256u * 1024 * 1024;
    static constexpr std::chrono::milliseconds kWaitSlice{1000};

    // True when the worker may download another segment.
    bool HasRoom() const;
    // Waits (at most one slice) for the consumer to take a record.
    void WaitForRoom();
    void Put(std::unique_ptr<HlsSegmentRecord> record);
    // The oldest record, or null after waiting one slice without one.
    std::unique_ptr<HlsSegmentRecord> Take();
    // Wakes both sides (a stop).
    void WakeAll();
    void Clear();
    size_t Size() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<HlsSegmentRecord>> records_;
    size_t bytes_ = 0;
    BinarySemaphore data_;
    BinarySemaphore space_;
};

} // namespace orvanti::pelorus::sdk
