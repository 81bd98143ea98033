// Hand-over latency through BlockingFrameQueue: a buffer goes to a second
// thread and comes back through a second queue, as a decoder's input and its
// free-buffer pool do. Reported as a ratio to a bare mutex and condition
// variable ping-pong measured in the same run.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target mediaframework_blockingframequeue_bench
//   run: build/bench/bench/mediaframework/mediaframework_blockingframequeue_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "libs/runtime/blockingframequeue.h"

using namespace MF_NAMESPACE;

namespace {

// Nanoseconds per round trip of the bare baseline.
double BaselineRoundTripNs(int rounds)
{
    std::mutex m;
    std::condition_variable cv;
    int turn = 0; // 0: main's turn, 1: echo's turn
    std::thread echo([&] {
        for (int i = 0; i < rounds; ++i) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return turn == 1; });
            turn = 0;
            cv.notify_all();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::unique_lock<std::mutex> lock(m);
        turn = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return turn == 0; });
    }
    const auto took = std::chrono::steady_clock::now() - start;
    echo.join();
    return std::chrono::duration<double, std::nano>(took).count() / rounds;
}

void BM_QueueRoundTrip(benchmark::State& state)
{
    const int32_t bound = static_cast<int32_t>(state.range(0));
    const double baselineNs = BaselineRoundTripNs(20000);
    std::atomic<bool> closing{false};
    BlockingFrameQueue<int*> input(bound);
    BlockingFrameQueue<int*> pool(bound);
    std::thread echo([&] {
        int* b = nullptr;
        while (input.Pop(&b, closing))
            if (!pool.Push(b, closing))
                break;
    });
    int buffer = 0;
    int* back = nullptr;
    const auto start = std::chrono::steady_clock::now();
    int64_t rounds = 0;
    for (auto _ : state) {
        (void)input.Push(&buffer, closing);
        (void)pool.Pop(&back, closing);
        ++rounds;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    closing = true;
    input.WakeAll();
    pool.WakeAll();
    echo.join();
    const double ns = std::chrono::duration<double, std::nano>(took).count() / static_cast<double>(rounds);
    state.counters["baseline_ns"] = baselineNs;
    state.counters["ratio_to_baseline"] = ns / baselineNs;
}

} // namespace

BENCHMARK(BM_QueueRoundTrip)->Arg(8)->Arg(16)->UseRealTime();
