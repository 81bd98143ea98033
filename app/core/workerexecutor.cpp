#include "app/core/workerexecutor.h"

#include <QDebug>

#include <system_error>

namespace nuvel {

void WorkerExecutor::post(Task task)
{
    start();
    std::lock_guard<std::mutex> guard(lock);
    if (stopped) {
        qWarning() << Q_FUNC_INFO << "Worker is stopped, task refused";
        return;
    }
    tasks.push_back(std::move(task));
    wakeUp.notify_one();
}

void WorkerExecutor::start()
{
    // Under the lock: two threads posting the first tasks at once start one thread.
    std::lock_guard<std::mutex> guard(lock);
    if (running || stopped)
        return;
    running = true;
    try {
        worker = std::thread(&WorkerExecutor::run, this);
    } catch (...) {
        running = false;
        throw;
    }
}

void WorkerExecutor::loop()
{
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> guard(lock);
            wakeUp.wait(guard, [this] { return !running || !tasks.empty(); });
            if (!tasks.empty()) {
                task = std::move(tasks.front());
                tasks.pop_front();
            }
        }
        if (task && (running || runsTakenTaskAfterStop()))
            task();
        if (!running)
            break;
    }
    std::lock_guard<std::mutex> guard(lock);
    while (!tasks.empty())
        tasks.pop_front();
}

void WorkerExecutor::run()
{
    loop();
    finish();
}

void WorkerExecutor::finish()
{
    // stop() detached the thread and handed the executor over to it.
    delete this;
    qDebug() << Q_FUNC_INFO << "Stopping Worker";
}

void WorkerExecutor::markStopped()
{
    std::lock_guard<std::mutex> guard(lock);
    stopped = true;
    running = false;
    wakeUp.notify_one();
}

void WorkerExecutor::stop()
{
    std::unique_lock<std::mutex> guard(lock);
    if (!worker.joinable()) {
        // Never started: no worker exists that would free the executor.
        guard.unlock();
        delete this;
        return;
    }
    worker.detach();
    stopped = true;
    running = false;
    // From here on the worker owns the executor; wake it while still holding
    // the lock, because once the lock is released it may free the executor.
    wakeUp.notify_one();
}

void WorkerExecutorJoinable::run()
{
    loop();
    finish();
}

void WorkerExecutorJoinable::finish()
{
    qDebug() << Q_FUNC_INFO << "Stopping Worker";
}

void WorkerExecutorJoinable::stop()
{
    markStopped();
}

const WorkerExecutorFactory& WorkerExecutorFactory::instance()
{
    static const WorkerExecutorFactory factory;
    return factory;
}

WorkerExecutor* WorkerExecutorFactory::create(bool joinable) const
{
    if (joinable)
        return new WorkerExecutorJoinable();
    return new WorkerExecutor();
}

void WorkerExecutorFactory::destroy(WorkerExecutor* executor) const
{
    if (!executor)
        return;
    auto* joinable = dynamic_cast<WorkerExecutorJoinable*>(executor);
    executor->stop();
    if (!joinable)
        return;
    if (joinable->worker.joinable()) {
        if (joinable->worker.get_id() == std::this_thread::get_id())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        joinable->worker.join();
    }
    delete joinable;
}

} // namespace nuvel
