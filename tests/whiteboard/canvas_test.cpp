// The whiteboard canvas in a real window on Xvfb: defaults, settings, the item
// registry with its z rule, pages, action counting, the engine interface and
// the action messages, read back by an independent Python reader.
#include "app/qmltypes.h"
#include "canvastools.h"
#include "whiteboard/groupedshape.h"
#include "whiteboard/pixelerasableimage.h"
#include "whiteboard/quivraapiimpl.h"
#include "whiteboard/quivraapilistener.h"
#include "whiteboard/settings.h"
#include "whiteboard/whiteboardactionsink.h"
#include "whiteboard/whiteboardpage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

using canvastools::CanvasWindow;
using itemtools::penStroke;
using itemtools::strokeLine;

namespace {

// Collects the messages a canvas hands over.
class RecordingSink : public WhiteboardActionSink
{
public:
    // The order of sending is kept, because the cases read messages by position.
    void send(const QString& message) override { messages.append(message); }
    QStringList messages;
};

// Records the engine's reports in the order they come.
class RecordingListener : public QuivraAPIListener
{
public:
    // The id and the notify flag go into parallel lists, so entry n of one belongs to entry n of
    // the other.
    void onShapeCreated(AddShapeResult result, bool notify) override
    {
        created.append(result.id);
        createdNotify.append(notify);
    }
    void onShapeUpdated(UpdateShapeResult, bool) override { events.append("updated"); }
    void onShapeRemoved(RemoveShapeResult result, bool) override { removed.append(result.id); }
    // Each report is one entry, even with no ids in it. That lets a case tell an empty report from
    // no report.
    void onMultipleShapesRemoved(RemoveShapesResult result, bool) override { removedLists.append(result.ids); }
    void onShapeTransformed(TransformShapeResult, bool) override { events.append("transformed"); }
    // Only the last report is kept; an earlier one is overwritten.
    void onMultipleShapesTransformed(TransformShapesResult result, bool) override { transformed = result; }
    void onShapeResized(ResizeShapeResult, bool) override { events.append("resized"); }
    void onSelectionUpdated(UpdateSelectionResult result) override { selection = result.ids; }
    void onCleared() override { events.append("cleared"); }
    void onBackgroundChanged(BackgroundChangedResult) override { events.append("background"); }
    void onTextShapeChanged(ShapeModel*, bool) override { events.append("text"); }
    void onLockUndoRedo() override { events.append("lock"); }
    void onUnlockUndoRedo() override { events.append("unlock"); }

    QList<QUuid> created;
    QList<bool> createdNotify;
    QList<QUuid> removed;
    QList<QList<QUuid>> removedLists;
    TransformShapesResult transformed;
    QStringList selection;
    QStringList events;
};

// A finished pen stroke on the canvas, registered through addShape.
PenItem* addStroke(WhiteboardCanvas* canvas, QPointF from, QPointF to, QColor colour = Qt::black, bool notify = true)
{
    // release() gives the stroke up without deleting it, so it outlives this helper and the caller
    // can work with the plain pointer.
    PenItem* pen = penStroke(strokeLine(from, to, 20), canvas, 6, colour).release();
    // Items stack by creation date; small dates keep them under the layer.
    pen->setStackingOrder(1);
    // The stroke is finished and put in its drawn state before it is registered, so the canvas
    // receives a complete shape and not one still under the pen.
    pen->finishShape();
    pen->setCurrentState(QuivraTypes::Drawed);
    canvas->addShape(pen, notify);
    return pen;
}

// The faults an independent Python reader finds in the messages; empty when none.
QString pythonFaults(const QStringList& messages)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("messages.txt"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The file holds one message per line, so the reader relies on messages having no raw line
    // break inside them.
    file.write(messages.join('\n').toUtf8() + '\n');
    file.close();
    QProcess python;
    python.start("/usr/bin/python3",
                 {QStringLiteral(LUMARO_SOURCE_DIR "/tests/whiteboard/check_action_messages.py"), file.fileName()});
    EXPECT_TRUE(python.waitForFinished(60000));
    const QString out = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    // The exit code decides, not the output. It is added to the text so that a reader that fails
    // without a word still gives a non-empty result: exit code 1 with no output becomes " (exit
    // 1)".
    return python.exitCode() == 0 ? QString() : out + QStringLiteral(" (exit %1)").arg(python.exitCode());
}

} // namespace

class CanvasTest : public ::testing::Test
{
protected:
    // Runs before a case builds its canvas, because the canvas makes its dump folder under this
    // home as soon as it exists.
    void SetUp() override { canvastools::home(); }
};

TEST_F(CanvasTest, FreshCanvasHasItsDefaultsAndMakesTheDumpFolder)
{
    CanvasWindow w;
    WhiteboardCanvas* c = w.canvas;
    EXPECT_EQ(c->objectName(), QStringLiteral("whiteboard"));
    EXPECT_EQ(c->currentShape(), QuivraTypes::Pen);
    EXPECT_EQ(c->lineColor(), QColor(Qt::black));
    EXPECT_EQ(c->lineWidth(), 6);
    EXPECT_EQ(c->brushColor(), QColor(Qt::transparent));
    EXPECT_DOUBLE_EQ(c->smoothFactor(), 0.9);
    EXPECT_EQ(c->smoothStretchSize(), 10);
    EXPECT_EQ(c->smoothBackwardMatch(), 2);
    // Read by name through the meta-object. A property that no longer exists would read as 0, so a
    // renamed one fails here too.
    EXPECT_EQ(c->property("minThickness").toInt(), 2);
    EXPECT_EQ(c->property("maxThickness").toInt(), 18);
    EXPECT_TRUE(c->flickable());
    EXPECT_TRUE(c->touchMode());
    EXPECT_TRUE(c->touchActions());
    EXPECT_FALSE(c->hasSelected());
    EXPECT_FALSE(c->selecting());
    EXPECT_FALSE(c->actionInProgress());
    EXPECT_FALSE(c->undoEnabled());
    EXPECT_FALSE(c->redoEnabled());
    EXPECT_TRUE(c->resourcesMonitor());
    // The area stays invalid until someone sets it, which is how code can tell "not known yet"
    // from a real size.
    EXPECT_FALSE(c->visibleAreaSize().isValid());
    EXPECT_EQ(c->item(), nullptr);
    EXPECT_DOUBLE_EQ(c->maxCurrentZ(), 10);
    EXPECT_EQ(c->fillColor(), QColor(Qt::white));
    EXPECT_FALSE(c->transparent());

    const QString dumps = QDir(canvastools::home().path()).filePath("Documents/quivra_dumps");
    EXPECT_TRUE(QFileInfo(dumps).isDir());
    EXPECT_EQ(c->dumpFolder(), dumps);

    // Writers: on change only, the touch rule first, stretch and match silent.
    QSignalSpy transparentSpy(c, &WhiteboardCanvas::transparentChanged);
    // The second call writes the same value and must stay silent, so the spy counts one change.
    // The fill colour follows the flag.
    c->setTransparent(true);
    c->setTransparent(true);
    EXPECT_EQ(transparentSpy.count(), 1);
    EXPECT_EQ(c->fillColor(), QColor(Qt::transparent));

    // Touch mode is turned off before the spy exists, so the one change counted below comes from
    // setLineColor, which switches touch mode back on.
    c->setTouchMode(false);
    QSignalSpy touch(c, &WhiteboardCanvas::touchModeChanged);
    QSignalSpy colour(c, &WhiteboardCanvas::lineColorChanged);
    c->setLineColor(Qt::red);
    EXPECT_EQ(touch.count(), 1);
    EXPECT_EQ(colour.count(), 1);
    // With touch actions off, changing a pen setting no longer brings touch mode back: the new
    // line width leaves it off.
    c->setTouchActions(false);
    c->setTouchMode(false);
    c->setLineWidth(8);
    EXPECT_FALSE(c->touchMode());

    QSignalSpy area(c, &WhiteboardCanvas::visibleAreaChanged);
    // The position is written back unchanged and the signal still comes, unlike with
    // setTransparent.
    c->setVisibleAreaPos(c->visibleAreaPos());
    EXPECT_EQ(area.count(), 1);

    QSignalSpy shape(c, &WhiteboardCanvas::currentShapeChanged);
    c->setCurrentShape(QuivraTypes::Rectangle);
    EXPECT_EQ(c->currentShape(), QuivraTypes::Rectangle);
    EXPECT_EQ(shape.count(), 1);
}

// The long expected value is 0.1 rounded to single precision and widened to double. A stored 0
// gives the same scale as no stored value, so a page is not scaled away to nothing. 0.25 is exact
// in both precisions, which is why plain equality works for every row.
TEST_F(CanvasTest, StoredPageScaleSetsTheScaleOfSavedPages)
{
    struct Case
    {
        QVariant stored;
        double expected;
    };
    for (const Case& row : {Case{0.25, 0.25}, Case{0.0, 0.10000000149011612}, Case{QVariant(), 0.10000000149011612}}) {
        {
            // The settings object lives in its own block, so it is gone before the canvas is built
            // and reads the value.
            Settings settings;
            if (row.stored.isValid())
                settings.setValue("pageScale", row.stored);
            else
                settings.remove("pageScale");
        }
        CanvasWindow w;
        w.canvas->newPage();
        // An empty board is still saved as a page when a new one is asked for.
        ASSERT_EQ(w.canvas->savedPages().size(), 1);
        WhiteboardPage* page = w.canvas->savedPages().first();
        EXPECT_EQ(page->scale(), row.expected) << row.stored.toString().toStdString();
        EXPECT_TRUE(page->items().isEmpty());
    }
    // The key is removed so that later cases start from the default scale.
    Settings().remove("pageScale");

    // Page names count on across canvases.
    CanvasWindow w;
    w.canvas->newPage();
    w.canvas->newPage();
    // Only the step between two names is checked. The first number depends on how many pages were
    // made earlier in the same process.
    const int first = w.canvas->savedPages().at(0)->objectName().mid(QStringLiteral("WhiteboardPage").size()).toInt();
    EXPECT_EQ(w.canvas->savedPages().at(1)->objectName(), QStringLiteral("WhiteboardPage%1").arg(first + 1));
}

// The canvas keeps its highest z above the shapes it registers. Shapes at 1 and at 10 leave the
// maximum at its start value of 10, while a shape at 12 raises it to 13, one above the shape.
// Saving and reloading a page must then bring back the same items, not copies.
TEST_F(CanvasTest, RegistryLiftsTheLayerAndPagesGiveTheBoardBack)
{
    CanvasWindow w;
    WhiteboardCanvas* c = w.canvas;
    QSignalSpy completed(c, &WhiteboardCanvas::itemCompleted);
    PenItem* first = addStroke(c, {40, 40}, {300, 200}, Qt::red);
    addStroke(c, {40, 300}, {500, 300});
    EXPECT_EQ(completed.count(), 2);
    EXPECT_FALSE(first->isVisible()) << "the layer paints strokes";
    EXPECT_EQ(c->getShapesNumber(), 2);
    EXPECT_EQ(c->getShape(QUuid(first->id())), first);

    EXPECT_DOUBLE_EQ(c->maxCurrentZ(), 10);
    PenItem* same = penStroke(strokeLine({100, 100}, {120, 400}, 10), c).release();
    same->setStackingOrder(10);
    c->addShape(same);
    EXPECT_DOUBLE_EQ(c->maxCurrentZ(), 10);
    PenItem* high = penStroke(strokeLine({500, 40}, {600, 400}, 10), c).release();
    high->setStackingOrder(12);
    EXPECT_DOUBLE_EQ(high->z(), 12);
    c->addShape(high);
    EXPECT_DOUBLE_EQ(c->maxCurrentZ(), 13);

    // The red stroke runs from (40, 40) to (300, 200), so (170, 120) is its middle. The grab is
    // also the reference for the comparison after the reload.
    const QImage before = w.grab();
    EXPECT_TRUE(itemtools::isRed(before.pixel(170, 120)));

    // The shapes leave both the registry and the layer but are not deleted: the pointer to the
    // first stroke stays valid and only its state changes.
    c->newPage();
    EXPECT_EQ(c->getShapesNumber(), 0);
    EXPECT_TRUE(c->eraserLayer()->shapes().isEmpty());
    EXPECT_EQ(first->currentState(), QuivraTypes::Saved);
    EXPECT_NE(w.grab(), before);

    c->reloadPage();
    EXPECT_TRUE(c->savedPages().isEmpty());
    // Four shapes come back: the two strokes from addStroke and the two added with their own
    // stacking order.
    EXPECT_EQ(c->getShapesNumber(), 4);
    EXPECT_EQ(first->currentState(), QuivraTypes::Drawed);
    EXPECT_EQ(first->parentItem(), c);
    EXPECT_EQ(c->eraserLayer()->shapes().size(), 4) << "no duplicate layer entries";
    // Comparing whole pictures also catches a change in stacking or a stroke painted twice, which
    // the counts would miss.
    EXPECT_EQ(w.grab(), before);

    // A page destroyed with the canvas still holding items frees them once.
    c->newPage();
}

TEST_F(CanvasTest, EmptyPageStackAndSurfacePoolEdges)
{
    CanvasWindow w;
    WhiteboardCanvas* c = w.canvas;
    // Reloading with no saved page must leave the board as it is.
    c->reloadPage();
    EXPECT_EQ(c->getShapesNumber(), 0);

    QSignalSpy ready(c, &WhiteboardCanvas::surfaceReady);
    // The visible area is not set yet. The signal comes all the same, but there is no surface to
    // take, so a receiver has to expect null.
    c->createCanvasSurface();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(c->takeSurface(), nullptr);
    // With an area known, a surface is made and placed at the area's corner, not at the canvas
    // origin.
    c->setVisibleAreaPos({10, 20});
    c->setVisibleAreaSize({300, 200});
    c->createCanvasSurface(2);
    IShape* surface = c->takeSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isVisible());
    EXPECT_EQ(surface->type(), QuivraTypes::Pen);
    EXPECT_EQ(surface->position(), QPointF(10, 20));
    // Giving a surface back hides it and does not delete it. The same object is the next one
    // handed out, so a caller must not use it after returning it.
    c->giveBackSurface(surface);
    EXPECT_FALSE(surface->isVisible());
    EXPECT_EQ(c->takeSurface(), surface);
}

TEST_F(CanvasTest, ActionCountFlipsOnceAndReceiversMayStartActions)
{
    CanvasWindow w;
    WhiteboardCanvas* c = w.canvas;
    RecordingListener listener;
    c->setListener(&listener);
    QSignalSpy flips(c, &WhiteboardCanvas::actionInProgressChanged);

    // An end without a start must not push the count below zero, or the next start would go
    // unseen. The listener is still told to unlock.
    c->onActionEnded();
    EXPECT_EQ(flips.count(), 0);
    EXPECT_EQ(listener.events, QStringList{"unlock"});
    c->setActionInProgress(false);
    EXPECT_EQ(flips.count(), 0);

    // Two starts and two ends take the count through 1, 2, 1 and 0. The signal comes only on
    // leaving 0 and on returning to it, which makes two in all.
    c->onActionStarted();
    c->onActionStarted();
    EXPECT_EQ(flips.count(), 1);
    EXPECT_TRUE(c->actionInProgress());
    c->onActionEnded();
    c->onActionEnded();
    EXPECT_EQ(flips.count(), 2);
    EXPECT_FALSE(c->actionInProgress());

    // The signal comes after the lock is released, so a receiver may end the
    // action it hears about.
    int nested = 0;
    // The connection is tied to this object. It is destroyed before the counter and the canvas
    // that the receiver refers to, so the receiver cannot run after them.
    QObject context;
    QObject::connect(c, &WhiteboardCanvas::actionInProgressChanged, &context, [&] {
        // The inner call emits the signal again while the outer one is still being delivered. The
        // test of the state and the counter keep the receiver from acting twice.
        if (c->actionInProgress() && nested++ == 0)
            c->setActionInProgress(false);
    });
    c->setActionInProgress(true);
    EXPECT_FALSE(c->actionInProgress());
    // Two flips from the nested pair above, one for the start here and one for the end made inside
    // the receiver.
    EXPECT_EQ(flips.count(), 4);
}

TEST_F(CanvasTest, DeletionSendsUnlockThenDeleteAndGroupsSendMemberLists)
{
    CanvasWindow w;
    WhiteboardCanvas* c = w.canvas;
    PenItem* a = addStroke(c, {10, 10}, {100, 100});
    PenItem* b = addStroke(c, {10, 200}, {100, 300});
    PenItem* d = addStroke(c, {300, 10}, {400, 100});

    // Without a sink nothing is built, and lock does not count an action.
    c->lock(a);
    c->updatePosition(a);
    c->updateTransformation(a);
    // The lock above was made with no sink set, so it left the count at zero.
    EXPECT_FALSE(c->actionInProgress());

    RecordingSink sink;
    c->setActionSink(&sink);
    // The id is copied first, because the stroke may be gone once it has been deleted.
    const QString aId = QString::fromLatin1(a->id());
    c->deleteItem(a);
    ASSERT_EQ(sink.messages.size(), 2);
    EXPECT_EQ(sink.messages.at(0), QStringLiteral("{\"action\":13,\"uuid\":\"%1\"}").arg(aId));
    EXPECT_EQ(sink.messages.at(1), QStringLiteral("{\"action\":15,\"uuid\":\"%1\"}").arg(aId));
    c->deleteItem(b, false);
    EXPECT_EQ(sink.messages.size(), 2) << "no messages without notification";

    auto* group = new GroupedShape(c);
    // The model has to exist before members are added and messages are built from the group.
    group->createModel();
    PenItem* e = addStroke(c, {300, 300}, {400, 400});
    PenItem* f = addStroke(c, {500, 300}, {600, 400});
    for (IShape* member : {static_cast<IShape*>(d), static_cast<IShape*>(e), static_cast<IShape*>(f)})
        group->addMember(member);
    // Emptied so that the positions used below count from the group's lock.
    sink.messages.clear();
    c->lock(group);
    EXPECT_TRUE(c->actionInProgress());
    // A member is locked and unlocked while its group is held. The action ends only with the
    // group's own unlock, after this inner pair.
    c->lock(d);
    c->unlock(d);
    c->unlock(group);
    EXPECT_FALSE(c->actionInProgress());
    // The four messages are group lock, member lock, member unlock and group unlock. A group has
    // action numbers of its own, 12 and 14, where a single shape uses 11 and 13, and its "uuid" is
    // a list in the order the members were added.
    ASSERT_EQ(sink.messages.size(), 4);
    const QJsonObject groupLock = QJsonDocument::fromJson(sink.messages.at(0).toUtf8()).object();
    EXPECT_EQ(groupLock.value("action").toInt(), 12);
    ASSERT_EQ(groupLock.value("uuid").toArray().size(), 3);
    EXPECT_EQ(groupLock.value("uuid").toArray().at(0).toString(), QString::fromLatin1(d->id()));
    EXPECT_EQ(QJsonDocument::fromJson(sink.messages.at(1).toUtf8()).object().value("action").toInt(), 11);
    EXPECT_EQ(QJsonDocument::fromJson(sink.messages.at(3).toUtf8()).object().value("action").toInt(), 14);

    // Position 4 is the first message after the four lock messages. The scale passes through
    // single precision on its way, so 0.1 arrives as 0.10000000149011612.
    group->setScale(0.1);
    c->updateTransformation(group);
    c->endUpdatePosition(group);
    c->updatePosition(group, 5, 7);
    e->setRotation(30);
    c->endTransformation(e);
    c->updateSize(e);
    // The text has letters outside ASCII, so the Python reader also checks how the message is
    // encoded.
    c->updateText(e, QStringLiteral("grüße"));
    sink.sendShapeStart(e, {1, 2});
    sink.sendShapeReset(e->id(), QuivraTypes::Pen);
    const QJsonObject scaled = QJsonDocument::fromJson(sink.messages.at(4).toUtf8()).object();
    EXPECT_EQ(scaled.value("action").toInt(), 8);
    EXPECT_EQ(scaled.value("scale").toDouble(), 0.10000000149011612);
    EXPECT_EQ(scaled.value("rotate").toDouble(), 0.0);

    // A stroke in opaque red, width 6, on a transparent brush.
    PenItem* red = addStroke(c, {0, 0}, {50, 50}, Qt::red);
    sink.sendShapeStart(red, {3, 4});
    const QJsonObject start = QJsonDocument::fromJson(sink.messages.last().toUtf8()).object();
    // Colours travel as signed 32-bit ARGB. Opaque red is 0xFFFF0000, or 4294901760 unsigned; less
    // 2^32 that is -65536. A fully transparent brush has all bits clear and is 0.
    EXPECT_EQ(start.value("line-color").toInt(), -65536);
    EXPECT_EQ(start.value("line-width").toInt(), 6);
    EXPECT_EQ(start.value("brush-color").toInt(), 0);

    EXPECT_EQ(pythonFaults(sink.messages), QString());
    // The sink was declared after the window and is destroyed before it, so the canvas lets go of
    // it first. The group was never registered through addShape, so the case deletes it itself.
    c->setActionSink(nullptr);
    delete group;
}

// A shape that is locked or selected is only marked by deleteItem. It stays registered and is not
// reported as removed until something else takes it out.
TEST_F(CanvasTest, DeletionRulesByStateAndDuplicateUuids)
{
    CanvasWindow w;
    WhiteboardCanvas* c = w.canvas;
    RecordingListener listener;
    c->setListener(&listener);

    PenItem* locked = addStroke(c, {10, 10}, {100, 100});
    locked->setCurrentState(QuivraTypes::Locked);
    c->deleteItem(locked);
    EXPECT_TRUE(locked->isMarkedForRemoval());
    EXPECT_EQ(c->getShapesNumber(), 1);
    EXPECT_TRUE(listener.removed.isEmpty());

    PenItem* selected = addStroke(c, {10, 200}, {100, 300});
    selected->setCurrentState(QuivraTypes::Selected);
    EXPECT_TRUE(c->hasSelected());
    c->deleteItem(selected);
    EXPECT_TRUE(selected->isMarkedForRemoval());

    // A second shape with a registered uuid is refused unless the first is
    // marked for removal, when it takes its place.
    PenItem* copy = penStroke(strokeLine({0, 0}, {10, 10}, 5), c).release();
    // The copy takes the uuid of the shape just marked. Adding it finishes the pending removal,
    // which is reported, and the copy becomes the shape found under that uuid.
    copy->model()->setId(selected->id());
    QPointer<PenItem> watched(copy);
    c->addShape(copy);
    EXPECT_EQ(c->getShape(QUuid(copy->id())), copy);
    EXPECT_EQ(listener.removed, QList<QUuid>{QUuid(selected->id())});

    PenItem* twin = penStroke(strokeLine({0, 0}, {10, 10}, 5), c).release();
    // This time the registered shape is not marked, so the newcomer loses and the canvas deletes
    // it. The caller must not use a shape after addShape has refused it.
    twin->model()->setId(copy->id());
    QPointer<PenItem> twinWatch(twin);
    c->addShape(twin);
    // The delete may be deferred to the event loop, so pending ones are run before the pointer is
    // checked.
    itemtools::flushDeletes();
    EXPECT_TRUE(twinWatch.isNull()) << "the duplicate is discarded";
    EXPECT_TRUE(watched);

    // A list deletion skips locked shapes and reports the rest at once.
    listener.removedLists.clear();
    // The only shape in the list is locked, so the report comes with no ids in it. An empty list
    // given by the caller brings no report at all.
    c->deleteItems(QList<IShape*>{locked}, true);
    ASSERT_EQ(listener.removedLists.size(), 1);
    EXPECT_TRUE(listener.removedLists.first().isEmpty());
    c->deleteItems({}, true);
    EXPECT_EQ(listener.removedLists.size(), 1);
    // Unlocked so that clean can take it. The two ids reported are this stroke and the copy that
    // replaced the selected one.
    locked->setCurrentState(QuivraTypes::Drawed);
    c->clean();
    EXPECT_EQ(c->getShapesNumber(), 0);
    EXPECT_EQ(listener.removedLists.last().size(), 2);
    EXPECT_FALSE(c->hasSelected());
}

// A listener is not told of shapes that were there before it: the stroke added first brings no
// creation report.
TEST_F(CanvasTest, EngineReportsOnlyAfterTheListenerAndFreesModelsItCannotShow)
{
    CanvasWindow w;
    WhiteboardCanvas* c = w.canvas;
    addStroke(c, {10, 10}, {100, 100});
    RecordingListener listener;
    c->setListener(&listener);
    EXPECT_EQ(c->listener(), &listener);
    QuivraAPI* api = qobject_cast<QuivraAPI*>(c->engine());
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(listener.created.isEmpty());

    // A model of a type without an item: nothing added, and the model freed
    // (the leak checker sees it otherwise).
    auto* grouped = ShapeFactory::instance().createModel(QuivraTypes::Rectangle);
    // The factory makes a valid rectangle model, and only its type is changed afterwards. This
    // gives a model the canvas has no item for, without needing a broken factory.
    grouped->setType(QuivraTypes::GroupedShape);
    api->addShape(grouped, true);
    EXPECT_TRUE(listener.created.isEmpty());

    auto* pen = new PenModel();
    pen->setPosition({200, 200});
    pen->setSize({100, 100});
    pen->addPoint({210, 210});
    pen->addPoint({260, 280});
    // Read before the model is handed over, as the API owns it from then on.
    const QUuid penId = pen->uuid();
    api->addShape(pen, false);
    ASSERT_EQ(listener.created, QList<QUuid>{penId});
    EXPECT_EQ(listener.createdNotify, QList<bool>{false});
    EXPECT_EQ(api->getShapeModel(penId), pen);
    EXPECT_EQ(api->getShapeModel(QUuid::createUuid()), nullptr);
    EXPECT_EQ(api->getShapes().size(), 2);
    // The point lies outside both shapes: the stroke ends near (100, 100) and the pen's box at
    // (300, 300).
    EXPECT_TRUE(api->shapeAt({630, 470}).isEmpty());

    // An update for an unknown uuid has to pass without harm.
    api->updateShape({QUuid::createUuid(), ShapeProperties()}, true);
    // An unknown uuid leaves a null in its place instead of being dropped, so the models still
    // line up with the ids asked for. Receivers must check each entry.
    c->engine()->notifyShapesTransformed({penId, QUuid::createUuid()}, {}, true);
    ASSERT_EQ(listener.transformed.models.size(), 2);
    EXPECT_EQ(listener.transformed.models.at(0), pen);
    EXPECT_EQ(listener.transformed.models.at(1), nullptr);

    api->groupShapes({penId.toString()});
    EXPECT_EQ(listener.selection, QStringList{penId.toString()});

    // After this the engine keeps working but reports to no one: the removal below reaches the old
    // listener no more.
    EXPECT_TRUE(c->detachListeners());
    EXPECT_EQ(c->listener(), nullptr);
    api->removeShape({penId}, true);
    EXPECT_TRUE(listener.removed.isEmpty());
}

TEST_F(CanvasTest, ClickThroughTogglesInputTransparencyOfItsWindow)
{
    CanvasWindow w;
    QQuickWindow* window = w.canvas->window();
    ASSERT_NE(window, nullptr);
    // The flags are saved whole, so the last check also catches other window flags lost on the way
    // back.
    const Qt::WindowFlags original = window->flags();
    w.canvas->clickThrough(false);
    EXPECT_EQ(window->flags(), original) << "nothing before a first true";
    w.canvas->clickThrough(true);
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowTransparentForInput));
    w.canvas->clickThrough(false);
    EXPECT_EQ(window->flags(), original);
}

TEST_F(CanvasTest, QmlCreatesTheCanvasAsWhiteboard)
{
    // The types must be registered before the component is given its text, as the import is looked
    // up there.
    nuvel::registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import Nuvel 1.0\nWhiteboard { width: 100; height: 80; transparent: true }", QUrl());
    // Declared after the engine, so the created object is destroyed before the engine it belongs
    // to.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* canvas = qobject_cast<WhiteboardCanvas*>(object.get());
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->transparent());
    EXPECT_EQ(canvas->objectName(), QStringLiteral("whiteboard"));
}
