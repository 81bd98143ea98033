// Percentiles of a latency case, printed the same way by every latency
// benchmark: p50, p95 and p99 in milliseconds and the sample count.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace benchstats {

// Nearest-rank percentile (share in 0..1); 0 for no samples.
inline double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(share * static_cast<double>(values.size()));
    const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
    return values[std::min(values.size() - 1, index)];
}

inline double median(const std::vector<double>& values) { return percentile(values, 0.5); }

// Sets <name>_p50_ms, <name>_p95_ms, <name>_p99_ms from samples in
// milliseconds, and <name>_samples.
inline void reportPercentiles(benchmark::State& state, const std::string& name, const std::vector<double>& ms)
{
    state.counters[name + "_p50_ms"] = percentile(ms, 0.50);
    state.counters[name + "_p95_ms"] = percentile(ms, 0.95);
    state.counters[name + "_p99_ms"] = percentile(ms, 0.99);
    state.counters[name + "_samples"] = static_cast<double>(ms.size());
}

} // namespace benchstats
