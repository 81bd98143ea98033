#pragma once

#include <condition_variable>
#include <mutex>

namespace qvrtc {

// Frames of one file handed to the channel worker and not yet done with:
// the file's reader waits for room, so no more than the bound is ever
// held in memory, however large the file.
class SendWindow
{
public:
    explicit SendWindow(int bound);

    // Waits for room and takes it; false once aborted.
    bool acquire();
    void release();
    // Waits until every taken frame was released (or aborted).
    void waitDrained();
    // Wakes every waiter; later acquire() calls fail at once.
    void abort();

    int highWaterMark() const;

private:
    const int bound;
    mutable std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    int peak = 0;
    bool aborted = false;
};

} // namespace qvrtc
