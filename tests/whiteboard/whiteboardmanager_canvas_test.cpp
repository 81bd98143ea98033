// The whiteboard manager with real canvases on Xvfb: replay, keeping the
// stored board current, ownership of models, and canvases that go away.
#include "canvastools.h"
#include "whiteboard/imagemodel.h"
#include "whiteboard/penmodel.h"
#include "whiteboard/quivraapiimpl.h"
#include "whiteboard/whiteboardimagestore.h"
#include "whiteboard/whiteboardmanager.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using canvastools::CanvasWindow;
using nuvel::WhiteBoardManager;

namespace {

// Builds a finished stroke by hand, with no canvas item involved. updateFrame comes after the last
// point so that it sees the whole line. The caller owns the result: the tests hand the manager a
// bare pointer and keep the unique_ptr themselves.
std::unique_ptr<PenModel> stroke(QPointF from, QPointF to)
{
    auto pen = std::make_unique<PenModel>();
    pen->setType(QuivraTypes::Pen);
    pen->setLineColor(Qt::black);
    pen->setLineWidth(6);
    pen->setCurrentState(QuivraTypes::Drawed);
    pen->setPosition(QPointF(0, 0));
    pen->setSize(QSizeF(800, 600));
    for (const QPointF& p : itemtools::strokeLine(from, to, 10))
        pen->addPoint(p);
    pen->updateFrame();
    return pen;
}

// Compares parsed ids, so the way the id is spelled in the JSON does not matter. An unknown id
// gives an empty object, whose numbers then read as 0 rather than failing.
QJsonObject storedFor(const WhiteBoardManager& manager, const QUuid& id)
{
    for (const QJsonObject& json : manager.shapes())
        if (QUuid::fromString(json.value("uuid").toString()) == id)
            return json;
    return {};
}

} // namespace

class ManagerCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override { canvastools::home(); }
};

TEST_F(ManagerCanvasTest, StoredShapesReplayWithoutReportsAndStayAsLastSeen)
{
    // Declared before the window, so the window is destroyed first at the end of the test, while
    // the manager still holds its canvas.
    WhiteBoardManager manager;
    QSignalSpy created(&manager, &WhiteBoardManager::shapeCreated);
    const auto a = stroke({10, 10}, {100, 100});
    const auto b = stroke({10, 200}, {100, 300});
    const auto d = stroke({300, 10}, {400, 100});
    for (PenModel* model : {a.get(), b.get(), d.get()})
        manager.addShape(model);

    CanvasWindow w;
    manager.setCanvas(w.canvas);
    EXPECT_EQ(manager.canvas(), w.canvas);
    EXPECT_EQ(w.canvas->getShapesNumber(), 3);
    EXPECT_EQ(manager.shapes().size(), 3);
    // Replay must stay silent: the shapes were already on the board, and reporting them again
    // would make a listener count them as new.
    EXPECT_EQ(created.count(), 0);
    manager.setCanvas(w.canvas);
    EXPECT_EQ(w.canvas->getShapesNumber(), 3) << "the same canvas is not cleaned";

    // Deleted and moved on the canvas: the store follows.
    w.canvas->deleteItem(w.canvas->getShape(b->uuid()));
    IShape* moved = w.canvas->getShape(d->uuid());
    ASSERT_NE(moved, nullptr);
    moved->dragFinished(QPointF(250, 150));
    // Three shapes less the deleted one. The move rewrites the stored entry of that shape instead
    // of appending another.
    EXPECT_EQ(manager.shapes().size(), 2);
    // The expected value is read from the canvas model, so the test does not depend on how a drop
    // at (250, 150) turns into a position.
    EXPECT_EQ(storedFor(manager, d->uuid()).value("position").toObject().value("x").toDouble(),
              moved->model()->position().x());

    manager.releaseCanvas();
    EXPECT_EQ(w.canvas->getShapesNumber(), 0);
    EXPECT_EQ(manager.canvas(), nullptr);
    EXPECT_EQ(manager.shapes().size(), 2) << "leaving a canvas keeps the board";

    manager.setCanvas(w.canvas);
    // The replay uses the store as it was at release: the deleted stroke does not come back.
    EXPECT_EQ(w.canvas->getShapesNumber(), 2);
    EXPECT_EQ(w.canvas->getShape(b->uuid()), nullptr);
    ASSERT_NE(w.canvas->getShape(d->uuid()), nullptr);
    EXPECT_EQ(w.canvas->getShape(d->uuid())->model()->position(), moved->model()->position());
    EXPECT_EQ(created.count(), 0);

    // A stroke drawn on the canvas is recorded and reported once.
    PenItem* drawn = itemtools::penStroke(itemtools::strokeLine({500, 500}, {600, 550}, 10), w.canvas).release();
    drawn->finishShape();
    // The item was released from its unique_ptr above, so the test no longer owns it. Unlike the
    // replayed shapes this one is born on the canvas, hence one report and 2 + 1 = 3 stored
    // shapes.
    w.canvas->addShape(drawn, true);
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(manager.shapes().size(), 3);
}

TEST_F(ManagerCanvasTest, ModelsAddedWithACanvasStayTheCallers)
{
    // The window outlives the manager here, the reverse of the replay test, so both orders of
    // destruction are run.
    CanvasWindow w;
    WhiteBoardManager manager;
    QSignalSpy created(&manager, &WhiteBoardManager::shapeCreated);
    manager.setCanvas(w.canvas);
    {
        const auto pen = stroke({10, 10}, {200, 200});
        manager.addShape(pen.get());
        ASSERT_EQ(w.canvas->getShapesNumber(), 1);
        // Found by the caller's uuid: the copy on the canvas keeps the identity of the model it
        // was made from.
        IShape* shown = w.canvas->getShape(pen->uuid());
        ASSERT_NE(shown, nullptr);
        EXPECT_NE(shown->model(), pen.get()) << "the canvas shows a copy";
        EXPECT_EQ(manager.shapes().size(), 1);
    }
    // The caller freed its model: the board is untouched.
    w.grab();
    // The count is taken after a grab, so the canvas has been drawn once since the caller's model
    // was freed.
    EXPECT_EQ(w.canvas->getShapesNumber(), 1);
    EXPECT_EQ(created.count(), 0);
    // A null model is ignored: no entry is added and nothing fails.
    manager.addShape(nullptr);
    EXPECT_EQ(manager.shapes().size(), 1);
}

TEST_F(ManagerCanvasTest, ClearEmptiesListCanvasAndKeptPictures)
{
    QTemporaryDir pictures;
    const QString picture = itemtools::ffmpegPicture(pictures, "p.png", "red", {64, 32});
    CanvasWindow w;
    WhiteBoardManager manager;
    QSignalSpy created(&manager, &WhiteBoardManager::shapeCreated);
    manager.setCanvas(w.canvas);
    w.canvas->addImage(QUrl::fromLocalFile(picture));
    // The picture is not finished when addImage returns, so its report and its stored entry are
    // checked after the canvas goes idle.
    ASSERT_TRUE(canvastools::waitIdle(w.canvas, 30000));
    ASSERT_EQ(created.count(), 1);
    const auto pen = stroke({10, 10}, {200, 200});
    manager.addShape(pen.get());
    ASSERT_EQ(manager.shapes().size(), 2);
    // Shapes are stored in arrival order, so the first entry is the picture and the second the
    // pen.
    const QUuid imageId = QUuid::fromString(manager.shapes().first().value("uuid").toString());
    const QString kept = WhiteboardImageStore::pathFor(imageId);
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(manager.shapes().first().value("path").toString(), kept);

    // Replayed onto another canvas, the kept picture loads again.
    CanvasWindow other;
    // Switching canvases does two things: the old canvas is emptied and the whole board is
    // replayed on the new one.
    manager.setCanvas(other.canvas);
    EXPECT_EQ(w.canvas->getShapesNumber(), 0);
    ASSERT_EQ(other.canvas->getShapesNumber(), 2);
    auto* image = qobject_cast<ImageModel*>(other.canvas->getShape(imageId)->model());
    ASSERT_NE(image, nullptr);
    // There is no wait before this check: a kept picture has to be loaded by the time setCanvas
    // returns.
    EXPECT_TRUE(image->isLoaded());

    manager.clear();
    EXPECT_TRUE(manager.isEmpty());
    EXPECT_EQ(other.canvas->getShapesNumber(), 0);
    // The kept file belongs to the board, so clearing the board deletes it as well.
    EXPECT_FALSE(QFileInfo::exists(kept));
}

TEST_F(ManagerCanvasTest, DestroyedCanvasCountsAsReleased)
{
    WhiteBoardManager manager;
    const auto pen = stroke({10, 10}, {200, 200});
    manager.addShape(pen.get());
    {
        // The window dies at the end of this block without releaseCanvas being called. The manager
        // has to notice by itself, or its canvas pointer would dangle.
        CanvasWindow w;
        manager.setCanvas(w.canvas);
        EXPECT_EQ(w.canvas->getShapesNumber(), 1);
    }
    EXPECT_EQ(manager.canvas(), nullptr);
    manager.addShape(pen.get());
    // The same model added twice makes two entries, 1 + 1 = 2: addShape does not merge by uuid.
    EXPECT_EQ(manager.shapes().size(), 2);
    // Releasing with no canvas attached is allowed and does nothing to the board.
    manager.releaseCanvas();
    manager.clear();
    EXPECT_TRUE(manager.isEmpty());
}

TEST_F(ManagerCanvasTest, ACanvasTakenOverByAnotherManagerIsLeftToIt)
{
    CanvasWindow w;
    WhiteBoardManager first;
    WhiteBoardManager second;
    const auto a = stroke({10, 10}, {100, 100});
    const auto b = stroke({10, 200}, {100, 300});
    first.addShape(a.get());
    second.addShape(b.get());
    first.setCanvas(w.canvas);
    second.setCanvas(w.canvas);
    // Only the second board is shown: the take-over removes the first manager's stroke from the
    // canvas but not from its store.
    EXPECT_EQ(w.canvas->getShapesNumber(), 1);
    EXPECT_NE(w.canvas->getShape(b->uuid()), nullptr);
    EXPECT_EQ(first.shapes().size(), 1) << "the first board survives the take-over";
    EXPECT_EQ(first.canvas(), nullptr);
    EXPECT_EQ(second.canvas(), w.canvas);

    // Left without its canvas, the first board keeps what it is given to itself.
    const auto c = stroke({300, 10}, {400, 100});
    first.addShape(c.get());
    EXPECT_EQ(first.shapes().size(), 2);
    EXPECT_EQ(w.canvas->getShape(c->uuid()), nullptr);
    EXPECT_EQ(second.shapes().size(), 1);

    // Taking the canvas back shows the first board again, and back once more.
    first.setCanvas(w.canvas);
    EXPECT_EQ(w.canvas->listener(), &first);
    // Both the early stroke and the one added while the canvas was away are replayed, 1 + 1 = 2.
    EXPECT_EQ(w.canvas->getShapesNumber(), 2);
    EXPECT_NE(w.canvas->getShape(c->uuid()), nullptr);
    EXPECT_EQ(first.canvas(), w.canvas);
    EXPECT_EQ(second.canvas(), nullptr);
    EXPECT_EQ(second.shapes().size(), 1);
    second.setCanvas(w.canvas);
    EXPECT_EQ(w.canvas->getShapesNumber(), 1);
    EXPECT_EQ(first.shapes().size(), 2);

    // The first manager no longer holds the canvas, so neither releasing nor clearing may touch
    // the shape or the listener that now belong to the second.
    first.releaseCanvas();
    first.clear();
    EXPECT_EQ(w.canvas->getShapesNumber(), 1);
    EXPECT_EQ(w.canvas->listener(), &second);
}
