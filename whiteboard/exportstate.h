#pragma once

#include <QAtomicInt>

#include <condition_variable>
#include <memory>
#include <mutex>

// The state an export job and the GUI thread share: the job's progress as an
// atomic (the GUI thread requests a cancel by writing it) and whether a job
// is still on the pool, so an owner being destroyed can wait for it. Jobs
// hold it by shared pointer: they finish with it after their exporter may be
// gone.
class ExportState
{
public:
    enum Value { Idle = 0, Running = 1, Finished = 2, Failed = 3, CancelRequested = 4 };

    int value() const { return m_value.loadAcquire(); }
    void set(Value value) { m_value.storeRelease(value); }
    // Running becomes CancelRequested; other states stay.
    void cancel() { m_value.testAndSetOrdered(Running, CancelRequested); }
    bool isRunning() const { return value() == Running; }
    // Running becomes Finished; false when a cancel or failure came first.
    bool finish() { return m_value.testAndSetOrdered(Running, Finished); }

    void jobStarted();
    void jobEnded();
    // Returns once no job is on the pool.
    void waitForJobs();

private:
    QAtomicInt m_value{Idle};
    std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_jobs = 0;
};

using ExportStatePtr = std::shared_ptr<ExportState>;
