// The 0..1 semaphore between threads: grants do not add up, waits end by
// release or by their time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "libs/airplay/urlplayback/BinarySemaphore.h"

using orvanti::pelorus::sdk::BinarySemaphore;
using namespace std::chrono;

// Pins down how BinarySemaphore counts, times out and wakes, first on one thread and then across
// two.
TEST(BinarySemaphore, CountsToOne)
{
    BinarySemaphore s;
    EXPECT_FALSE(s.TryWait());
    s.Release();
    s.Release();
    EXPECT_TRUE(s.TryWait());
    EXPECT_FALSE(s.TryWait()) << "two releases leave one grant";
    const auto start = steady_clock::now();
    EXPECT_FALSE(s.Wait(milliseconds(100)));
    EXPECT_GE(steady_clock::now() - start, milliseconds(100));
}

TEST(BinarySemaphore, ReleaseWakesWaiter)
{
    BinarySemaphore s;
    bool woke = false;
    std::thread waiter([&] { woke = s.Wait(seconds(30)); });
    // Gives the waiter time to block; were it slower, the release would leave a grant for it and
    // the test would still pass.
    std::this_thread::sleep_for(milliseconds(50));
    const auto start = steady_clock::now();
    s.Release();
    waiter.join();
    EXPECT_TRUE(woke);
    // Far below the 30 s limit, so the release ended the wait.
    EXPECT_LT(steady_clock::now() - start, seconds(10));
    EXPECT_FALSE(s.TryWait()) << "the waiter took the grant";
}
