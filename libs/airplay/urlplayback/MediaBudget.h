// Downloaded media waiting in the URL players' queues, counted as it arrives:
// at most kPlayerBytes for one player and kTotalBytes for all of them. A
// download reserves its bytes before it takes them and waits while either
// bound would be passed; the bytes go back when their record is gone.
#pragma once

#include <atomic>
#include <cstddef>

namespace orvanti::pelorus::sdk {

class MediaBudget {
public:
    static constexpr size_t kPlayerBytes = 64u * 1024 * 1024;
    static constexpr size_t kTotalBytes = 256u * 1024 * 1024;

    // One player's share of the counter.
    class Account {
    public:
        Account() = default;
        Account(const Account&) = delete;
        Account& operator=(const Account&) = delete;
        size_t Bytes() const;

    private:
        friend class MediaBudget;
        size_t bytes_ = 0; // under the budget's lock
    };

    // Bytes reserved for one record (a segment or fragment); given back when
    // it goes. Moves with its record.
    class Hold {
    public:
        explicit Hold(Account* account = nullptr)
            : account_(account)
        {
        }
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold() { Release(); }
        // Reserves `n` more bytes, waiting (in slices that look at `stop`)
        // while a bound would be passed; false on a stop, or when the record
        // would pass the player's bound on its own.
        [[nodiscard]] bool Add(size_t n, const std::atomic<bool>* stop);
        void Release();
        size_t Bytes() const { return bytes_; }

    private:
        Account* account_;
        size_t bytes_ = 0;
    };

    // The counter over all players, and the highest it and any one player's
    // reached since the process started.
    static size_t Total();
    static size_t PeakTotal();
    static size_t PeakPlayer();
};

} // namespace orvanti::pelorus::sdk
