#pragma once

#include <QtGlobal>

#include <algorithm>

namespace nuvel {

// What one local client may broadcast: bytes and messages per second, refilled
// steadily, with at most one second's worth saved up.
class BroadcastBudget
{
public:
    static constexpr qint64 kBytesPerSecond = 2 * 1024 * 1024;
    static constexpr qint64 kMessagesPerSecond = 50;

    explicit BroadcastBudget(qint64 nowMs = 0)
        : lastMs(nowMs)
    {
    }

    // Takes a message of the size from the budget; false, taking nothing, when it does not hold it.
    bool take(qint64 bytes, qint64 nowMs)
    {
        // Kept in thousandths, so that each millisecond refills a whole number.
        const qint64 elapsed = std::max<qint64>(0, nowMs - lastMs);
        lastMs = nowMs;
        byteThousandths = std::min(kBytesPerSecond * 1000, byteThousandths + elapsed * kBytesPerSecond);
        messageThousandths = std::min(kMessagesPerSecond * 1000, messageThousandths + elapsed * kMessagesPerSecond);
        if (byteThousandths < bytes * 1000 || messageThousandths < 1000)
            return false;
        byteThousandths -= bytes * 1000;
        messageThousandths -= 1000;
        return true;
    }

private:
    qint64 lastMs;
    qint64 byteThousandths = kBytesPerSecond * 1000;
    qint64 messageThousandths = kMessagesPerSecond * 1000;
};

} // namespace nuvel
