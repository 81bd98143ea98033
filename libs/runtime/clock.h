// Clocks of the receiver runtime.
#pragma once

#include <cstdint>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

// Wall-clock time since 1970-01-01 UTC (CLOCK_REALTIME).
struct WallTime {
    int64_t seconds = 0;
    int64_t microseconds = 0; // 0 .. 999999
};
WallTime GetWallTime();

// A monotonic time in nanoseconds (CLOCK_MONOTONIC); only differences count.
int64_t GetTimeNanoseconds();

} // namespace MF_NAMESPACE
