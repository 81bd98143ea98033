/*
 * Runs posted tasks on one thread, fed by a queue that the mutex guards together with the running
 * flag. post() appends and wakes loop(), which takes each task under the lock but runs it
 * unlocked, so a task may itself post. stop() clears the flag; loop() then empties the queue and,
 * if detached, deletes the worker.
 */
#include "rtc/workerexecutor.h"

#include <QDebug>

namespace qvrtc {

WorkerExecutor* WorkerExecutor::create(bool joinable)
{
    auto* worker = new WorkerExecutor(joinable);
    try {
        // Started only after construction: the thread member is declared before the queue and the
        // mutex, which loop() needs at once.
        worker->thread = std::thread(&WorkerExecutor::loop, worker);
    } catch (...) {
        delete worker;
        throw;
    }
    return worker;
}

void WorkerExecutor::destroy(WorkerExecutor* worker)
{
    if (!worker) {
        qDebug() << Q_FUNC_INFO << "No worker executor available";
        return;
    }
    worker->stop();
    if (worker->joinable)
        delete worker;
}

WorkerExecutor::WorkerExecutor(bool joinable)
    : joinable(joinable)
{
}

WorkerExecutor::~WorkerExecutor()
{
    // Waits here until loop() has run what was still queued. A detached or never started thread is
    // not joinable and is passed over.
    if (thread.joinable())
        thread.join();
}

bool WorkerExecutor::post(Task task)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) {
        qWarning() << Q_FUNC_INFO << "Worker is stopped, task refused";
        return false;
    }
    // The task being run has already left the queue and does not count.
    if (tasks.size() >= kMaxQueuedTasks) {
        if (!limitLogged) {
            limitLogged = true;
            qWarning() << Q_FUNC_INFO << "Worker queue is full at" << kMaxQueuedTasks << "tasks, refusing more";
        }
        return false;
    }
    tasks.push_back(std::move(task));
    condition.notify_one();
    return true;
}

void WorkerExecutor::flush()
{
    // A capture whose destructor calls post() would deadlock if it were destroyed under the lock.
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(tasks);
        condition.notify_one();
    }
    // The dropped tasks' captures are destroyed outside the lock.
}

void WorkerExecutor::stop()
{
    std::lock_guard<std::mutex> lock(mutex);
    // A second call must end here, since detaching a thread twice throws.
    if (!running)
        return;
    // Detach before the thread can see running cleared and free the worker.
    if (!joinable)
        thread.detach();
    running = false;
    // Woken under the lock: a detached worker cannot free itself before the
    // notification is done.
    condition.notify_one();
}

bool WorkerExecutor::takeTask(Task& task)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (tasks.empty())
        return false;
    task = std::move(tasks.front());
    tasks.pop_front();
    return true;
}

void WorkerExecutor::loop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            condition.wait(lock, [this] { return !running || !tasks.empty(); });
        }
        // Declared before the lock below, so its captures are destroyed after the unlock.
        Task task;
        // flush() may have emptied the queue since the wait ended.
        if (takeTask(task))
            task();
        std::lock_guard<std::mutex> lock(mutex);
        if (!running)
            break;
    }
    Task task;
    // post() refuses by now, so the queue can only shrink and this loop ends.
    while (takeTask(task)) {
        task();
        // Frees the captures now; otherwise the next takeTask() would destroy them under the lock.
        task = nullptr;
    }
    if (!joinable) {
        // stop() may still hold the lock while it wakes us.
        { std::lock_guard<std::mutex> lock(mutex); }
        delete this;
    }
}

} // namespace qvrtc
