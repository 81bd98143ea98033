// How an adapter's relays name a library connection.
#pragma once

#include <memory>

namespace casting {

// The interface object holds the only owning pointer, so a relay that arrives
// after the drop finds it expired; it still tells this connection apart from a
// newer one of the same id. True when both name the same connection, expired or not.
// Either side may be a shared or a weak pointer.
template <class A, class B>
bool sameConnection(const A& a, const B& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace casting
