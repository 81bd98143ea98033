#include "rtc/frametimestamps.h"

namespace qvrtc {

int64_t FrameTimestamps::unwrap(uint32_t rtpTimestamp)
{
    if (m_last) {
        // The signed difference takes the shorter way round the 32-bit circle.
        m_lastUnwrapped += static_cast<int32_t>(rtpTimestamp - *m_last);
    } else {
        m_lastUnwrapped = rtpTimestamp;
    }
    m_last = rtpTimestamp;
    return m_lastUnwrapped;
}

int64_t FrameTimestamps::insert(uint32_t rtpTimestamp, int64_t renderTimeMs)
{
    QMutexLocker lock(&m_mutex);
    const int64_t key = unwrap(rtpTimestamp) * 100 / 9; // 90 kHz ticks to microseconds
    // Several packets of one picture (or a repeated one) share the entry.
    if (!m_entries.empty() && m_entries.back().key == key) {
        m_entries.back().renderTimeMs = renderTimeMs;
        return key;
    }
    if (m_entries.size() >= kMaxEntries)
        m_entries.pop_front();
    m_entries.push_back({key, rtpTimestamp, renderTimeMs});
    return key;
}

std::optional<FrameTimestamps::Entry> FrameTimestamps::take(int64_t key)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->key == key) {
            const Entry entry = *it;
            m_entries.erase(it);
            return entry;
        }
    }
    return std::nullopt;
}

void FrameTimestamps::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_last.reset();
}

} // namespace qvrtc
