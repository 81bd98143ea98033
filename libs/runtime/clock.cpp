/*
 * Reads the two system clocks: calendar time split into seconds and microseconds, and a monotonic
 * nanosecond count for measuring intervals.
 */
#include "libs/runtime/clock.h"

#include <ctime>

namespace MF_NAMESPACE {

WallTime GetWallTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return WallTime{static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec / 1000)};
}

int64_t GetTimeNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace MF_NAMESPACE
