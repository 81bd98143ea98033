/*
 * Drives the task worker and the action worker on real threads through posting order, flushing,
 * stopping and refusal. Several tests first park the worker inside a Gate task, so whatever is
 * posted next stays queued, then flush, stop or overfill the queue and open the gate to see which
 * tasks still run. Log lines are checked where a call is refused.
 */
#include "rtc/actionworker.h"
#include "rtc/workerexecutor.h"

#include <gtest/gtest.h>

#include "logcapture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace qvrtc;
using namespace std::chrono_literals;

namespace {

// Holds the worker inside a task until released.
struct Gate
{
    // Each promise can be set once only, so a Gate serves a single run of a single task.
    std::promise<void> entered;
    std::promise<void> open;
    // Must stay below open: members are initialised in declaration order, and this one takes its
    // future from it.
    std::shared_future<void> opened {open.get_future().share()};

    WorkerExecutor::Task task()
    {
        // The task keeps a pointer to the Gate, which therefore has to outlive the task's run.
        return [this] {
            entered.set_value();
            opened.wait();
        };
    }
};

} // namespace

TEST(WorkerExecutor, TasksFromSeveralThreadsRunOneAtATimeInPostingOrder)
{
    WorkerExecutor* worker = WorkerExecutor::create(true);
    std::atomic<int> active {0};
    std::atomic<bool> overlapped {false};
    std::mutex lock;
    // One list per poster, because order is only promised within one posting thread; tasks of
    // different posters may interleave freely.
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                ASSERT_TRUE(worker->post([&, t, i] {
                    // fetch_add returns the count before the addition, so anything but 0 means
                    // another task is still between here and fetch_sub.
                    if (active.fetch_add(1) != 0)
                        overlapped = true;
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        seen[t].push_back(i);
                    }
                    active.fetch_sub(1);
                }));
            }
        });
    }
    for (auto& p : posters)
        p.join();
    WorkerExecutor::destroy(worker); // joins after the queue ran
    EXPECT_FALSE(overlapped);
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), 100u);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(list[i], i);
    }
}

TEST(WorkerExecutor, FlushDropsQueuedTasksButNotTheRunningOne)
{
    WorkerExecutor* worker = WorkerExecutor::create(true);
    Gate gate;
    std::atomic<int> ran {0};
    worker->post(gate.task());
    // Without this wait the gate task could still be queued, and flush would drop it together with
    // the five counters.
    gate.entered.get_future().wait();
    for (int i = 0; i < 5; ++i)
        worker->post([&] { ++ran; });
    worker->flush();
    gate.open.set_value();
    std::promise<void> later;
    // Posted after the flush, so it also shows that a flushed worker still takes tasks. Once it
    // has run, any surviving counter posted earlier would have run too.
    worker->post([&] { later.set_value(); });
    ASSERT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
    WorkerExecutor::destroy(worker);
    EXPECT_EQ(ran, 0);
}

TEST(WorkerExecutor, StopRunsTheQueueThenADetachedWorkerFreesItself)
{
    LogCapture log;
    WorkerExecutor* worker = WorkerExecutor::create(false);
    Gate gate;
    std::atomic<int> ran {0};
    std::promise<void> lastRan;
    worker->post(gate.task());
    gate.entered.get_future().wait();
    for (int i = 0; i < 5; ++i) {
        worker->post([&, i] {
            if (++ran == 5)
                lastRan.set_value();
        });
    }
    worker->stop();
    gate.open.set_value();
    // The leak checker proves the worker freed itself.
    ASSERT_EQ(lastRan.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ran, 5);
}

TEST(WorkerExecutor, DetachedWorkerDestroyedByItsOwnTask)
{
    WorkerExecutor* worker = WorkerExecutor::create(false);
    std::promise<void> done;
    worker->post([&] {
        // Called on the worker's own thread, where joining that thread could never finish; such a
        // hang would show as the 10 s time-out below.
        WorkerExecutor::destroy(worker);
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(WorkerExecutor, RefusesPostsAfterStopAndBeyondItsBound)
{
    LogCapture log;
    WorkerExecutor::destroy(nullptr);
    EXPECT_TRUE(log.contains("No worker executor available"));

    WorkerExecutor* worker = WorkerExecutor::create(true);
    Gate gate;
    worker->post(gate.task());
    gate.entered.get_future().wait();
    std::atomic<size_t> ran {0};
    size_t accepted = 0;
    // The parked gate task has left the queue and takes no place in it, so exactly the last 10
    // posts are refused, with one log line between them.
    for (size_t i = 0; i < WorkerExecutor::kMaxQueuedTasks + 10; ++i)
        accepted += worker->post([&] { ++ran; }) ? 1 : 0;
    EXPECT_EQ(accepted, WorkerExecutor::kMaxQueuedTasks);
    EXPECT_EQ(log.count("queue is full"), 1);
    worker->stop();
    EXPECT_FALSE(worker->post([] {}));
    EXPECT_TRUE(log.contains("task refused"));
    gate.open.set_value();
    WorkerExecutor::destroy(worker);
    EXPECT_EQ(ran, WorkerExecutor::kMaxQueuedTasks);
}

TEST(ActionWorker, RefusesActionsAfterStopAndBeyondItsBound)
{
    LogCapture log;
    ActionWorker* worker = ActionWorker::create(true);
    // Without a peer, woken actions are dropped unapplied.
    EXPECT_TRUE(worker->addAction(TrackAction(TrackAction::ADD, TrackConfig(TrackType::Screen, "screen"))));
    worker->notify();
    for (int i = 1; i < ActionWorker::kMaxPendingActions; ++i)
        worker->addAction(TrackAction(TrackAction::REMOVE, TrackConfig(TrackType::Screen, "screen")));
    int refused = 0;
    for (int i = 0; i < ActionWorker::kMaxPendingActions + 2; ++i)
        refused += worker->addAction(TrackAction(TrackAction::ADD, TrackConfig(TrackType::Camera, "camera"))) ? 0 : 1;
    // The worker may take the woken actions at any moment. Even if it empties the queue just
    // before the second loop, kMaxPendingActions + 2 attempts leave 2 refused; if it does so
    // earlier or later, more are.
    EXPECT_GE(refused, 2);
    EXPECT_EQ(log.count("pending actions, refusing more"), 1);
    worker->clear();
    worker->stop();
    EXPECT_FALSE(worker->addAction(TrackAction(TrackAction::CLOSE)));
    EXPECT_TRUE(log.contains("Worker is stopped, action refused"));
    ActionWorker::destroy(worker);
    ActionWorker::destroy(nullptr);
}

// A detached worker frees itself once stopped; the leak checker sees it.
TEST(ActionWorker, DetachedWorkerFreesItselfAfterStop)
{
    for (int i = 0; i < 20; ++i) {
        ActionWorker* worker = ActionWorker::create(false);
        worker->addAction(TrackAction(TrackAction::ADD, TrackConfig(TrackType::Screen, "screen")));
        worker->notify();
        ActionWorker::destroy(worker);
    }
    // Nothing can join a detached worker, so this gives the last ones time to finish before the
    // process exits.
    std::this_thread::sleep_for(200ms);
}
