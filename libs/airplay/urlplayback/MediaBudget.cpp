/*
 * Keeps one process-wide count of reserved media bytes behind a single mutex, with each player's
 * share in its Account. Hold::Add blocks the downloading thread until both bounds leave room, then
 * raises the two counts together; Release lowers both and wakes the waiters.
 */
#include "libs/airplay/urlplayback/MediaBudget.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvanti::pelorus::sdk {

namespace {

constexpr std::chrono::milliseconds kWaitSlice{200};

struct Counter {
    std::mutex lock;
    std::condition_variable released;
    size_t total = 0;
    size_t peakTotal = 0;
    size_t peakPlayer = 0;
};

Counter& TheCounter()
{
    static Counter counter;
    return counter;
}

} // namespace

size_t MediaBudget::Account::Bytes() const
{
    std::lock_guard<std::mutex> lock(TheCounter().lock);
    return bytes_;
}

MediaBudget::Hold::Hold(Hold&& other) noexcept
    : account_(other.account_)
    , bytes_(other.bytes_)
{
    // Ownership of the reservation has moved, so the source's destructor must find nothing to give
    // back.
    other.bytes_ = 0;
}

MediaBudget::Hold& MediaBudget::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        Release();
        account_ = other.account_;
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

bool MediaBudget::Hold::Add(size_t n, const std::atomic<bool>* stop)
{
    if (!account_ || n == 0)
        return true;
    // Waiting could not help here: a record holding 60 MiB that asks for 5 more needs 65 of the
    // player's 64, even with the rest of the queue gone.
    if (bytes_ + n > kPlayerBytes)
        return false;
    Counter& c = TheCounter();
    std::unique_lock<std::mutex> lock(c.lock);
    while (account_->bytes_ + n > kPlayerBytes || c.total + n > kTotalBytes) {
        if (stop && stop->load())
            return false;
        // Setting `stop` does not signal this condition, so the slice bounds how late it is
        // noticed.
        c.released.wait_for(lock, kWaitSlice);
    }
    account_->bytes_ += n;
    c.total += n;
    bytes_ += n;
    c.peakTotal = std::max(c.peakTotal, c.total);
    c.peakPlayer = std::max(c.peakPlayer, account_->bytes_);
    return true;
}

void MediaBudget::Hold::Release()
{
    if (!account_ || bytes_ == 0)
        return;
    Counter& c = TheCounter();
    {
        std::lock_guard<std::mutex> lock(c.lock);
        account_->bytes_ -= bytes_;
        c.total -= bytes_;
    }
    bytes_ = 0;
    // All waiters are woken because they ask for different sizes under different accounts, and
    // each must test its own bounds again.
    c.released.notify_all();
}

size_t MediaBudget::Total()
{
    std::lock_guard<std::mutex> lock(TheCounter().lock);
    return TheCounter().total;
}

size_t MediaBudget::PeakTotal()
{
    std::lock_guard<std::mutex> lock(TheCounter().lock);
    return TheCounter().peakTotal;
}

size_t MediaBudget::PeakPlayer()
{
    std::lock_guard<std::mutex> lock(TheCounter().lock);
    return TheCounter().peakPlayer;
}

} // namespace orvanti::pelorus::sdk
