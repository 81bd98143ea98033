// The one process-wide tick clock of the Cast streaming receiver (int64
// microseconds of a monotonic clock) and its conversions to and from the NTP
// times that RTCP reports carry.
#pragma once

#include <cstdint>

namespace orvanti::rembrel::sdk {

class TickClock {
public:
    virtual ~TickClock() = default;
    // Microseconds; only differences mean anything.
    virtual int64_t Now() = 0;
};

// CLOCK_MONOTONIC in microseconds; needs no lock.
class DefaultTickClock : public TickClock {
public:
    // The instance every receiver shares, made on first use.
    static DefaultTickClock* GetInstance();
    int64_t Now() override;
};

// Microseconds since 1601-01-01 UTC (CLOCK_REALTIME).
int64_t WallClockNowMicros();

struct NtpTime {
    uint32_t seconds = 0;  // since 1900-01-01 UTC
    uint32_t fraction = 0; // of a second, in 2^-32 units
};

// The tick time of 1970-01-01T00:00:00Z: now on `clock` minus the Unix time
// now (from microseconds since 1601).
int64_t UnixEpochInTicks(int64_t tickNow, int64_t wallClockMicros1601);
NtpTime TickToNtp(int64_t tick, int64_t unixEpochTick);
// Rounds the fraction up, so TickToNtp followed by NtpToTick is lossless.
int64_t NtpToTick(NtpTime ntp, int64_t unixEpochTick);

} // namespace orvanti::rembrel::sdk
