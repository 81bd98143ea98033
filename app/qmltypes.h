#pragma once

namespace nuvel {

// Registers the program's QML types, in a fixed order, before main.qml loads.
void registerQmlTypes();

} // namespace nuvel
