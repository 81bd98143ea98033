#pragma once

#include <QMutex>
#include <QWaitCondition>

namespace mediaflux {

// A one-shot gate: `signal` opens it, `wait` blocks until it is open. A signal
// that comes before the wait is not lost.
class QVConditionalSync {
public:
    QVConditionalSync();
    virtual ~QVConditionalSync();
    QVConditionalSync(const QVConditionalSync&) = delete;
    QVConditionalSync& operator=(const QVConditionalSync&) = delete;

    void wait();
    // False when the time ran out before the signal.
    bool wait(unsigned long milliseconds);
    void signal();
    bool isValid() const;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_condition;
    bool m_signalled = false;
};

} // namespace mediaflux
