#pragma once

#include <QSet>

namespace nuvel {

// The hardware-accelerated surfaces still free: -1 means unlimited, 0 none,
// n > 0 that many. A slot goes back only from a holder that took one, so
// restoring never grows the count beyond what was handed out.
class SurfaceSlots
{
public:
    explicit SurfaceSlots(int slots)
        : m_free(slots)
    {
    }

    int free() const { return m_free; }
    bool available() const { return m_free > 0 || m_free == kUnlimited; }
    bool holds(const void* holder) const { return m_holders.contains(holder); }

    // Takes a slot for holder when one is free and it holds none yet; the
    // answer is whether slots are still available afterwards.
    bool take(const void* holder);
    // Gives back holder's slot if it took one; the answer is available().
    bool restore(const void* holder);

    static constexpr int kUnlimited = -1;

private:
    int m_free;
    QSet<const void*> m_holders; // at most one entry per live session
};

} // namespace nuvel
