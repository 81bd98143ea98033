#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <mutex>

namespace casting {

// Events per second over the last `window` intervals. The clock starts at
// construction, so the first interval is measured from there.
class RateCounter : public QObject {
    Q_OBJECT
public:
    RateCounter(const int& window, QObject* parent = nullptr);

    void tick();
    int rate();

private:
    std::mutex m_mutex;
    int m_window;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    QList<float> m_intervals; // seconds, oldest first, at most m_window
};

} // namespace casting
