#pragma once

#include <QObject>

// Property setters of QObject classes: store the value and emit the change
// signal only when the value really changes, so bindings don't loop.
namespace platform {

template <typename Owner, typename T, typename Signal>
void setAndNotify(Owner* owner, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(owner->*signal)();
}

} // namespace platform
