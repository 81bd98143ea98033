// Lets a log line through at most once per interval, for lines a peer can
// provoke with every datagram.
#pragma once

#include <cstdint>

#include "libs/googlecast/RembrelTickClock.h"

namespace orvanti::rembrel::sdk {

class LogLimiter {
public:
    explicit LogLimiter(int64_t intervalUs, TickClock* clock = DefaultTickClock::GetInstance())
        : intervalUs_(intervalUs)
        , clock_(clock)
    {
    }

    bool Allow()
    {
        const int64_t now = clock_->Now();
        if (logged_ && now - lastUs_ < intervalUs_)
            return false;
        logged_ = true;
        lastUs_ = now;
        return true;
    }

private:
    int64_t intervalUs_;
    TickClock* clock_;
    bool logged_ = false;
    int64_t lastUs_ = 0;
};

} // namespace orvanti::rembrel::sdk
