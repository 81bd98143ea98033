// A window with one surface item filling it, as a cast session's QML shows a
// sender; for the adapter's tests and benchmark.
#pragma once

#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml>

namespace castingtest {

// Shows `view` at the size and waits for its first frame; the item, or null.
inline mediaflux::QVQTSurfaceItem* ShowSurfaceWindow(QQuickView& view, int width, int height)
{
    static const int registered = qmlRegisterType<mediaflux::QVQTSurfaceItem>("Mediaflux", 1, 0, "QVQTSurfaceItem");
    Q_UNUSED(registered)
    QQmlComponent component(view.engine());
    component.setData(QString("import QtQuick 2.15\nimport Mediaflux 1.0\n"
                              "Rectangle { width: %1; height: %2; color: 'black'\n"
                              "  QVQTSurfaceItem { objectName: 'surface'; anchors.fill: parent } }")
                          .arg(width)
                          .arg(height)
                          .toUtf8(),
                      QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root)
        return nullptr;
    view.setContent(QUrl(), &component, root);
    view.resize(width, height);
    // Grabbing a window that has not been drawn yet crashes Qt 5.
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view) || !(swapped.count() > 0 || swapped.wait(10000)))
        return nullptr;
    return root->findChild<mediaflux::QVQTSurfaceItem*>("surface");
}

} // namespace castingtest
