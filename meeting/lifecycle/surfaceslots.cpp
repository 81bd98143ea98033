/*
 * Count and holder set change together, so a repeated take or restore does nothing; an unlimited
 * count never changes.
 */
#include "meeting/lifecycle/surfaceslots.h"

namespace nuvel {

bool SurfaceSlots::take(const void* holder)
{
    if (m_free > 0 && !m_holders.contains(holder)) {
        --m_free;
        m_holders.insert(holder);
    }
    return available();
}

bool SurfaceSlots::restore(const void* holder)
{
    if (m_holders.remove(holder))
        ++m_free;
    return available();
}

} // namespace nuvel
