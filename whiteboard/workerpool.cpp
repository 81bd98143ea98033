/*
 * Runs tasks on long-lived threads. Each worker sleeps in run() until its own queue gets a task or
 * stop() wakes it, while the pool has a separate lock for its lists of free and of all workers.
 * Lent workers stay owned by the pool, so shutdown() reaches them too. No lock is held while a
 * task runs or a thread is joined.
 */
#include "whiteboard/workerpool.h"

#include <QCoreApplication>

PoolWorker::PoolWorker()
    : m_thread([this] { run(); })
{
}

PoolWorker::~PoolWorker()
{
    stop();
}

void PoolWorker::post(Task task)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.push_back(std::move(task));
    }
    m_wakeUp.notify_one();
}

void PoolWorker::clear()
{
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        dropped.swap(m_queue);
    }
    // The tasks' captures are destroyed here, outside the lock.
}

void PoolWorker::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Changed under the lock; otherwise the worker could miss it between testing the condition
        // and going to sleep, and the join would hang.
        m_running = false;
    }
    m_wakeUp.notify_one();
    // False after the first join, so shutdown() and the destructor can both call stop(). It must
    // not be called from the worker's own thread, which cannot join itself.
    if (m_thread.joinable())
        m_thread.join();
    clear();
}

void PoolWorker::run()
{
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wakeUp.wait(lock, [this] { return !m_running || !m_queue.empty(); });
            // Tested before the queue is read, so remaining tasks are left for clear() to drop.
            if (!m_running)
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs unlocked, so a task may post to its own worker. An exception escaping it would
        // terminate the process.
        task();
    }
}

WhiteboardWorkerPool& WhiteboardWorkerPool::instance()
{
    static WhiteboardWorkerPool pool;
    return pool;
}

WhiteboardWorkerPool::WhiteboardWorkerPool()
{
    for (int i = 0; i < kInitialWorkers; ++i) {
        m_all.push_back(std::make_unique<PoolWorker>());
        m_free.push_back(m_all.back().get());
    }
    // Tasks must not run into static destruction.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { instance().shutdown(); },
                         Qt::DirectConnection);
}

WhiteboardWorkerPool::~WhiteboardWorkerPool()
{
    shutdown();
}

PoolWorker* WhiteboardWorkerPool::take()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_shutDown)
            return nullptr;
        if (!m_free.empty()) {
            PoolWorker* worker = m_free.front();
            m_free.erase(m_free.begin());
            return worker;
        }
    }
    auto worker = std::make_unique<PoolWorker>();
    PoolWorker* raw = worker.get();
    std::lock_guard<std::mutex> lock(m_lock);
    // The thread was started without the lock, so shutdown() may have run since the first test.
    // The lock is released before the worker is destroyed, as locals go in reverse order.
    if (m_shutDown)
        return nullptr; // the new worker is stopped by its destructor
    m_all.push_back(std::move(worker));
    return raw;
}

void WhiteboardWorkerPool::giveBack(PoolWorker* worker)
{
    if (!worker)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_free.push_back(worker);
}

void WhiteboardWorkerPool::shutdown()
{
    // Copied so that the joins run unlocked: a task still finishing may call giveBack(), which
    // needs the lock.
    std::vector<PoolWorker*> workers;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_shutDown)
            return;
        m_shutDown = true;
        for (const auto& w : m_all)
            workers.push_back(w.get());
    }
    for (PoolWorker* w : workers)
        w->stop();
}

int WhiteboardWorkerPool::freeCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_free.size());
}

int WhiteboardWorkerPool::workerCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_all.size());
}
