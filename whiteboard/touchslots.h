#pragma once

#include <QHash>

#include <bitset>
#include <optional>

// Gives each held touch point its own 8-bit tool touch id, so that touch ids
// which differ only above their low byte stay separate touches. A slot is
// taken on press and freed on release; 255 is never handed out, the move tool
// uses it for "no touch".
class TouchSlots
{
public:
    static constexpr int kSlots = 255;

    // The slot for a pressed touch (the one it holds when pressed again);
    // nullopt when every slot is held, logged once until a slot frees.
    std::optional<quint8> press(int touchId);
    // The slot the touch holds.
    std::optional<quint8> find(int touchId) const;
    // Frees and returns the touch's slot.
    std::optional<quint8> release(int touchId);
    void clear();
    int held() const { return m_slots.size(); }

private:
    QHash<int, quint8> m_slots;
    std::bitset<kSlots> m_used;
    bool m_fullLogged = false;
};
