/*
 * Counts the callers inside under one mutex and lets a closing thread wait until that count is
 * zero. A closed guard turns callers away until Reopen.
 */
#include "libs/runtime/callerguard.h"

#include <chrono>

namespace MF_NAMESPACE {

namespace {

// How often Close repeats the wake-up while callers are still inside.
constexpr std::chrono::milliseconds kWakeInterval{5};

} // namespace

bool CallerGuard::Enter()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
        return false;
    ++inside_;
    return true;
}

void CallerGuard::Leave()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (--inside_ == 0 && closed_)
        left_.notify_all();
}

void CallerGuard::Close(const std::function<void()>& wake)
{
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    while (inside_ > 0) {
        if (wake) {
            // The lock is dropped around wake, so wake may take other locks and the callers it
            // frees can get through Leave, which needs this mutex.
            lock.unlock();
            wake();
            lock.lock();
        }
        left_.wait_for(lock, kWakeInterval, [this] { return inside_ == 0; });
    }
}

void CallerGuard::Reopen()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
}

bool CallerGuard::Closed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

} // namespace MF_NAMESPACE
