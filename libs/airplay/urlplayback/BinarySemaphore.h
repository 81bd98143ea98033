// A semaphore that counts only to one: releasing it twice leaves one grant.
// The players' workers use it to sleep until there is work or a stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvanti::pelorus::sdk {

class BinarySemaphore {
public:
    explicit BinarySemaphore(bool available = false);
    BinarySemaphore(const BinarySemaphore&) = delete;
    BinarySemaphore& operator=(const BinarySemaphore&) = delete;

    // Makes the one grant available and wakes one waiter.
    void Release();
    // Takes the grant, waiting at most `timeout` (steady clock); false when
    // none came in time.
    [[nodiscard]] bool Wait(std::chrono::milliseconds timeout);
    // Takes the grant only when it is there.
    [[nodiscard]] bool TryWait();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool available_;
};

} // namespace orvanti::pelorus::sdk
