// Sessions attach and detach canvases, and pen input from the native event
// filter reaches the canvas attached last: tablet events go through Qt's own
// window-system event pipeline into a real window on Xvfb (a plain one: Qt
// Quick keeps tablet devices it never frees).
#include "app/system/nativeeventfilter.h"
#include "app/system/systemmanager.h"
#include "canvastools.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"

#include <QSignalSpy>
#include <QTabletEvent>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <memory>

using canvastools::CanvasWindow;

namespace {

// Sends one full pen tap at a window-local point. The second event carries no button and no
// pressure, which makes Qt report a release after the press, so one call should yield one
// penPressed and one penReleased.
void tabletPress(QWindow* window, QPointF local)
{
    const QPointF global = window->mapToGlobal(local.toPoint());
    QWindowSystemInterface::handleTabletEvent(window, local, global, QTabletEvent::Stylus, QTabletEvent::Pen,
                                              Qt::LeftButton, 0.5, 0, 0, 0, 0, 0, 1);
    // Same device, pointer type and unique id 1 as the press, so that Qt pairs the release with
    // it.
    QWindowSystemInterface::handleTabletEvent(window, local, global, QTabletEvent::Stylus, QTabletEvent::Pen,
                                              Qt::NoButton, 0, 0, 0, 0, 0, 0, 1);
    // The events may still sit in the window-system queue. Flushing delivers them, and
    // processEvents then runs what their handlers posted, so callers can check their spies
    // directly afterwards.
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
}

nuvel::Session* newSession(const QString& uid)
{
    return new nuvel::Session(QJsonObject{{"uid", uid}, {"name", uid}});
}

} // namespace

// Follows one pen through attach, takeover by a second session, close and destruction. The taps go
// to a plain window and not to a canvas, so a canvas can only hear of them through the event
// filter.
TEST(SessionWhiteboardTest, AttachedCanvasGetsThePenAndClosingDetaches)
{
    canvastools::home();
    CanvasWindow first;
    CanvasWindow second;
    nuvel::SystemManager::instance()->installNativeEventFilter();
    ASSERT_NE(nuvel::SystemManager::instance()->eventFilter(), nullptr);

    nuvel::SessionsModel model;
    nuvel::Session* presenter = newSession("presenter");
    nuvel::Session* board = newSession("board");
    model.addSession(presenter);
    model.addSession(board);

    QWindow pad;
    pad.resize(200, 200);
    pad.show();
    // The window has to be on screen before taps are aimed at it and its global position is read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));

    QSignalSpy firstPen(first.canvas, &WhiteboardCanvas::penPressed);
    QSignalSpy secondPen(second.canvas, &WhiteboardCanvas::penPressed);
    QSignalSpy firstReleased(first.canvas, &WhiteboardCanvas::penReleased);
    presenter->setWhiteboard(first.canvas);
    EXPECT_EQ(presenter->whiteBoardManager()->canvas(), first.canvas);
    tabletPress(&pad, {50, 60});
    ASSERT_EQ(firstPen.count(), 1);
    // The signal carries the global position, not the window-local (50, 60) that was tapped.
    EXPECT_EQ(firstPen.first().first().toPointF(), QPointF(pad.mapToGlobal(QPoint(50, 60))));
    EXPECT_EQ(firstReleased.count(), 1);

    board->setWhiteboard(second.canvas);
    tabletPress(&pad, {20, 20});
    tabletPress(&pad, {30, 30});
    EXPECT_EQ(firstPen.count(), 1) << "the pen goes to the canvas attached last";
    EXPECT_EQ(secondPen.count(), 2);

    model.closeSession(presenter);
    // The session is still used after closeSession, so closing must not delete it on the spot. The
    // next call checks that removing an already detached canvas does no harm.
    EXPECT_EQ(presenter->whiteBoardManager()->canvas(), nullptr);
    presenter->removeWhiteboard();

    // A session destroyed with its canvas attached lets it go first.
    {
        nuvel::Session standalone(QJsonObject{{"uid", "standalone"}});
        standalone.setWhiteboard(second.canvas);
        EXPECT_EQ(second.canvas->listener(), standalone.whiteBoardManager());
    }
    EXPECT_EQ(second.canvas->listener(), nullptr);
    EXPECT_EQ(second.canvas->getShapesNumber(), 0);
}

// The reverse order of destruction: the canvas dies first, so the session's manager has to drop
// its pointer by itself. Removing the whiteboard and destroying the session afterwards must not
// touch the dead canvas.
TEST(SessionWhiteboardTest, CanvasDestroyedBeforeItsSession)
{
    canvastools::home();
    auto session = std::make_unique<nuvel::Session>(QJsonObject{{"uid", "early"}});
    {
        CanvasWindow w;
        session->setWhiteboard(w.canvas);
        EXPECT_EQ(session->whiteBoardManager()->canvas(), w.canvas);
    }
    EXPECT_EQ(session->whiteBoardManager()->canvas(), nullptr);
    session->removeWhiteboard();
    session.reset();
}
