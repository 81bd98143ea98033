#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QQmlEngine;

namespace qml_test {

// The program's QML types as the program registers them, over a configuration
// in a private temporary folder whose endpoints are closed loopback ports, with
// `configuration` (key, value) written beside them. Call once, after the
// application object exists.
void registerRealTypes(const QList<QPair<QString, QString>>& configuration = {});

// The real "Screen", "Input" and "Mediaflux" modules only; "Nuvel" then comes
// from the mock module folder that addMockImports() puts on the import path.
void registerMockTypes();
void addMockImports(QQmlEngine* engine);

} // namespace qml_test
