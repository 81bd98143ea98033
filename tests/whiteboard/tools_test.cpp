// The whiteboard tools behind the canvas's input, in a real window on Xvfb:
// real pointer drags by xdotool, tablet events through the window system,
// Qt touch sequences, and the pixels the board shows afterwards.
#include "app/system/nativeeventfilterlinux.h"
#include "canvastools.h"
#include "logcapture.h"
#include "whiteboard/drawingtool.h"
#include "whiteboard/movetool.h"
#include "whiteboard/peninputevent.h"
#include "whiteboard/postittool.h"
#include "whiteboard/quivraapiimpl.h"
#include "whiteboard/texttool.h"
#include "whiteboard/whiteboardactionsink.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTouchDevice>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <cmath>

using canvastools::CanvasWindow;
using canvastools::drag;

namespace {

// Feeds mouse, tablet, touch and posted pen input to a whiteboard canvas in a real window and
// checks which tool takes it, how many shapes result and what is painted. Input reaches the
// canvas's current tool or its separate pen tool, which opens an action, starts shapes and has the
// engine report finished ones through shapeCreated. Finishing can lag behind the input, so the
// stroke tests call waitIdle before they count shapes or grab pixels. Spies are attached before
// the input they count. The sink class keeps the action codes the canvas sends, in order of
// arrival.
class RecordingSink : public WhiteboardActionSink
{
public:
    void send(const QString& message) override
    {
        // 0 is a code the tests look for, so a message without a numeric action is stored as -1 to
        // stay distinct.
        actions.append(QJsonDocument::fromJson(message.toUtf8()).object().value("action").toInt(-1));
    }
    QList<int> actions;
};

// The tools' shapeStart carries the item.
const int kShapeMetaType = qRegisterMetaType<IShape*>("IShape*");

QTouchDevice* touchScreen()
{
    // Created on first use and then shared, so the tests register one touch device with Qt instead
    // of one each.
    static QTouchDevice* device = QTest::createTouchDevice();
    return device;
}

// Blocks until the process has ended, without running the event loop, so the caller still has to
// wait for the resulting input. A failed ASSERT returns from this helper but not from the test
// that called it.
void xdotool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Whether a dark pixel lies within 3 pixels of p.
bool darkNear(const QImage& image, QPoint p)
{
    // Checks a 7 by 7 square, which forgives small offsets from smoothing. Points passed in must
    // lie at least 3 pixels inside the image, since pixel() has no valid answer outside it.
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (itemtools::isDark(image.pixel(p + QPoint(dx, dy))))
                return true;
    return false;
}

// A touch point the way a pen's eraser end reports it.
QTouchEvent::TouchPoint eraserPoint(QPointF pos, Qt::TouchPointState state)
{
    QTouchEvent::TouchPoint point(7);
    point.setState(state);
    // The event is later sent directly to the canvas, so Qt does not map window coordinates for
    // it. All three positions are filled in by hand, with the same value.
    point.setPos(pos);
    point.setScenePos(pos);
    point.setScreenPos(pos);
    point.setFlags(QTouchEvent::TouchPoint::InfoFlags(0x0001 | 0x1000));
    return point;
}

void sendTouch(WhiteboardCanvas* canvas, QEvent::Type type, Qt::TouchPointState state,
               const QList<QTouchEvent::TouchPoint>& points)
{
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    // The state argument has to agree with the states of the points in the list.
    QTouchEvent event(type, touchScreen(), Qt::NoModifier, state, points);
    QCoreApplication::sendEvent(canvas, &event);
}

TEST(WhiteboardTools, ToolTableAndTouchRule)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    ASSERT_TRUE(qobject_cast<DrawingTool*>(canvas->currentTool()));
    ASSERT_TRUE(canvas->penTool());
    // The rows run in order on one canvas. Pen stands last because the checks after the loop
    // select Pen again and need it to be the current type already.
    const struct
    {
        QuivraTypes::ShapeType type;
        const char* tool;
    } table[] = {
        {QuivraTypes::Rectangle, "DrawingTool"}, {QuivraTypes::Polygon, "DrawingTool"},
        {QuivraTypes::Ellipse, "DrawingTool"},   {QuivraTypes::Line, "DrawingTool"},
        {QuivraTypes::Arrow, "DrawingTool"},     {QuivraTypes::Highlight, "DrawingTool"},
        {QuivraTypes::Eraser, "DrawingTool"},    {QuivraTypes::EraseSelection, "DrawingTool"},
        {QuivraTypes::Move, "MoveTool"},         {QuivraTypes::Selection, "MoveTool"},
        {QuivraTypes::Text, "TextTool"},         {QuivraTypes::PostIt, "PostitTool"},
        {QuivraTypes::None, "NoneTool"},         {QuivraTypes::Image, "NoneTool"},
        {QuivraTypes::GroupedShape, "NoneTool"}, {QuivraTypes::Cursor, "NoneTool"},
        {QuivraTypes::OfficeDocument, "NoneTool"}, {QuivraTypes::MAX_SHAPE_TYPE, "NoneTool"},
        {QuivraTypes::Pen, "DrawingTool"},
    };
    for (const auto& row : table) {
        canvas->setCurrentShape(row.type);
        EXPECT_STREQ(canvas->currentTool()->metaObject()->className(), row.tool) << row.type;
    }
    // The same type keeps its tool, but still turns touch drawing back on.
    WhiteboardTool* tool = canvas->currentTool();
    canvas->setTouchMode(false);
    // Attached after the loop, so it counts signals from the repeated selection alone.
    QSignalSpy changed(canvas, &WhiteboardCanvas::currentShapeChanged);
    canvas->setCurrentShape(QuivraTypes::Pen);
    EXPECT_EQ(canvas->currentTool(), tool);
    EXPECT_TRUE(canvas->touchMode());
    EXPECT_EQ(changed.count(), 0);
}

TEST(WhiteboardTools, XdotoolDragDrawsOneStroke)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    QSignalSpy created(canvas->engine(), &QuivraAPIImpl::shapeCreated);
    QSignalSpy released(canvas, &WhiteboardCanvas::releaseEvent);
    const QPoint from(100, 200);
    const QPoint to(500, 260);
    QStringList args;
    // xdotool moves the real pointer, so it needs screen coordinates rather than the window's own.
    const QPoint start = w.window.view.mapToGlobal(from);
    args << "mousemove" << QString::number(start.x()) << QString::number(start.y()) << "mousedown" << "1";
    // Twenty steps of (20, 3) cover the distance of (400, 60). The press, the moves and the
    // release form one command line, so a single process performs the whole drag.
    for (int i = 1; i <= 20; ++i) {
        const QPoint p = w.window.view.mapToGlobal(from + (to - from) * i / 20);
        args << "mousemove" << QString::number(p.x()) << QString::number(p.y());
    }
    args << "mouseup" << "1";
    xdotool(args);
    // The input queued up while xdotool ran is handled inside this wait. Once the release has
    // arrived, waitIdle gives the canvas time to finish the stroke.
    ASSERT_TRUE(released.wait(10000));
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(canvas->getShapesNumber(), 1);
    const QImage image = w.grab();
    // Samples the nine inner tenths, from (140, 206) to (460, 254), and leaves out the ends. The
    // point well below the line is the control: it must stay light.
    for (int i = 1; i < 10; ++i) {
        const QPoint p = from + (to - from) * i / 10;
        EXPECT_TRUE(darkNear(image, p)) << p.x() << "," << p.y();
    }
    EXPECT_FALSE(darkNear(image, QPoint(300, 400)));
}

TEST(WhiteboardTools, TabletStrokeReachingTheCanvasTwiceIsOneShape)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    nuvel::NativeEventFilterLinux filter;
    // Installed on the application, the filter sees events before their receivers do. With the
    // three connections below, the pen signals it raises on the canvas lead back into the canvas's
    // own pen handlers.
    QCoreApplication::instance()->installEventFilter(&filter);
    filter.setWhiteboardCanvas(canvas);
    // As the interface forwards the relayed pen signals.
    QObject::connect(canvas, &WhiteboardCanvas::penPressed, canvas, &WhiteboardCanvas::penPressEvent);
    QObject::connect(canvas, &WhiteboardCanvas::penMoved, canvas, &WhiteboardCanvas::penMoveEvent);
    QObject::connect(canvas, &WhiteboardCanvas::penReleased, canvas, &WhiteboardCanvas::penReleaseEvent);
    QSignalSpy created(canvas->engine(), &QuivraAPIImpl::shapeCreated);
    QSignalSpy penPresses(canvas, &WhiteboardCanvas::penPressed);
    LogCapture log;

    // The buttons alone tell the phases apart: the left button going down is the press, the same
    // button held is a move, and no button is the release. Events are flushed and processed one by
    // one, so each step is complete before the next.
    const auto tablet = [&](QPointF local, Qt::MouseButtons buttons) {
        const QPointF global = w.window.view.mapToGlobal(local.toPoint());
        QWindowSystemInterface::handleTabletEvent(&w.window.view, local, global, int(QTabletEvent::Stylus),
                                                  int(QTabletEvent::Pen), buttons, 0.5, 0, 0, 0, 0, 0, 1);
        QWindowSystemInterface::flushWindowSystemEvents();
        QCoreApplication::processEvents();
    };
    tablet(QPointF(100, 100), Qt::LeftButton);
    for (int i = 1; i <= 20; ++i)
        tablet(QPointF(100 + i * 15, 100 + i * 5), Qt::LeftButton);
    tablet(QPointF(400, 200), Qt::NoButton);
    QCoreApplication::instance()->removeEventFilter(&filter);
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    EXPECT_EQ(penPresses.count(), 1);
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(canvas->getShapesNumber(), 1);
    // The stroke's midpoint: step 10 gives 100 + 10 * 15 = 250 and 100 + 10 * 5 = 150.
    EXPECT_TRUE(darkNear(w.grab(), QPoint(250, 150)));
}

TEST(WhiteboardTools, ElevenTouchesDrawTenStrokesInOneAction)
{
    CanvasWindow w(QSize(800, 600));
    WhiteboardCanvas* canvas = w.canvas;
    QSignalSpy created(canvas->engine(), &QuivraAPIImpl::shapeCreated);
    QSignalSpy started(canvas->currentTool(), &WhiteboardTool::actionStart);
    QSignalSpy strokes(canvas->currentTool(), &WhiteboardTool::shapeStart);
    QWindow* window = &w.window.view;
    QSignalSpy flickable(canvas, &WhiteboardCanvas::flickableChanged);
    {
        // The sequence sends its points when it is destroyed. The enclosing braces therefore
        // deliver all eleven presses as one event; without them nothing would arrive until the end
        // of the test.
        auto sequence = QTest::touchEvent(window, touchScreen());
        for (int i = 0; i < 11; ++i)
            sequence.press(i, QPoint(40 + i * 60, 100), window);
    }
    for (int step = 1; step <= 5; ++step) {
        auto sequence = QTest::touchEvent(window, touchScreen());
        for (int i = 0; i < 11; ++i)
            sequence.move(i, QPoint(40 + i * 60, 100 + step * 40), window);
    }
    EXPECT_TRUE(canvas->actionInProgress());
    EXPECT_EQ(flickable.count(), 1) << "one TouchBegin";
    {
        auto sequence = QTest::touchEvent(window, touchScreen());
        for (int i = 0; i < 11; ++i)
            sequence.release(i, QPoint(40 + i * 60, 300), window);
    }
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    // The eleventh finger gets no stroke, and the ten others share a single action instead of
    // opening one each.
    EXPECT_EQ(strokes.count(), 10);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(created.count(), 10);
}

TEST(WhiteboardTools, TouchIdsOneAndTwoFiftySevenDrawTwoStrokes)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    QSignalSpy created(canvas->engine(), &QuivraAPIImpl::shapeCreated);
    QWindow* window = &w.window.view;
    // 257 is 256 + 1, so both ids have the same low byte and would fall together if they were cut
    // to 8 bits. The temporary sequence is sent at the end of the statement.
    QTest::touchEvent(window, touchScreen()).press(1, QPoint(100, 100), window).press(257, QPoint(100, 300), window);
    for (int step = 1; step <= 5; ++step)
        QTest::touchEvent(window, touchScreen())
            .move(1, QPoint(100 + step * 60, 100), window)
            .move(257, QPoint(100 + step * 60, 300), window);
    QTest::touchEvent(window, touchScreen()).release(1, QPoint(400, 100), window).release(257, QPoint(400, 300), window);
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    EXPECT_EQ(created.count(), 2);
    const QImage image = w.grab();
    EXPECT_TRUE(darkNear(image, QPoint(250, 100)));
    EXPECT_TRUE(darkNear(image, QPoint(250, 300)));
}

TEST(WhiteboardTools, EraserTouchPointClearsAnEarlierStroke)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    drag(&w.window.view, QPoint(100, 200), QPoint(500, 200), 20);
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    ASSERT_TRUE(darkNear(w.grab(), QPoint(300, 200)));

    // The spy sits on the pen tool, not on the current tool, because that is where points flagged
    // as an eraser end up.
    QSignalSpy eraserStart(canvas->penTool(), &WhiteboardTool::shapeStart);
    sendTouch(canvas, QEvent::TouchBegin, Qt::TouchPointPressed, {eraserPoint(QPointF(300, 140), Qt::TouchPointPressed)});
    // The eraser goes straight down at x = 300, from 140 to 260, and so crosses the horizontal
    // stroke at y = 200. The pixels at 150 and 450 lie far from the crossing and must survive.
    for (int y = 150; y <= 260; y += 10)
        sendTouch(canvas, QEvent::TouchUpdate, Qt::TouchPointMoved, {eraserPoint(QPointF(300, y), Qt::TouchPointMoved)});
    sendTouch(canvas, QEvent::TouchEnd, Qt::TouchPointReleased, {eraserPoint(QPointF(300, 260), Qt::TouchPointReleased)});
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    ASSERT_EQ(eraserStart.count(), 1);
    // Reading the item back out of the spy depends on the IShape* metatype registered at the top.
    EXPECT_EQ(eraserStart.at(0).at(0).value<IShape*>()->type(), QuivraTypes::Eraser);
    const QImage image = w.grab();
    EXPECT_FALSE(darkNear(image, QPoint(300, 200))) << "erased where the eraser crossed";
    EXPECT_TRUE(darkNear(image, QPoint(150, 200)));
    EXPECT_TRUE(darkNear(image, QPoint(450, 200)));
}

TEST(WhiteboardTools, LongPressDropsTheStrokeUnlessThePointerMovedFirst)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    canvas->setTransformOrigin(QQuickItem::TopLeft);
    // With this scale the window point (150, 150) is (100, 100) on the canvas. The long press is
    // expected to report (150, 150), so its position is not in canvas units.
    canvas->setScale(1.5);
    RecordingSink sink;
    canvas->setActionSink(&sink);
    canvas->setCurrentShape(QuivraTypes::Line); // connects the tool to the sink
    canvas->setCurrentShape(QuivraTypes::Pen);
    QSignalSpy longPress(canvas, &WhiteboardCanvas::longPressStarted);
    QSignalSpy created(canvas->engine(), &QuivraAPIImpl::shapeCreated);
    QWindow* window = &w.window.view;

    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
    // A shift of 2 and 1 pixels still counts as holding still. The 10 pixels in the second half
    // are enough to cancel the long press.
    QTest::mouseMove(window, QPoint(152, 151));
    ASSERT_TRUE(longPress.wait(3 * WhiteboardCanvas::kLongPressMs * 3));
    EXPECT_EQ(longPress.at(0).at(0).toPointF(), QPointF(150, 150));
    EXPECT_FALSE(canvas->actionInProgress()) << "the stroke was dropped";
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(152, 151));
    QCoreApplication::processEvents();
    // Carries out pending deferred deletions, so the dropped stroke is really gone before the
    // checks.
    itemtools::flushDeletes();
    EXPECT_EQ(created.count(), 0);
    EXPECT_TRUE(sink.actions.contains(0));
    EXPECT_TRUE(sink.actions.contains(19)) << "the dropped stroke is announced";

    longPress.clear();
    sink.actions.clear();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    QTest::mouseMove(window, QPoint(310, 300));
    // The wait has to run out: the pointer is still down, but it has moved, so the stroke goes on
    // and is completed below.
    EXPECT_FALSE(longPress.wait(3 * WhiteboardCanvas::kLongPressMs));
    QTest::mouseMove(window, QPoint(320, 320));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(320, 320));
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(sink.actions.first(), 0);
    EXPECT_TRUE(sink.actions.contains(1));
    EXPECT_EQ(sink.actions.last(), 2);
    // The sink is declared after the window and is destroyed before it, so the canvas must let go
    // of it first or it would keep a dangling pointer.
    canvas->setActionSink(nullptr);
}

TEST(WhiteboardTools, MoveToolGroupsRestylesAndRemovesASelection)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    QWindow* window = &w.window.view;
    // Texts are area-selectable; strokes and fixed shapes are not.
    canvas->setCurrentShape(QuivraTypes::Text);
    for (int y : {30, 130, 230})
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(40, y));
    canvas->setCurrentShape(QuivraTypes::Rectangle);
    // The rectangle lies within the area dragged over later, so its absence from the selection
    // comes from its type and not its place.
    drag(window, QPoint(520, 300), QPoint(600, 380));
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    ASSERT_EQ(canvas->getShapesNumber(), 4);

    canvas->setCurrentShape(QuivraTypes::Move);
    auto* tool = qobject_cast<MoveTool*>(canvas->currentTool());
    ASSERT_TRUE(tool);
    QSignalSpy selectionChanged(tool, &MoveTool::selectionChanged);
    QSignalSpy selecting(canvas, &WhiteboardCanvas::selectingChanged);
    // Sweeps over all four shapes; the three texts are picked up. The selecting flag changes
    // twice, once when the sweep starts and once when it ends.
    drag(window, QPoint(5, 5), QPoint(600, 400));
    ASSERT_TRUE(tool->selection());
    EXPECT_EQ(tool->selection()->members().size(), 3);
    EXPECT_EQ(selectionChanged.count() > 0, true);
    EXPECT_EQ(selecting.count(), 2);
    EXPECT_TRUE(canvas->actionInProgress()) << "the selection keeps its action open";

    // Setting the colour on the canvas while a selection exists also restyles its members.
    canvas->setLineColor(Qt::red);
    for (IShape* member : tool->selection()->members())
        EXPECT_EQ(member->lineColor(), QColor(Qt::red));

    canvas->cleanSelection();
    // Removed shapes are deleted later by the event loop, so this has to run before the remaining
    // ones are counted: 4 - 3 = 1.
    itemtools::flushDeletes();
    ASSERT_EQ(canvas->getShapesNumber(), 1);
    EXPECT_EQ(canvas->shapeItems().first()->type(), QuivraTypes::Rectangle);
    EXPECT_FALSE(tool->selection());
    EXPECT_FALSE(canvas->actionInProgress());

    // A selected shape held by a press survives the reset of a tool change;
    // its action still ends with the tool.
    canvas->setCurrentShape(QuivraTypes::Text);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(40, 330));
    canvas->setCurrentShape(QuivraTypes::Selection);
    // Fetched again because the shape type changed in between; the earlier pointer need not be the
    // current tool any more.
    tool = qobject_cast<MoveTool*>(canvas->currentTool());
    ASSERT_TRUE(tool);
    drag(window, QPoint(30, 320), QPoint(300, 380));
    ASSERT_TRUE(tool->singleSelection());
    EXPECT_TRUE(canvas->actionInProgress());
    canvas->shapeClicked(tool->singleSelection());
    EXPECT_TRUE(canvas->currentSelectionInProgress() == false);
    canvas->setCurrentShape(QuivraTypes::Pen);
    EXPECT_FALSE(canvas->actionInProgress());
}

TEST(WhiteboardTools, TextPressClosesTheEditorAndSmallTextGetsTheDefaultSize)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    QWindow* window = &w.window.view;
    canvas->setCurrentShape(QuivraTypes::Text);
    // With the editor open, the click is used up by closing it: no shape is begun or left behind.
    canvas->setTextEditorActive(true);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_FALSE(canvas->textEditorActive());
    EXPECT_FALSE(canvas->currentTool()->hasShapesInProgress());
    EXPECT_EQ(canvas->getShapesNumber(), 0);

    // A drag of 10 by 8 is too small for a text, so the result takes 450 by 60 instead.
    drag(window, QPoint(50, 50), QPoint(60, 58), 2);
    ASSERT_EQ(canvas->getShapesNumber(), 1);
    IShape* text = canvas->shapeItems().first();
    EXPECT_EQ(text->type(), QuivraTypes::Text);
    EXPECT_EQ(QSizeF(text->width(), text->height()), QSizeF(450, 60));
}

TEST(WhiteboardTools, TwoFingersOnThePostItToolMakeOneNoteAtTheLastLift)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    QWindow* window = &w.window.view;
    canvas->setCurrentShape(QuivraTypes::PostIt);
    QTest::touchEvent(window, touchScreen()).press(1, QPoint(100, 100), window).press(2, QPoint(200, 100), window);
    // Finger 2 has to be listed as stationary, otherwise the event would not mention that it is
    // still down. The note appears when it lifts, at the lift point (220, 140) and not where it
    // was pressed.
    QTest::touchEvent(window, touchScreen()).release(1, QPoint(100, 100), window).stationary(2);
    EXPECT_EQ(canvas->getShapesNumber(), 0);
    QTest::touchEvent(window, touchScreen()).release(2, QPoint(220, 140), window);
    ASSERT_EQ(canvas->getShapesNumber(), 1);
    IShape* note = canvas->shapeItems().first();
    EXPECT_EQ(note->type(), QuivraTypes::PostIt);
    EXPECT_EQ(note->position(), QPointF(220, 140));
    EXPECT_EQ(QSizeF(note->width(), note->height()), QSizeF(300, 300));
}

TEST(WhiteboardTools, ShapeTypesWithoutAToolIgnoreInput)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    QWindow* window = &w.window.view;
    for (QuivraTypes::ShapeType type : {QuivraTypes::Image, QuivraTypes::Cursor, QuivraTypes::OfficeDocument}) {
        canvas->setCurrentShape(type);
        // Created inside the loop because each type may bring a different current tool.
        QSignalSpy started(canvas->currentTool(), &WhiteboardTool::actionStart);
        drag(window, QPoint(100, 100), QPoint(300, 200));
        QTest::touchEvent(window, touchScreen()).press(3, QPoint(50, 50), window);
        QTest::touchEvent(window, touchScreen()).release(3, QPoint(90, 90), window);
        EXPECT_EQ(started.count(), 0) << type;
        EXPECT_EQ(canvas->getShapesNumber(), 0) << type;
        EXPECT_FALSE(canvas->actionInProgress()) << type;
    }
}

TEST(WhiteboardTools, DrawingStylesByShapeType)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    canvas->setLineColor(Qt::blue);
    canvas->setLineWidth(8);
    // Blue and 8 are set on the canvas, yet both eraser types use black and widths of their own,
    // 36 and 2. An alpha of -1 means that the row does not check it.
    const struct
    {
        QuivraTypes::ShapeType type;
        QColor line;
        int width;
        int alpha;
    } table[] = {
        {QuivraTypes::Highlight, Qt::blue, 8, 100},
        {QuivraTypes::Eraser, Qt::black, 36, 50},
        {QuivraTypes::EraseSelection, Qt::black, 2, 50},
        {QuivraTypes::Ellipse, Qt::blue, 8, -1},
    };
    for (const auto& row : table) {
        canvas->setCurrentShape(row.type);
        QSignalSpy started(canvas->currentTool(), &WhiteboardTool::shapeStart);
        // The press is held while the item is inspected, so its style is read during drawing,
        // before the release can finish or discard it.
        QTest::mousePress(&w.window.view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        ASSERT_EQ(started.count(), 1) << row.type;
        auto* item = started.at(0).at(0).value<IShape*>();
        EXPECT_EQ(item->type(), row.type);
        // rgb() reports full opacity whatever the alpha, so the colour is compared here and the
        // transparency separately below.
        EXPECT_EQ(item->lineColor().rgb(), row.line.rgb()) << row.type;
        EXPECT_EQ(item->lineWidth(), row.width) << row.type;
        if (row.alpha >= 0)
            EXPECT_EQ(item->alphaLevel(), row.alpha) << row.type;
        if (row.type == QuivraTypes::EraseSelection)
            EXPECT_EQ(item->brushColor(), QColor(0, 0, 0, 50));
        QTest::mouseRelease(&w.window.view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 160));
    }
    // A tap of a fixed shape is not a shape: discarded with the warning.
    LogCapture log;
    canvas->setCurrentShape(QuivraTypes::Line);
    const int before = canvas->getShapesNumber();
    // Press and release fall on the same point, which leaves a line without length.
    QTest::mouseClick(&w.window.view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_EQ(canvas->getShapesNumber(), before);
    EXPECT_EQ(log.count(" is not valid"), 1);
    EXPECT_FALSE(canvas->actionInProgress());
}

TEST(WhiteboardTools, PenInputEventsGoToThePenTool)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    QSignalSpy currentStrokes(canvas->currentTool(), &WhiteboardTool::shapeStart);
    QSignalSpy penStrokes(canvas->penTool(), &WhiteboardTool::shapeStart);
    QSignalSpy created(canvas->engine(), &QuivraAPIImpl::shapeCreated);
    // Positions are turned into global ones, as the event carries those. postEvent takes
    // ownership, so the event must come from new, and processEvents delivers it before the next
    // one is posted.
    const auto post = [&](QPointF local, int phase, int kind = PenInputEvent::kPenKind) {
        QCoreApplication::postEvent(canvas, new PenInputEvent(kind, canvas->mapToGlobal(local), phase));
        QCoreApplication::processEvents();
    };
    post(QPointF(50, 50), PenInputEvent::Press, 1); // not a pen: ignored
    post(QPointF(100, 100), PenInputEvent::Press);
    for (int i = 1; i <= 10; ++i)
        post(QPointF(100 + i * 20, 100), PenInputEvent::Move);
    // An unknown phase in the middle of a stroke must neither end it nor start another.
    post(QPointF(300, 100), 7); // unknown phase
    post(QPointF(300, 100), PenInputEvent::Release);
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    // The pen tool is separate from the current tool, which must not see these strokes although it
    // draws as well.
    EXPECT_EQ(penStrokes.count(), 1);
    EXPECT_EQ(currentStrokes.count(), 0);
    EXPECT_EQ(created.count(), 1);
    EXPECT_TRUE(darkNear(w.grab(), QPoint(200, 100)));
}

TEST(WhiteboardTools, TouchGatingAndRateMeasurement)
{
    CanvasWindow w;
    WhiteboardCanvas* canvas = w.canvas;
    QWindow* window = &w.window.view;
    QSignalSpy created(canvas->engine(), &QuivraAPIImpl::shapeCreated);
    canvas->setTouchMode(false);
    QTest::touchEvent(window, touchScreen()).press(1, QPoint(100, 100), window);
    QTest::touchEvent(window, touchScreen()).move(1, QPoint(200, 100), window);
    QTest::touchEvent(window, touchScreen()).release(1, QPoint(300, 100), window);
    EXPECT_EQ(created.count(), 0) << "touch drawing is off";
    // Selecting the pen switches touch drawing back on; without this the second half would measure
    // nothing.
    canvas->setCurrentShape(QuivraTypes::Pen);
    EXPECT_TRUE(canvas->touchMode());

    ASSERT_TRUE(canvas->resourcesMonitor());
    QSignalSpy rates(canvas, &WhiteboardCanvas::touchEventMeasure);
    QTest::touchEvent(window, touchScreen()).press(2, QPoint(100, 200), window);
    QTest::touchEvent(window, touchScreen()).move(2, QPoint(110, 200), window);
    // The pauses put real time between the moves, so the later rates can be above 0. The first
    // rate is 0, and a gap of no time at all must not produce an infinite one.
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(20);
        QTest::touchEvent(window, touchScreen()).move(2, QPoint(120 + i * 10, 200), window);
    }
    QTest::touchEvent(window, touchScreen()).release(2, QPoint(200, 200), window);
    ASSERT_GE(rates.count(), 3);
    for (const QList<QVariant>& rate : qAsConst(rates))
        EXPECT_TRUE(std::isfinite(rate.at(0).toDouble()));
    EXPECT_EQ(rates.first().at(0).toDouble(), 0.0);
    EXPECT_GT(rates.last().at(0).toDouble(), 0.0);
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    // The spy has been counting since the top of the test, so 1 also confirms that the blocked
    // touch left nothing behind.
    EXPECT_EQ(created.count(), 1);
}

} // namespace
