/*
 * Measures how often an event happens: tick() stores the time since the previous tick, and rate()
 * turns the mean of the stored intervals into whole events per second. A mutex guards both, so
 * they may be called from different threads.
 */
#include "casting/common/ratecounter.h"

namespace casting {

RateCounter::RateCounter(const int& window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    m_clock.start();
}

void RateCounter::tick()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The oldest interval makes room first; the isEmpty check keeps a window of 0 from removing
    // out of an empty list.
    if (m_intervals.size() >= m_window && !m_intervals.isEmpty())
        m_intervals.removeFirst();
    const qint64 now = m_clock.elapsed();
    m_intervals.append(static_cast<float>(now - m_lastTick) / 1000.0f);
    m_lastTick = now;
}

int RateCounter::rate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int n = m_intervals.size();
    if (n == 0)
        return 0;
    float sum = 0.0f;
    for (float interval : m_intervals)
        sum += interval;
    const float mean = sum / static_cast<float>(n);
    // Ticks within the same millisecond give intervals of 0, which must not become a divisor.
    if (mean == 0.0f)
        return 0;
    // The fraction is cut off: a mean of 0.03 s gives 33.
    return static_cast<int>(1.0f / mean);
}

} // namespace casting
