// The progressive player's read-ahead: a download thread fills a 10 MiB ring
// from a file offset to the end of the file with ranged requests, and the
// playback side reads byte ranges out of it. One producer (the download
// thread) and one consumer (the demuxer's reads); the two 0..1 semaphores
// carry the wake-ups, the 64-bit counts carry the state.
//
// Threads: Start, Stop and Read run on the consumer's threads (never two at
// once: the demuxer serialises them); the sink runs on the download thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "libs/airplay/urlplayback/BinarySemaphore.h"

namespace orvanti::pelorus::sdk {

class Mp4DownloadRing {
public:
    static constexpr size_t kRingBytes = 10 * 1024 * 1024;
    // One-second waits on the data semaphore before a read gives up.
    static constexpr int kReadWaits = 60;

    enum ReadResult {
        kRead = 0,
        // The download failed, stopped, or the waits ran out.
        kFailed = -1,
        // Not served from the ring (before its first byte, past the file's
        // end, longer than the ring, or no download): the caller fetches it.
        kNotHeld = -2,
    };

    // `onFailure` runs on the download thread when the server answers
    // outside 200..399; the download then ends.
    explicit Mp4DownloadRing(std::function<void()> onFailure);
    ~Mp4DownloadRing();
    Mp4DownloadRing(const Mp4DownloadRing&) = delete;
    Mp4DownloadRing& operator=(const Mp4DownloadRing&) = delete;

    // Ends a running download and starts one for [offset, end).
    void Start(const std::string& url, uint64_t offset, uint64_t end);
    void Stop();
    // `abort`, when given and set, ends the waits with kFailed.
    [[nodiscard]] ReadResult Read(uint8_t* destination, size_t length, uint64_t offset,
                                  const std::atomic<bool>* abort = nullptr);
    // Ends a reader's wait early (after its abort flag was set).
    void WakeReader() { data_.Release(); }
    bool Failed() const { return failed_.load(); }

    uint64_t RangeStart() const { return rangeStart_; }
    uint64_t Downloaded() const { return downloaded_.load(); }
    uint64_t Consumed() const { return consumed_.load(); }

private:
    void DownloadThread();
    // Copies body bytes in as room appears; false when stopping.
    bool Sink(const uint8_t* data, size_t length);
    // Counts the ring's bytes before `offset` as read, as far as they arrived.
    void SkipTo(uint64_t offset);

    std::function<void()> onFailure_;
    std::unique_ptr<uint8_t[]> ring_;
    std::string url_;
    uint64_t rangeStart_ = 0;
    uint64_t rangeEnd_ = 0;
    std::atomic<uint64_t> downloaded_{0};
    std::atomic<uint64_t> consumed_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> finished_{false};
    BinarySemaphore space_;
    BinarySemaphore data_;
    std::thread thread_;
};

} // namespace orvanti::pelorus::sdk
