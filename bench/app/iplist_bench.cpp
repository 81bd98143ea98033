// The system manager re-reads the machine's addresses every 5 s on the GUI
// thread. Each round times updateIpList and, in the same loop, a bare
// QNetworkInterface::allInterfaces (the baseline), and reports the ratio: the
// filter and the set comparison should add little to the enumeration.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target iplist_bench
//   run: build/bench/bench/app/iplist_bench
#include "app/system/systemmanager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QNetworkInterface>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

void BM_UpdateIpList(benchmark::State& state)
{
    nuvel::SystemManager* system = nuvel::SystemManager::instance();
    Clock::duration ours{};
    Clock::duration bare{};
    for (auto _ : state) {
        const auto start = Clock::now();
        system->updateIpList(false);
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(QNetworkInterface::allInterfaces());
        ours += middle - start;
        bare += Clock::now() - middle;
    }
    state.counters["ratio_to_all_interfaces"] = static_cast<double>(ours.count()) / static_cast<double>(bare.count());
}

BENCHMARK(BM_UpdateIpList);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
