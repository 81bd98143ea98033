// The whiteboard worker pool, the resources monitor and the settings facet.
#include "whiteboard/resourcesmonitor.h"
#include "whiteboard/settings.h"
#include "whiteboard/workerpool.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Holds a task on its worker until released.
class Gate
{
public:
    // Both flags share one condition variable, so each waiter checks its own. The lock is given up
    // while waiting, which lets release() in. The gate never closes again: a task arriving after
    // release() passes straight through.
    void wait()
    {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    // Returns false if no task has arrived within the limit, so a stuck worker fails the test
    // instead of hanging it.
    bool waitEntered(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, limit, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
};

} // namespace

TEST(WhiteboardWorkerPoolTest, LendsDistinctThreadsAndGrowsWhenEmpty)
{
    WhiteboardWorkerPool& pool = WhiteboardWorkerPool::instance();
    ASSERT_EQ(&pool, &WhiteboardWorkerPool::instance());
    const int startFree = pool.freeCount();
    const int startAll = pool.workerCount();
    ASSERT_GE(startAll, WhiteboardWorkerPool::kInitialWorkers);
    ASSERT_EQ(startFree, startAll); // nothing lent before this test

    // Six loads in flight at once: the sixth take starts a new worker.
    std::vector<PoolWorker*> lent;
    // Takes every free worker and one more, which the pool can only supply by starting a new
    // thread.
    for (int i = 0; i < startFree + 1; ++i)
        lent.push_back(pool.take());
    EXPECT_EQ(pool.freeCount(), 0);
    EXPECT_EQ(pool.workerCount(), startAll + 1);

    std::vector<std::promise<std::thread::id>> ran(lent.size());
    std::vector<std::future<std::thread::id>> ids;
    Gate gate;
    std::atomic<int> finished{0};
    for (size_t i = 0; i < lent.size(); ++i) {
        // Each future is fetched before its task is posted. The task captures its index by value,
        // and the promises, gate and counter by reference, so these locals have to outlive it.
        ids.push_back(ran[i].get_future());
        lent[i]->post([&, i] {
            ran[i].set_value(std::this_thread::get_id());
            gate.wait(); // all run at the same time, so on distinct threads
            ++finished;
        });
    }
    std::set<std::thread::id> threads;
    for (auto& f : ids) {
        // Every task reports its thread before it waits at the gate. All futures can become ready
        // only if no task needs another one's thread to finish first.
        ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
        threads.insert(f.get());
    }
    gate.release();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (finished < int(lent.size()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(finished, int(lent.size())); // the gate outlives every task
    // The set drops duplicates, so equal sizes mean one thread per worker; the next check rules
    // out that a task ran on the test's own thread.
    EXPECT_EQ(threads.size(), lent.size());
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

    for (PoolWorker* w : lent)
        pool.giveBack(w);
    // Giving back null is accepted and does not change the count checked next.
    pool.giveBack(nullptr);
    // The extra worker stays in the pool, which does not shrink back to its starting size.
    EXPECT_EQ(pool.freeCount(), startAll + 1);
    // Least recently returned first.
    EXPECT_EQ(pool.take(), lent.front());
    pool.giveBack(lent.front());
}

TEST(WhiteboardWorkerPoolTest, TasksRunInOrderAndClearDropsOnlyQueuedOnes)
{
    WhiteboardWorkerPool& pool = WhiteboardWorkerPool::instance();
    PoolWorker* worker = pool.take();
    ASSERT_NE(worker, nullptr);

    // Shared with the tasks, which may still be unwinding when the test ends.
    struct State
    {
        std::mutex m;
        std::vector<int> order;
        Gate gate;
        std::promise<void> firstDone;
        std::promise<void> lastDone;
    };
    auto state = std::make_shared<State>();
    worker->post([state] {
        state->gate.wait();
        std::lock_guard<std::mutex> lock(state->m);
        state->order.push_back(1);
        state->firstDone.set_value();
    });
    // The first task must already be running when clear() is called; while still queued it would
    // be dropped along with the others.
    ASSERT_TRUE(state->gate.waitEntered(10s));
    for (int i = 2; i <= 4; ++i)
        worker->post([state, i] {
            std::lock_guard<std::mutex> lock(state->m);
            state->order.push_back(i);
        });
    // Tasks 2 to 4 are still queued behind the blocked first one and are dropped, while the
    // running task goes on and records its 1.
    worker->clear();
    state->gate.release();
    ASSERT_EQ(state->firstDone.get_future().wait_for(10s), std::future_status::ready);

    // Later tasks run again, in the order posted.
    for (int i = 5; i <= 7; ++i)
        worker->post([state, i] {
            std::lock_guard<std::mutex> lock(state->m);
            state->order.push_back(i);
            if (i == 7)
                state->lastDone.set_value();
        });
    ASSERT_EQ(state->lastDone.get_future().wait_for(10s), std::future_status::ready);
    {
        // Task 7 sets its promise while it holds this mutex, so the lock also waits for that task
        // to let go of the list.
        std::lock_guard<std::mutex> lock(state->m);
        EXPECT_EQ(state->order, (std::vector<int>{1, 5, 6, 7}));
    }
    pool.giveBack(worker);
}

TEST(ResourcesMonitorTest, MemoryWarningIsEdgeTriggeredAndUsageInMebibytes)
{
    ResourcesMonitor monitor;
    QSignalSpy warning(&monitor, &ResourcesMonitor::memoryWarning);
    QSignalSpy memory(&monitor, &ResourcesMonitor::memoryProcessUsage);
    QSignalSpy cpu(&monitor, &ResourcesMonitor::cpuProcessUsage);

    // 1572864 bytes are 1.5 MiB and are reported as 1, so the fraction is cut off.
    monitor.report(0, 1, 1572864);
    EXPECT_EQ(memory.takeLast().at(0).toInt(), 1);
    EXPECT_EQ(warning.count(), 0);
    // 1048576000 bytes are exactly 1000 MiB, which already counts as too much. The larger value
    // after it stays on the same side of the limit and sends no second warning.
    monitor.report(0, 1, 1048576000ULL);
    monitor.report(0, 1, 2000000000ULL);
    ASSERT_EQ(warning.count(), 1);
    EXPECT_TRUE(warning.takeFirst().at(0).toBool());
    // 2000000000 / 1048576 is 1907.35, again cut to whole mebibytes.
    EXPECT_EQ(memory.takeLast().at(0).toInt(), 1907);
    // One byte below the limit sends the signal once more, now with false. The earlier warning was
    // removed by takeFirst(), so the count of one is this new signal.
    monitor.report(0, 1, 1048575999ULL);
    ASSERT_EQ(warning.count(), 1);
    EXPECT_FALSE(warning.takeFirst().at(0).toBool());
    // Unlike the warning, the processor usage is signalled on every report.
    EXPECT_EQ(cpu.count(), 4);
}

TEST(ResourcesMonitorTest, SamplesThisProcessOncePerSecond)
{
    ResourcesMonitor monitor;
    QSignalSpy cpu(&monitor, &ResourcesMonitor::cpuProcessUsage);
    QSignalSpy memory(&monitor, &ResourcesMonitor::memoryProcessUsage);
    QSignalSpy systemCpu(&monitor, &ResourcesMonitor::cpuUsage);
    monitor.start();
    monitor.start(); // an active timer is left alone
    EXPECT_TRUE(monitor.isActive());

    // Keep one core busy for a while so the process's share is visible.
    const auto until = std::chrono::steady_clock::now() + 1200ms;
    // Being volatile keeps the additions from being optimised away, and the 1.2 seconds outlast
    // the one-second interval.
    volatile double sink = 0;
    while (std::chrono::steady_clock::now() < until)
        sink = sink + 1.0;
    ASSERT_TRUE(cpu.count() > 0 || cpu.wait(5000));
    EXPECT_EQ(cpu.count(), 1); // one sample, not two: start() did not add a second connection
    const double percent = cpu.first().at(0).toDouble();
    EXPECT_GT(percent, 0.0);
    EXPECT_LE(percent, 100.0 + 1e-6);

    // The resident set agrees with the kernel's own accounting.
    QFile status("/proc/self/status");
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    int vmRssMiB = -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            vmRssMiB = line.mid(6).trimmed().split(' ').first().toInt() / 1024;
    ASSERT_EQ(memory.count(), 1);
    // The two readings are taken at different moments, hence the margin of 16 MiB.
    EXPECT_NEAR(memory.first().at(0).toInt(), vmRssMiB, 16);
    EXPECT_EQ(systemCpu.count(), 0);

    monitor.stop();
    EXPECT_FALSE(monitor.isActive());
}

// Redirects the user and system scopes of QSettings, in native and INI format, to a temporary
// folder, so the test neither reads nor changes real settings. The organisation and application
// names pick the file that a default QSettings opens, and must match the names the test uses for
// the system scope.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, dir.filePath("user"));
            QSettings::setPath(format, QSettings::SystemScope, dir.filePath("system"));
        }
        QCoreApplication::setOrganizationName("WhiteboardTest");
        QCoreApplication::setApplicationName("Settings");
    }
    QTemporaryDir dir;
};

TEST_F(SettingsTest, EveryWriteSignalsAndReadsFallBackToSystemScope)
{
    {
        // The block closes this object before Settings is created, which writes the value out to
        // the system file.
        QSettings system(QSettings::NativeFormat, QSettings::SystemScope, "WhiteboardTest", "Settings");
        system.setValue("proxy-user", "alice");
    }
    Settings settings;
    QSignalSpy changed(&settings, &Settings::settingChanged);
    EXPECT_EQ(settings.value("proxy-user").toString(), "alice");

    settings.setValue("pageScale", 0.5);
    // Writing the same value again signals too; there is no comparison with the stored one.
    settings.setValue("pageScale", 0.5);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toString(), "pageScale");

    settings.setValue("empty", QString(""));
    changed.clear();
    // A stored empty string counts as set and is kept, although isEmpty() below is true for it
    // just as for a key that was never written.
    settings.setValueIfNotSet("empty", "x");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(settings.value("empty").toString(), "");
    settings.setValueIfNotSet("fresh", "y");
    EXPECT_EQ(changed.count(), 1);

    EXPECT_TRUE(settings.isEmpty("never"));
    EXPECT_TRUE(settings.isEmpty("empty"));
    EXPECT_FALSE(settings.isEmpty("fresh"));

    EXPECT_FALSE(settings.boolValue("flag"));
    EXPECT_TRUE(settings.boolValue("flag", true));
    EXPECT_EQ(settings.value("missing", 42).toInt(), 42);

    changed.clear();
    settings.initToDefaults();
    // The second call finds the default already stored, so only the first one signals.
    settings.initToDefaults();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "testproperty");
    EXPECT_TRUE(settings.boolValue("testproperty"));

    // Invokable for QML in the declared order.
    const QMetaObject* meta = settings.metaObject();
    // methodOffset() skips the inherited methods, and signals come first in the meta-object.
    // Adding or moving an invokable method ahead of isEmpty shifts the index 8 below.
    EXPECT_EQ(QByteArray(meta->method(meta->methodOffset()).name()), "settingChanged");
    EXPECT_EQ(QByteArray(meta->method(meta->methodOffset() + 8).name()), "isEmpty");
}
