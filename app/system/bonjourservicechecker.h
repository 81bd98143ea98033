#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace nuvel {

// Reports whether the machine's mDNS daemon runs, which the meeting needs
// before it advertises itself. check() queries on a short-lived thread of its
// own; status() may be read from any thread; statusChanged() is emitted on
// the query's thread (connect with a queued or automatic connection).
class BonjourServiceChecker : public QObject
{
    Q_OBJECT
public:
    enum BonjourServiceStatus {
        SERVICE_STATUS_UNKNOWN = 0,
        SERVICE_STATUS_STARTING = 1,
        SERVICE_STATUS_RUNNING = 2,
        SERVICE_STATUS_STOPPING = 3,
        SERVICE_STATUS_STOPPED = 4,
        SERVICE_STATUS_PENDING = 5,
        SERVICE_STATUS_PAUSING = 6,
        SERVICE_STATUS_PAUSED = 7,
    };
    Q_ENUM(BonjourServiceStatus)

    explicit BonjourServiceChecker(QObject* parent = nullptr);
    // Waits for the queries still running.
    ~BonjourServiceChecker() override;

    // Returns at once; the status changes when the query has finished.
    void check();
    BonjourServiceStatus status() const { return m_status.load(); }

Q_SIGNALS:
    void statusChanged();

private:
    void _check();
    void setStatus(BonjourServiceStatus status);

    std::atomic<BonjourServiceStatus> m_status {SERVICE_STATUS_STOPPED};
    std::mutex runningMutex;
    std::condition_variable runningDone;
    int running = 0;
};

} // namespace nuvel
