#pragma once

#include <QElapsedTimer>

namespace nuvel {

// Says when to log a repeated event: the first of a burst, a burst ending
// after kQuietMs without the event.
class BurstLogGate
{
public:
    static constexpr qint64 kQuietMs = 1000;

    bool shouldLog()
    {
        const bool log = !m_last.isValid() || m_last.elapsed() > kQuietMs;
        m_last.start();
        return log;
    }

private:
    QElapsedTimer m_last;
};

} // namespace nuvel
