/*
 * Maps touch ids of any int value to small slot numbers, with a bitset of used slots beside the
 * hash; press, release and clear change both together.
 */
#include "whiteboard/touchslots.h"

#include "whiteboard/whiteboardlog.h"

std::optional<quint8> TouchSlots::press(int touchId)
{
    if (const auto held = find(touchId))
        return held;
    // The lowest free slot wins: with 0 and 2 held, the next touch gets 1.
    for (int slot = 0; slot < kSlots; ++slot) {
        if (m_used.test(slot))
            continue;
        m_used.set(slot);
        m_slots.insert(touchId, quint8(slot));
        return quint8(slot);
    }
    if (!m_fullLogged) {
        WB_WARN << "all" << kSlots << "touch slots are held; touch" << touchId << "ignored";
        m_fullLogged = true;
    }
    return std::nullopt;
}

std::optional<quint8> TouchSlots::find(int touchId) const
{
    const auto it = m_slots.constFind(touchId);
    if (it == m_slots.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<quint8> TouchSlots::release(int touchId)
{
    const auto it = m_slots.find(touchId);
    if (it == m_slots.end())
        return std::nullopt;
    const quint8 slot = it.value();
    m_slots.erase(it);
    m_used.reset(slot);
    // A freed slot arms the warning again for the next time they run out.
    m_fullLogged = false;
    return slot;
}

void TouchSlots::clear()
{
    m_slots.clear();
    m_used.reset();
    m_fullLogged = false;
}
