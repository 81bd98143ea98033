// The guard that lets an object be closed while other threads are inside its
// calls, some of them waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/runtime/callerguard.h"

using namespace MF_NAMESPACE;
using namespace std::chrono_literals;

namespace {

// A caller that waits inside until woken, as a producer waits for room.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool wake = false;
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return wake; });
    }
    void Wake()
    {
        std::lock_guard<std::mutex> lock(mutex);
        wake = true;
        cv.notify_all();
    }
};

} // namespace

TEST(CallerGuardTest, CloseWakesTheWaitingCallersAndReturnsWhenTheLastHasLeft)
{
    CallerGuard guard;
    Waiter waiter;
    std::atomic<int> inside{0};
    std::atomic<int> left{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            CallerGuard::Scope scope(guard);
            ASSERT_TRUE(scope);
            ++inside;
            waiter.Wait();
            ++left;
        });
    }
    while (inside.load() < 4)
        std::this_thread::sleep_for(1ms);
    guard.Close([&] { waiter.Wake(); });
    // Close returned: every caller has left (its scope ended after the count).
    EXPECT_EQ(left.load(), 4);
    EXPECT_TRUE(guard.Closed());
    EXPECT_FALSE(guard.Enter());
    for (auto& c : callers)
        c.join();

    guard.Reopen();
    EXPECT_FALSE(guard.Closed());
    ASSERT_TRUE(guard.Enter());
    guard.Leave();
}

TEST(CallerGuardTest, ACallerThatBeginsToWaitAfterTheFirstWakeIsWokenToo)
{
    CallerGuard guard;
    std::mutex mutex;
    std::condition_variable cv;
    int wakes = 0;
    bool entered = false;
    std::thread late([&] {
        ASSERT_TRUE(guard.Enter());
        {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            cv.notify_all();
            // Only a wake-up that comes after this point ends the wait.
            const int seen = wakes;
            cv.wait(lock, [&] { return wakes > seen; });
        }
        guard.Leave();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return entered; });
    }
    guard.Close([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++wakes;
        cv.notify_all();
    });
    late.join();
    EXPECT_GE(wakes, 1);
}

TEST(CallerGuardTest, NoCallerIsInsideBetweenCloseAndReopen)
{
    CallerGuard guard;
    std::atomic<bool> done{false};
    std::atomic<bool> freed{false}; // what a destructor would free after Close
    std::atomic<int> seenFreed{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            while (!done) {
                CallerGuard::Scope scope(guard);
                if (scope && freed)
                    ++seenFreed;
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        guard.Close();
        freed = true;
        std::this_thread::yield();
        freed = false;
        guard.Reopen();
    }
    done = true;
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(seenFreed.load(), 0);
}
