#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qvrtc {

// One thread running posted tasks one after another, in posting order.
// Stopping it still runs every queued task before the thread ends.
//
// A joinable worker is deleted by its owner through destroy(), which joins
// the thread. A detached one frees itself when its thread ends: nobody may
// touch it after stop(); its own last task may call destroy() on it.
class WorkerExecutor
{
public:
    using Task = std::function<void()>;

    static WorkerExecutor* create(bool joinable);
    static void destroy(WorkerExecutor* worker);

    // Any thread. Refused after stop(), and beyond kMaxQueuedTasks.
    bool post(Task task);
    // Drops every queued task; a running one completes.
    void flush();
    void stop();

    // Tasks come from the remote party (one per data-channel message).
    static constexpr size_t kMaxQueuedTasks = 1024;

    WorkerExecutor(const WorkerExecutor&) = delete;
    WorkerExecutor& operator=(const WorkerExecutor&) = delete;

private:
    explicit WorkerExecutor(bool joinable);
    ~WorkerExecutor();

    void loop();
    bool takeTask(Task& task);

    bool running = true;
    std::thread thread;
    std::deque<Task> tasks;
    std::condition_variable condition;
    std::mutex mutex;
    const bool joinable;
    bool limitLogged = false;
};

} // namespace qvrtc
