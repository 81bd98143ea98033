// The manager's shape store without a canvas.
#include "whiteboard/fixedshapemodel.h"
#include "whiteboard/penmodel.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/whiteboardmanager.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

// With no canvas attached the manager is an ordered list of JSON objects. Changes made through its
// own methods are the caller's doing, so neither signal fires for them.
TEST(WhiteBoardManagerTest, StoresShapeJsonInArrivalOrderWithoutSignals)
{
    nuvel::WhiteBoardManager manager;
    QSignalSpy created(&manager, &nuvel::WhiteBoardManager::shapeCreated);
    QSignalSpy changed(&manager, &nuvel::WhiteBoardManager::whiteboardChanged);
    EXPECT_TRUE(manager.isEmpty());

    manager.addShape(nullptr);
    EXPECT_TRUE(manager.isEmpty());

    PenModel pen;
    pen.setPosition(QPointF(0, 0));
    pen.addPoint(QPointF(1, 2));
    pen.addPoint(QPointF(3, 4));
    RectangleModel rect;
    rect.addPoint(QPointF(0, 0));
    rect.addPoint(QPointF(10, 10));
    manager.addShape(&pen);
    manager.addShape(&rect);
    // The manager copies JSON; the models stay the caller's and unchanged.
    rect.setPosition(QPointF(99, 99));

    const QList<QJsonObject> shapes = manager.shapes();
    ASSERT_EQ(shapes.size(), 2);
    EXPECT_EQ(shapes.at(0).value("uuid").toString(), pen.uuid().toString());
    EXPECT_EQ(shapes.at(0).value("points").toArray().size(), 2);
    EXPECT_EQ(shapes.at(1).value("type").toInt(), QuivraTypes::Rectangle);
    // The stored x is 36 left of the leftmost point, 0 - 36 = -36. A value of 99 would mean that
    // the later setPosition had reached the store.
    EXPECT_EQ(shapes.at(1).value("position").toObject().value("x").toDouble(), -36.0);
    EXPECT_EQ(created.count(), 0);
    EXPECT_EQ(changed.count(), 0);

    // Replayed through the factory, the stored board gives the same shapes.
    const std::unique_ptr<ShapeModel> replayed(ShapeFactory::instance().create(shapes.at(1)));
    // Asserted before use because the factory's result is a raw pointer that the test takes over
    // and dereferences next.
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->uuid(), rect.uuid());

    manager.clear();
    EXPECT_TRUE(manager.isEmpty());
    manager.addShape(&pen);
    // Calling the handler directly empties the store just as clear does.
    manager.onCleared();
    EXPECT_TRUE(manager.shapes().isEmpty());
    // Pins the number itself, so reordering the tools fails here.
    EXPECT_EQ(nuvel::WhiteBoardManager::ToolEraser, 9);
}

TEST(WhiteBoardManagerTest, TenThousandShapesKeepTheirOrder)
{
    nuvel::WhiteBoardManager manager;
    QList<QUuid> expected;
    for (int i = 0; i < 10000; ++i) {
        // Each line is destroyed at the end of its pass, so the store must hold copies. The index
        // is built into the geometry: for i = 100 the line starts at x 100 and is stored at 100 -
        // 36 = 64, which exposes a swapped entry even apart from its uuid.
        LineModel line;
        line.addPoint(QPointF(i, 0));
        line.addPoint(QPointF(i + 5, 7));
        expected.append(line.uuid());
        manager.addShape(&line);
    }
    const QList<QJsonObject> shapes = manager.shapes();
    ASSERT_EQ(shapes.size(), 10000);
    for (int i = 0; i < shapes.size(); ++i) {
        ASSERT_EQ(QUuid::fromString(shapes.at(i).value("uuid").toString()), expected.at(i)) << i;
        ASSERT_EQ(shapes.at(i).value("position").toObject().value("x").toDouble(), i - 36.0) << i;
    }
}
