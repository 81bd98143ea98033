/*
 * Counts the frames in flight under one mutex, blocking acquire() at the bound until another
 * thread calls release() or abort().
 */
#include "rtc/sendwindow.h"

#include <algorithm>

namespace qvrtc {

SendWindow::SendWindow(int bound)
    : bound(bound)
{
}

bool SendWindow::acquire()
{
    std::unique_lock<std::mutex> lock(mutex);
    // With a bound of 2, a third caller sleeps here until a release().
    changed.wait(lock, [this] { return aborted || inFlight < bound; });
    if (aborted)
        return false;
    ++inFlight;
    peak = std::max(peak, inFlight);
    return true;
}

void SendWindow::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        --inFlight;
    }
    // Wakes all, since acquire() and waitDrained() wait on the same condition for different
    // things.
    changed.notify_all();
}

void SendWindow::waitDrained()
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return aborted || inFlight == 0; });
}

void SendWindow::abort()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        aborted = true;
    }
    changed.notify_all();
}

int SendWindow::highWaterMark() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return peak;
}

} // namespace qvrtc
