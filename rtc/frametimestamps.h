#pragma once

#include <QMutex>

#include <cstdint>
#include <deque>
#include <optional>

namespace qvrtc {

// Carries the timestamps of each compressed picture to the picture that comes
// out of the decoder, which may be several pictures later (reordering). The
// key is the RTP timestamp widened to 64 bits and turned into microseconds
// of media time, so it also serves as the decoder's presentation time.
class FrameTimestamps {
public:
    struct Entry {
        int64_t key = 0;
        uint32_t rtpTimestamp = 0;
        int64_t renderTimeMs = 0;
    };
    // More than any decoder holds back for reordering.
    static constexpr size_t kMaxEntries = 64;

    // The key for this 90 kHz RTP timestamp; remembers it with the render time.
    int64_t insert(uint32_t rtpTimestamp, int64_t renderTimeMs);
    // Removes and returns the entry of key; entries never taken age out at the bound.
    std::optional<Entry> take(int64_t key);
    void clear();

private:
    int64_t unwrap(uint32_t rtpTimestamp);

    QMutex m_mutex; // insert runs where decode runs; take where pictures are delivered
    std::deque<Entry> m_entries;
    std::optional<uint32_t> m_last;
    int64_t m_lastUnwrapped = 0;
};

} // namespace qvrtc
