/*
 * Implements the gate as a mutex-guarded flag that is not reset, so a wait begun after the signal
 * returns at once.
 */
#include "platform/mediaflux/qvconditionalsync.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace mediaflux {

QVConditionalSync::QVConditionalSync() = default;
QVConditionalSync::~QVConditionalSync() = default;

void QVConditionalSync::wait()
{
    QMutexLocker lock(&m_mutex);
    while (!m_signalled)
        m_condition.wait(&m_mutex);
}

bool QVConditionalSync::wait(unsigned long milliseconds)
{
    // Fixed once before the loop, so spurious wake-ups do not extend the total wait.
    QDeadlineTimer deadline(static_cast<qint64>(milliseconds));
    QMutexLocker lock(&m_mutex);
    while (!m_signalled) {
        // The signal may arrive just as the time runs out, so the flag decides the result.
        if (!m_condition.wait(&m_mutex, deadline))
            return m_signalled;
    }
    return true;
}

void QVConditionalSync::signal()
{
    QMutexLocker lock(&m_mutex);
    m_signalled = true;
    m_condition.wakeAll();
}

bool QVConditionalSync::isValid() const
{
    return true;
}

} // namespace mediaflux
