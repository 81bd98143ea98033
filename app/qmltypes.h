#pragma once

namespace nuvel {

// Registers the program's QML types and meta-types, in a fixed order, before
// main.qml loads; starts the media library just before its surface item.
void registerQmlTypes();

} // namespace nuvel
