// When media played from a URL is handed on: before decoding (the gap between
// consecutive pictures) and after (the picture's time against the playback
// clock), and how played audio pulls that clock. Mirrored pictures are never held.
#pragma once

#include <cstdint>

namespace airplay {

// Seconds of a steady clock and the sleeps taken against it; tests inject one.
class PlaybackClock {
public:
    virtual ~PlaybackClock() = default;
    virtual double now() = 0;
    virtual void sleepMs(int milliseconds) = 0;
};

// The process's steady clock.
PlaybackClock& steadyPlaybackClock();

namespace pacing {

// Milliseconds to wait before decoding a picture at `timestampUs` after one at
// `lastTimestampUs`: the gap less 16 ms, only when 1 to 99 ms; else 0.
int delayBeforeDecodeMs(int64_t timestampUs, int64_t lastTimestampUs);

enum class Present {
    Now,          // due or late
    NowReanchor,  // over a second ahead: pass it and anchor the clock again
    Poll,         // wait 10 ms and look again
    AfterSleep,   // 10 to 100 ms ahead: sleep that long, then pass it
};
// `ahead`: seconds until the picture is due.
Present presentStep(double ahead);

// Seconds to add to the clock offset once a played audio buffer was `ahead`
// seconds ahead of the clock: +0.05 when over 0.1 s late, -0.05 when over
// 0.1 s early, else 0.
double audioNudge(double ahead);

} // namespace pacing
} // namespace airplay
