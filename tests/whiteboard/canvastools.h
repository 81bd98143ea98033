#pragma once

// A canvas in a real window, with HOME, the XDG folders and the program's data
// folder in a temporary folder of the test program.

#include "app/core/appenvironment.h"
#include "itemtools.h"
#include "whiteboard/whiteboardcanvas.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

namespace canvastools {

// Set once per test program, before the first settings store is opened.
inline const QTemporaryDir& home()
{
    static QTemporaryDir dir;
    static bool set = [] {
        qputenv("HOME", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", dir.filePath("data-home").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", dir.filePath("data").toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("LumaroTest"));
        QCoreApplication::setApplicationName(QStringLiteral("WhiteboardCanvas"));
        nuvel::AppEnvironment::instance()->setupLogging();
        return true;
    }();
    Q_UNUSED(set);
    return dir;
}

inline QString privateImageFolder()
{
    return nuvel::AppEnvironment::instance()->dataFolder().absoluteFilePath(QStringLiteral("whiteboard-images"));
}

// Waits until the canvas has no action in progress; false when it still has.
inline bool waitIdle(WhiteboardCanvas* canvas, int ms)
{
    QDeadlineTimer deadline(ms);
    while (canvas->actionInProgress() && !deadline.hasExpired())
        QTest::qWait(50);
    return !canvas->actionInProgress();
}

// A mouse stroke from one point of the window to another.
inline void drag(QWindow* window, QPoint from, QPoint to, int steps = 10)
{
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(window, from + (to - from) * i / steps);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
}

// A canvas filling a white window of the given size.
struct CanvasWindow
{
    explicit CanvasWindow(QSize size = QSize(640, 480))
        : window((home(), size))
    {
        canvas = new WhiteboardCanvas(window.root());
        canvas->setSize(QSizeF(size));
    }
    ~CanvasWindow()
    {
        delete canvas;
        itemtools::flushDeletes();
    }
    QImage grab() { return window.grab(); }

    itemtools::SceneWindow window;
    WhiteboardCanvas* canvas;
};

} // namespace canvastools
