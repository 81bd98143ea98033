// BlockingFrameQueue with real threads: blocking at the bound, waking on pop,
// on flush and on the owner's closing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "libs/runtime/blockingframequeue.h"

using namespace MF_NAMESPACE;
using namespace std::chrono_literals;

namespace {

using Queue = BlockingFrameQueue<int*>;

// Generous: these only decide how long we wait for something that must happen.
constexpr auto kDeadline = 10s;
// How long a thread that must stay blocked is watched.
constexpr auto kStillBlocked = 200ms;

// Polls every millisecond for up to ten seconds. The flag is read once more for the result, so one
// set just as the time runs out still counts.
bool WaitFor(const std::atomic<bool>& flag)
{
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!flag.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return flag.load();
}

} // namespace

TEST(BlockingFrameQueueTest, HoldsBoundPlusOneThenBlocksUntilAPop)
{
    std::atomic<bool> closing{false};
    // With a bound of 16, a push waits only once 17 entries are held. The 17 pushes below
    // therefore return at once on this thread, and the eighteenth needs a thread of its own.
    Queue q(16);
    std::vector<int> buffers(18);
    for (int i = 0; i < 17; ++i)
        ASSERT_TRUE(q.Push(&buffers[i], closing));
    EXPECT_EQ(q.Size(), 17u);

    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        EXPECT_TRUE(q.Push(&buffers[17], closing));
        pushed = true;
    });
    // The pause gives the producer time to reach its push. Checked at once, the flag could be
    // false merely because the thread had not started.
    std::this_thread::sleep_for(kStillBlocked);
    EXPECT_FALSE(pushed.load());

    int* first = nullptr;
    // Going from 17 entries to 16 is enough to let the waiting push in.
    ASSERT_TRUE(q.Pop(&first, closing));
    EXPECT_EQ(first, &buffers[0]);
    EXPECT_TRUE(WaitFor(pushed));
    producer.join();
    // First in, first out, the late push last.
    for (int i = 1; i < 18; ++i) {
        int* b = nullptr;
        ASSERT_TRUE(q.Pop(&b, closing));
        EXPECT_EQ(b, &buffers[i]);
    }
}

TEST(BlockingFrameQueueTest, WaitingPopGetsTheNextPush)
{
    std::atomic<bool> closing{false};
    Queue q(8);
    int value = 0;
    int* got = nullptr;
    std::atomic<bool> popped{false};
    std::thread consumer([&] {
        EXPECT_TRUE(q.Pop(&got, closing));
        popped = true;
    });
    std::this_thread::sleep_for(kStillBlocked);
    EXPECT_FALSE(popped.load());
    ASSERT_TRUE(q.Push(&value, closing));
    EXPECT_TRUE(WaitFor(popped));
    // The consumer writes this plain pointer, so it is compared only after the join.
    consumer.join();
    EXPECT_EQ(got, &value);
}

TEST(BlockingFrameQueueTest, ClosingOwnerEndsWaitsWithFalse)
{
    std::atomic<bool> closing{false};
    Queue empty(8);
    // A bound of one accepts two entries, so the third push is the one that waits.
    Queue full(1);
    int a = 0, b = 0, c = 0;
    ASSERT_TRUE(full.Push(&a, closing));
    ASSERT_TRUE(full.Push(&b, closing));

    std::atomic<int> ended{0};
    // Both start as true, so a false seen after the joins can only come from the calls.
    bool popResult = true, pushResult = true;
    std::thread consumer([&] {
        int* out = nullptr;
        popResult = empty.Pop(&out, closing);
        ++ended;
    });
    std::thread producer([&] {
        pushResult = full.Push(&c, closing);
        ++ended;
    });
    std::this_thread::sleep_for(kStillBlocked);
    EXPECT_EQ(ended.load(), 0);

    // The owner's shutdown: flag, wake, join.
    closing = true;
    // The flag is set before the wake-ups. In the other order a woken thread could still find it
    // false and go back to waiting, with nothing left to wake it.
    empty.WakeAll();
    full.WakeAll();
    consumer.join();
    producer.join();
    EXPECT_FALSE(popResult);
    EXPECT_FALSE(pushResult);
    EXPECT_EQ(full.Size(), 2u); // the refused buffer was not appended

    // Once closing, an empty pop returns at once; a pop with entries still gives them.
    int* out = nullptr;
    EXPECT_FALSE(empty.Pop(&out, closing));
    EXPECT_TRUE(full.Pop(&out, closing));
    EXPECT_EQ(out, &a);
}

TEST(BlockingFrameQueueTest, FlushLetsAWaitingProducerIn)
{
    std::atomic<bool> closing{false};
    Queue q(2);
    int buffers[4] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(q.Push(&buffers[i], closing));
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        EXPECT_TRUE(q.Push(&buffers[3], closing));
        pushed = true;
    });
    std::this_thread::sleep_for(kStillBlocked);
    EXPECT_FALSE(pushed.load());
    // The flush drops the three queued entries and also wakes the producer. The size of 1 below is
    // the late push alone.
    q.Flush();
    EXPECT_TRUE(WaitFor(pushed));
    producer.join();
    EXPECT_EQ(q.Size(), 1u);
    int* out = nullptr;
    ASSERT_TRUE(q.Pop(&out, closing));
    EXPECT_EQ(out, &buffers[3]);
}

TEST(BlockingFrameQueueTest, ManyProducersAndConsumersLoseNothing)
{
    std::atomic<bool> closing{false};
    Queue q(8);
    constexpr int kPerProducer = 2000;
    std::vector<int> buffers(2 * kPerProducer);
    std::atomic<long> sum{0};
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
                ASSERT_TRUE(q.Push(&buffers[p * kPerProducer + i], closing));
        });
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            int* b = nullptr;
            while (q.Pop(&b, closing)) {
                // Each buffer's index serves as its value, so a lost or repeated entry shows in
                // the sum as well as in the count.
                sum += b - buffers.data();
                // The atomic increment lets exactly one consumer see 4000. By then every entry has
                // been queued and taken, so closing loses none, and the wake frees the other
                // consumer if it waits on the empty queue.
                if (++count == 2 * kPerProducer) {
                    closing = true;
                    q.WakeAll();
                }
            }
        });
    for (auto& t : threads)
        t.join();
    const long n = 2 * kPerProducer;
    EXPECT_EQ(count.load(), n);
    // The indexes 0 to 3999 add up to 4000 * 3999 / 2 = 7998000.
    EXPECT_EQ(sum.load(), n * (n - 1) / 2);
}
