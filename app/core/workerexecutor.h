#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace nuvel {

// Runs small tasks one after the other, in posting order, on one background
// thread of its own, started by the first post. Created and disposed of only
// through WorkerExecutorFactory.
//
// The plain variant detaches its thread on stop() and the thread deletes the
// executor: after stop() the caller must not touch it again, and no task still
// queued runs. Use the joinable variant where the owner may be destroyed with
// work in flight: WorkerExecutorFactory::destroy waits for the running task.
class WorkerExecutor
{
public:
    using Task = std::function<void()>;

    WorkerExecutor(const WorkerExecutor&) = delete;
    WorkerExecutor& operator=(const WorkerExecutor&) = delete;

    // Any thread. Starts the worker when needed. A post after stop() is refused.
    void post(Task task);

    // The worker loop; runs on the worker thread.
    virtual void run();
    virtual void stop();
    virtual void start();

protected:
    friend class WorkerExecutorFactory;

    WorkerExecutor() = default;
    virtual ~WorkerExecutor() = default;

    // Whether a task taken from the queue may still run once running is false.
    virtual bool runsTakenTaskAfterStop() const { return false; }
    // Called by the worker after the loop ended and the queue was discarded.
    virtual void finish();
    // The loop shared by both variants; returns after the queue was discarded.
    void loop();
    // Clears running and wakes the worker. Wakes while holding the lock, so a
    // plain worker cannot free the executor before the wake-up is done.
    void markStopped();

    std::atomic<bool> running{false};
    std::thread worker;
    std::deque<Task> tasks;
    std::condition_variable wakeUp;
    std::mutex lock;
    // Set by stop(), under the lock; refuses later posts and starts.
    bool stopped = false;
};

// The variant whose owner joins the thread (WorkerExecutorFactory::destroy).
class WorkerExecutorJoinable : public WorkerExecutor
{
public:
    void run() override;
    void stop() override;

protected:
    friend class WorkerExecutorFactory;

    WorkerExecutorJoinable() = default;
    ~WorkerExecutorJoinable() override = default;

    bool runsTakenTaskAfterStop() const override { return true; }
    void finish() override;
};

// Stateless creator and disposer of executors.
class WorkerExecutorFactory
{
public:
    static const WorkerExecutorFactory& instance();

    // Not started; the first post starts it.
    WorkerExecutor* create(bool joinable) const;
    // Stops the executor. A joinable one is joined and deleted here, so this
    // returns after its running task finished; it must not be called from the
    // executor's own thread (std::errc::resource_deadlock_would_occur).
    void destroy(WorkerExecutor* executor) const;
};

} // namespace nuvel
