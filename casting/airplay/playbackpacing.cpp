/*
 * Supplies a monotonic clock and the timing decisions for playback; the pacing functions only
 * compute an answer from their arguments and neither sleep nor keep state.
 */
#include "casting/airplay/playbackpacing.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace airplay {

namespace {

class SteadyPlaybackClock : public PlaybackClock {
public:
    double now() override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepMs(int milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

} // namespace

PlaybackClock& steadyPlaybackClock()
{
    static SteadyPlaybackClock clock;
    return clock;
}

namespace pacing {

int delayBeforeDecodeMs(int64_t timestampUs, int64_t lastTimestampUs)
{
    // A 40 ms gap gives 40 - 16 = 24; a gap of 116 ms or more, or a timestamp running backwards,
    // gives 0.
    const int64_t delay = (timestampUs - lastTimestampUs) / 1000 - 16;
    return delay >= 1 && delay <= 99 ? static_cast<int>(delay) : 0;
}

Present presentStep(double ahead)
{
    // Must come before the 0.1 test, which would answer Poll for a lead of 1.5 s.
    if (ahead > 1.0)
        return Present::NowReanchor;
    if (ahead < 0.01)
        return Present::Now;
    if (ahead > 0.1)
        return Present::Poll;
    return Present::AfterSleep;
}

double audioNudge(double ahead)
{
    if (std::fabs(ahead) <= 0.1)
        return 0.0;
    return ahead < 0 ? 0.05 : -0.05;
}

} // namespace pacing
} // namespace airplay
