#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One thread running posted tasks one at a time, in the order posted.
// Created and owned only by the pool.
class PoolWorker
{
public:
    using Task = std::function<void()>;

    PoolWorker();
    ~PoolWorker();
    PoolWorker(const PoolWorker&) = delete;
    PoolWorker& operator=(const PoolWorker&) = delete;

    void post(Task task);
    // Drops every queued task; a running task is neither interrupted nor waited for.
    void clear();
    // Ends the loop after the running task and joins the thread. Queued tasks are dropped.
    void stop();
    std::thread::id threadId() const { return m_thread.get_id(); }

private:
    void run();

    bool m_running = true;
    std::deque<Task> m_queue;
    std::mutex m_lock;
    std::condition_variable m_wakeUp;
    std::thread m_thread; // last: starts once the members above exist
};

// Process-wide free list of workers for slow whiteboard work (image loads).
// Workers are lent from the front and returned to the back; when none is free
// a new one is started, so `take` never refuses while the process runs. At
// application exit (aboutToQuit, or the static's destruction) every worker is
// stopped and joined, after which `take` gives null.
class WhiteboardWorkerPool
{
public:
    static constexpr int kInitialWorkers = 5;

    static WhiteboardWorkerPool& instance();

    PoolWorker* take();
    // Null is ignored. Tasks still queued on the worker keep running.
    void giveBack(PoolWorker* worker);
    void shutdown();

    int freeCount() const;
    int workerCount() const;

private:
    WhiteboardWorkerPool();
    ~WhiteboardWorkerPool();

    mutable std::mutex m_lock;
    std::vector<PoolWorker*> m_free;
    std::vector<std::unique_ptr<PoolWorker>> m_all; // owner of every worker ever started
    bool m_shutDown = false;
};
