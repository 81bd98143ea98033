/*
 * Keeps the one grant as a flag under a mutex; whoever takes it clears it, so one release
 * satisfies one wait.
 */
#include "libs/airplay/urlplayback/BinarySemaphore.h"

namespace orvanti::pelorus::sdk {

BinarySemaphore::BinarySemaphore(bool available)
    : available_(available)
{
}

void BinarySemaphore::Release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        available_ = true;
    }
    // Notified after unlocking, so the woken waiter need not block on the mutex.
    changed_.notify_one();
}

bool BinarySemaphore::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate accepts a grant released before the wait and ignores spurious wake-ups.
    if (!changed_.wait_until(lock, deadline, [this] { return available_; }))
        return false;
    available_ = false;
    return true;
}

bool BinarySemaphore::TryWait()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const bool taken = available_;
    available_ = false;
    return taken;
}

} // namespace orvanti::pelorus::sdk
