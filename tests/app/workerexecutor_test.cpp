/*
 * Exercises an executor that runs posted tasks one at a time, in order, on a thread of its own, in
 * both kinds the factory makes. A plain executor is destroyed without waiting and is freed by its
 * worker, so tests watch the log for its stopping line; destroying a joinable one returns only
 * once its worker has ended. Stopping lets the running task finish and drops what is still queued,
 * so a test that needs its tasks run first posts a last task that fulfils a promise and waits for
 * it.
 */
#include "app/core/workerexecutor.h"
#include "logcapture.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using nuvel::WorkerExecutor;
using nuvel::WorkerExecutorFactory;

namespace {

// A plain worker writes this line after freeing itself.
const QString kStopping = QStringLiteral("Stopping Worker");

// A gate a task waits on until the test opens it.
class Gate
{
public:
    void open()
    {
        std::lock_guard<std::mutex> guard(m);
        isOpen = true;
        // Notifying under the lock keeps a waiter from returning, and its caller from destroying
        // the gate, before notify_all is done.
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> guard(m);
        // The predicate lets a wait that begins after open() return at once, and sends spurious
        // wakeups back to waiting.
        cv.wait(guard, [this] { return isOpen; });
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool isOpen = false;
};

class WorkerExecutorTest : public ::testing::Test
{
protected:
    bool waitForStoppingLines(int count) const { return log.waitForCount(kStopping, count, 10s); }

    LogCapture log;
    const WorkerExecutorFactory& factory = WorkerExecutorFactory::instance();
};

struct Record
{
    int value;
    std::thread::id thread;
};

TEST_F(WorkerExecutorTest, TasksFromTwoThreadsRunInPostingOrderOnOneThread)
{
    for (bool joinable : {false, true}) {
        SCOPED_TRACE(joinable ? "joinable" : "plain");
        WorkerExecutor* executor = factory.create(joinable);
        std::mutex recordsMutex;
        std::vector<Record> records;
        auto task = [&](int value) {
            // The value is copied because the parameter is gone once the outer lambda returns; the
            // mutex and the vector outlive the tasks and are taken by reference.
            return [&, value] {
                std::lock_guard<std::mutex> guard(recordsMutex);
                records.push_back({value, std::this_thread::get_id()});
            };
        };
        // The two promises force the posting order 1, 2, 3 across both threads: b waits for 1 to
        // be posted, and a waits for 2 before posting 3.
        std::promise<void> firstPosted, secondPosted;
        std::thread a([&] {
            executor->post(task(1));
            firstPosted.set_value();
            secondPosted.get_future().wait();
            executor->post(task(3));
        });
        std::thread b([&] {
            firstPosted.get_future().wait();
            executor->post(task(2));
            secondPosted.set_value();
        });
        a.join();
        b.join();
        // Since tasks run in order, this last one proves the three before it are done. No task
        // then still refers to this pass's locals when a plain executor is destroyed without
        // waiting.
        std::promise<void> drained;
        executor->post([&] { drained.set_value(); });
        ASSERT_EQ(drained.get_future().wait_for(10s), std::future_status::ready);

        std::lock_guard<std::mutex> guard(recordsMutex);
        ASSERT_EQ(records.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(records[i].value, i + 1);
            EXPECT_EQ(records[i].thread, records[0].thread);
        }
        EXPECT_NE(records[0].thread, std::this_thread::get_id());
        factory.destroy(executor);
    }
    // One line per pass of the loop. The plain worker may still be shutting down here, hence the
    // wait.
    EXPECT_TRUE(waitForStoppingLines(2));
}

TEST_F(WorkerExecutorTest, ConcurrentPostersKeepTheirOrderAndTasksNeverOverlap)
{
    WorkerExecutor* executor = factory.create(true);
    constexpr int kPerThread = 2000;
    std::vector<int> seen; // written only by the worker, read after the join
    std::atomic<int> inFlight{0};
    std::atomic<bool> overlapped{false};
    auto poster = [&](int base) {
        for (int i = 0; i < kPerThread; ++i) {
            executor->post([&, value = base + i] {
                // fetch_add returns the earlier count, so anything but 0 means another task was
                // still between its add and its subtract.
                if (inFlight.fetch_add(1) != 0)
                    overlapped = true;
                seen.push_back(value);
                inFlight.fetch_sub(1);
            });
        }
    };
    std::thread a(poster, 0), b(poster, 100000);
    a.join();
    b.join();
    std::promise<void> drained;
    // Destroying drops queued tasks, so the queue has to be empty first or the count below would
    // fall short.
    executor->post([&] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(30s), std::future_status::ready);
    factory.destroy(executor);

    ASSERT_EQ(seen.size(), 2u * kPerThread);
    EXPECT_FALSE(overlapped);
    // Each poster's values must rise by one, however the two interleave. For 0, 100000, 1 the
    // trackers go from -1 and 99999 to 0, 100000 and 1; a lost, repeated or swapped task breaks a
    // step.
    int lastA = -1, lastB = 99999;
    for (int v : seen) {
        int& last = v < 100000 ? lastA : lastB;
        EXPECT_EQ(v, last + 1);
        last = v;
    }
}

TEST_F(WorkerExecutorTest, StoppedPlainExecutorFinishesRunningTaskDropsQueuedAndFreesItself)
{
    WorkerExecutor* executor = factory.create(false);
    Gate started, release;
    std::atomic<bool> runningTaskFinished{false};
    std::atomic<int> queuedRuns{0};
    // Each queued task holds a copy, so the use count shows whether dropped tasks were destroyed:
    // 3 with both queued, 1 when only this pointer is left.
    auto witness = std::make_shared<int>(0);

    executor->post([&] {
        started.open();
        release.wait();
        runningTaskFinished = true;
    });
    // Once the first task is known to be running, the next two can only queue behind it.
    started.wait();
    executor->post([&, witness] { ++queuedRuns; });
    executor->post([&, witness] { ++queuedRuns; });
    EXPECT_EQ(witness.use_count(), 3);

    factory.destroy(executor); // plain: returns at once, the worker frees the executor
    executor = nullptr;
    release.open();

    ASSERT_TRUE(waitForStoppingLines(1));
    EXPECT_TRUE(runningTaskFinished);
    EXPECT_EQ(queuedRuns, 0);
    EXPECT_EQ(witness.use_count(), 1) << "discarded tasks were not destroyed";
    // Leaves time for a wrong second stopping line to show up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(log.count(kStopping), 1);
}

TEST_F(WorkerExecutorTest, DestroyOfJoinableWaitsForRunningTaskAndDropsQueued)
{
    WorkerExecutor* executor = factory.create(true);
    Gate started;
    std::atomic<bool> runningTaskFinished{false};
    std::atomic<int> queuedRuns{0};
    executor->post([&] {
        started.open();
        // Long enough that a destroy which did not wait would return with the flag still false.
        std::this_thread::sleep_for(200ms);
        runningTaskFinished = true;
    });
    started.wait();
    executor->post([&] { ++queuedRuns; });
    executor->post([&] { ++queuedRuns; });

    factory.destroy(executor);
    EXPECT_TRUE(runningTaskFinished);
    EXPECT_EQ(queuedRuns, 0);
    // Checked without waiting: the worker must have logged before destroy returned.
    EXPECT_EQ(log.count(kStopping), 1);
}

TEST_F(WorkerExecutorTest, DestroyOfJoinableFromItsOwnThreadFailsInsteadOfHanging)
{
    WorkerExecutor* executor = factory.create(true);
    std::promise<std::error_code> result;
    executor->post([&] {
        try {
            factory.destroy(executor);
            // A default error code fails the comparison below, so a destroy that wrongly succeeds
            // is reported at once instead of by timeout.
            result.set_value({});
        } catch (const std::system_error& error) {
            result.set_value(error.code());
        }
    });
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), std::make_error_code(std::errc::resource_deadlock_would_occur));
    // The refused attempt must leave the executor intact, so that this call from another thread
    // can join and free it.
    factory.destroy(executor);
}

TEST_F(WorkerExecutorTest, PostAfterStopIsRefused)
{
    WorkerExecutor* executor = factory.create(true);
    std::promise<void> ran;
    executor->post([&] { ran.set_value(); });
    ran.get_future().wait();
    executor->stop();
    std::atomic<bool> lateRan{false};
    executor->post([&] { lateRan = true; });
    // Starting again after a stop must not bring the late task to life; destroy then waits for the
    // worker, so the flag is final when read.
    executor->start();
    factory.destroy(executor);
    EXPECT_FALSE(lateRan);
}

TEST_F(WorkerExecutorTest, NeverStartedExecutorsAreDisposedOf)
{
    // With no worker to free the plain executor, destroying it has to cover that case too.
    factory.destroy(factory.create(false));
    factory.destroy(factory.create(true));
    // Nothing ran, so no worker logged; LeakSanitizer checks that both were freed.
    EXPECT_EQ(log.count(kStopping), 0);
}

} // namespace
