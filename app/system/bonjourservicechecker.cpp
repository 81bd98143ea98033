/*
 * Queries the mDNS daemon on a detached thread per check() and publishes the answer through an
 * atomic. A mutex-guarded count of unfinished queries makes the destructor wait, because those
 * threads still use this object.
 */
#include "app/system/bonjourservicechecker.h"

#include "platform/mdnsdaemonstate.h"

#include <QDebug>

#include <thread>

namespace nuvel {

BonjourServiceChecker::BonjourServiceChecker(QObject* parent)
    : QObject(parent)
{
}

BonjourServiceChecker::~BonjourServiceChecker()
{
    std::unique_lock<std::mutex> lock(runningMutex);
    runningDone.wait(lock, [this] { return running == 0; });
}

void BonjourServiceChecker::check()
{
    {
        // Counted before the thread starts, so a destructor entered right after check() already
        // sees the query.
        std::lock_guard<std::mutex> lock(runningMutex);
        ++running;
    }
    std::thread([this] {
        _check();
        std::lock_guard<std::mutex> lock(runningMutex);
        --running;
        // Notified with the lock held: the destructor cannot leave its wait and destroy the
        // condition variable before this call is over.
        runningDone.notify_all();
    }).detach();
}

void BonjourServiceChecker::_check()
{
    const platform::MdnsDaemonState::State state = platform::MdnsDaemonState::query();
    qDebug().noquote() << Q_FUNC_INFO << "QueryServiceStatusEx success. Status" << int(state);
    switch (state) {
    case platform::MdnsDaemonState::Running:
        setStatus(SERVICE_STATUS_RUNNING);
        break;
    case platform::MdnsDaemonState::Starting:
        setStatus(SERVICE_STATUS_STARTING);
        break;
    case platform::MdnsDaemonState::Stopped:
        setStatus(SERVICE_STATUS_STOPPED);
        break;
    case platform::MdnsDaemonState::Unknown:
        qWarning().noquote() << Q_FUNC_INFO << "QueryServiceStatusEx failed";
        setStatus(SERVICE_STATUS_UNKNOWN);
        break;
    }
}

void BonjourServiceChecker::setStatus(BonjourServiceStatus status)
{
    // exchange() hands back the old value in one atomic step, so of two overlapping queries with
    // the same new result only one emits.
    if (m_status.exchange(status) != status)
        Q_EMIT statusChanged();
}

} // namespace nuvel
