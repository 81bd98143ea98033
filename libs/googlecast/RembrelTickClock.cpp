/*
 * Reads the monotonic and the wall clock in microseconds and converts ticks to and from NTP time.
 * UnixEpochInTicks ties the two clocks together, and its result is the offset both conversions
 * take. A round trip needs the same offset in both directions.
 */
#include "libs/googlecast/RembrelTickClock.h"

#include <cmath>
#include <ctime>

namespace orvanti::rembrel::sdk {

namespace {
constexpr int64_t kSeconds1601To1970 = 11644473600LL;
constexpr int64_t kMicros1601To1970 = kSeconds1601To1970 * 1000000LL;
constexpr int64_t kMicros1900To1970 = 2208988800000000LL;
constexpr double kFractionPerMicro = 4294.967296;
} // namespace

DefaultTickClock* DefaultTickClock::GetInstance()
{
    static DefaultTickClock clock;
    return &clock;
}

int64_t DefaultTickClock::Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

int64_t WallClockNowMicros()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<int64_t>(now.tv_sec) + kSeconds1601To1970) * 1000000LL + now.tv_nsec / 1000;
}

int64_t UnixEpochInTicks(int64_t tickNow, int64_t wallClockMicros1601)
{
    // May be negative: tick 5000000 at Unix time 1000000000 microseconds gives -995000000.
    return tickNow - (wallClockMicros1601 - kMicros1601To1970);
}

NtpTime TickToNtp(int64_t tick, int64_t unixEpochTick)
{
    const int64_t micros1900 = (tick - unixEpochTick) + kMicros1900To1970;
    NtpTime ntp;
    ntp.seconds = static_cast<uint32_t>(micros1900 / 1000000);
    ntp.fraction = static_cast<uint32_t>(static_cast<double>(micros1900 % 1000000) * kFractionPerMicro);
    return ntp;
}

int64_t NtpToTick(NtpTime ntp, int64_t unixEpochTick)
{
    // One microsecond is stored as fraction 4294, which divides back to about 0.9998; rounding up
    // restores 1, where truncating would give 0.
    return unixEpochTick + static_cast<int64_t>(ntp.seconds) * 1000000LL
           + static_cast<int64_t>(std::ceil(ntp.fraction / kFractionPerMicro)) - kMicros1900To1970;
}

} // namespace orvanti::rembrel::sdk
