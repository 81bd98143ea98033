// Shape items without a window: hit tests, gesture ends, groups and the
// factory's item side.
#include "itemtools.h"
#include "logcapture.h"

#include "whiteboard/groupedshape.h"
#include "whiteboard/imageitem.h"
#include "whiteboard/officedocumentitem.h"
#include "whiteboard/textitem.h"
#include "whiteboard/workerpool.h"

#include <QSignalSpy>

#include <cmath>

using namespace itemtools;

namespace {

// Checks every element, control points of curves included, since one NaN coordinate is enough to
// spoil a hit path.
bool hasNaN(const QPainterPath& path)
{
    for (int i = 0; i < path.elementCount(); ++i)
        if (std::isnan(path.elementAt(i).x) || std::isnan(path.elementAt(i).y))
            return true;
    return false;
}

} // namespace

// Points are in item coordinates. The outline and filled variants share their geometry, so their
// different answers at (100, 50) come from the fill alone.
TEST(ShapeItems, HitTestTable)
{
    auto line = fixedShape(QuivraTypes::Line, {0, 0}, {100, 0});
    auto outline = fixedShape(QuivraTypes::Rectangle, {0, 0}, {200, 100});
    auto filled = fixedShape(QuivraTypes::Rectangle, {0, 0}, {200, 100}, nullptr, Qt::red);
    auto ellipse = fixedShape(QuivraTypes::Ellipse, {0, 0}, {200, 100});
    auto filledEllipse = fixedShape(QuivraTypes::Ellipse, {0, 0}, {200, 100}, nullptr, Qt::red);
    auto pen = penStroke(strokeLine(QPointF(0, 100), QPointF(300, 100), 31), nullptr, 4);
    pen->finishShape();
    // The stroke runs along canvas y 100. Subtracting the item's position, read after finishShape,
    // turns that into the item's own y.
    const double strokeY = 100 - pen->shapeModel()->position().y();

    struct Case
    {
        const char* name;
        IShape* item;
        QPointF point;
        int tolerance;
        bool hit;
    };
    // With tolerance 10 the point (2, 50) lies 2 from the left border and hits, while the
    // rectangle's centre is 50 from the nearest border and misses unless filled. The two pen rows
    // bracket the reach of a stroke of width 4: 13 away still hits, 15 away does not.
    const Case cases[] = {
        {"line near its end", line.get(), {90, 10}, -1, true},
        {"line far above", line.get(), {50, 40}, -1, false},
        {"outline rectangle inside", outline.get(), {100, 50}, 10, false},
        {"outline rectangle at its border", outline.get(), {2, 50}, 10, true},
        {"filled rectangle inside", filled.get(), {100, 50}, 10, true},
        {"outline ellipse at its centre", ellipse.get(), {100, 50}, 10, false},
        {"outline ellipse on its rim", ellipse.get(), {200, 50}, 10, true},
        {"filled ellipse at its centre", filledEllipse.get(), {100, 50}, 10, true},
        {"pen 13 above", pen.get(), {150, strokeY - 13}, -1, true},
        {"pen 15 above", pen.get(), {150, strokeY - 15}, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.item->isInHitArea(c.point, c.tolerance), c.hit) << c.name;
}

// Shapes with no or hardly any extent, where dividing by a length or radius could produce NaN.
// They must still be hit at their own place.
TEST(ShapeItems, DegenerateShapesGiveNoNaN)
{
    auto dot = fixedShape<LineItem>(QuivraTypes::Line, {5, 5}, {5, 5});
    EXPECT_TRUE(dot->isInHitArea(QPointF(5, 5), -1));
    EXPECT_FALSE(hasNaN(dot->hitPath()));
    // A line of zero length can be hit but does not count as valid, so the two answers are
    // independent.
    EXPECT_FALSE(dot->isValid());

    auto tiny = fixedShape<EllipseItem>(QuivraTypes::Ellipse, {0, 0}, {1, 1});
    EXPECT_TRUE(tiny->isInHitArea(QPointF(0.5, 0.5), -1));
    EXPECT_EQ(tiny->hitPath().elementCount(), 1);
    EXPECT_FALSE(hasNaN(tiny->hitPath()));

    auto diagonal = fixedShape<LineItem>(QuivraTypes::Line, {0, 0}, {100, 100});
    diagonal->rebuildHitPath();
    // A line covering 100 units on each axis is expected to give 101 path elements, fewer than one
    // per unit of its length of about 141.
    EXPECT_EQ(diagonal->hitPath().elementCount(), 101);
}

// Repeating a gesture end with the same values must stay silent, so that listeners hear of real
// changes only.
TEST(ShapeItems, GestureEndsSignalOnlyOnChange)
{
    auto item = fixedShape(QuivraTypes::Line, {0, 0}, {100, 0});
    QSignalSpy moved(item.get(), &IShape::trasformed);
    item->dragFinished(QPointF(10, 20));
    item->dragFinished(QPointF(10, 20));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toString(), QString::fromLatin1(item->id()));
    EXPECT_EQ(moved.at(0).at(1).value<ShapeTransform>().position, QPointF(10, 20));
    EXPECT_EQ(item->position(), QPointF(10, 20));

    item->pinchFinished(1, 0);
    item->pinchFinished(1, 0);
    // The spy still counts the drag: 1 from there plus 1 from the two equal pinches gives 2.
    EXPECT_EQ(moved.count(), 2);

    QSignalSpy updated(item.get(), &IShape::updated);
    // A new item is already fully opaque, so 255 changes nothing and sends no update.
    item->setAlphaLevel(255);
    EXPECT_EQ(updated.count(), 0);
    item->setAlphaLevel(100);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(item->pen().color().alpha(), 100);
    EXPECT_EQ(item->text(), QStringLiteral("Shape"));
}

// Once an item is marked for removal, a gesture end is answered with removed and leaves the
// geometry alone.
TEST(ShapeItems, MarkedForRemovalAnswersRemovedAndStays)
{
    auto item = fixedShape(QuivraTypes::Rectangle, {0, 0}, {50, 50});
    item->dragFinished(QPointF(5, 5));
    item->markForRemoval();
    // The spies start after the marking, so they count only what the two gestures cause: one
    // removed for the drag and one for the pinch.
    QSignalSpy removed(item.get(), &IShape::removed);
    QSignalSpy moved(item.get(), &IShape::trasformed);
    item->dragFinished(QPointF(300, 300));
    item->pinchFinished(2, 0);
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(item->position(), QPointF(5, 5));
}

// A group drag is reported twice over: once for the group itself and once as a single signal that
// lists all members. The members themselves stay silent.
TEST(ShapeItems, GroupDragEmitsOwnAndOneMultipleTransform)
{
    // Declared first so that it is destroyed last: the group and both members have it as their
    // parent item.
    QQuickItem canvas;
    ItemPtr<GroupedShape> group(new GroupedShape(&canvas));
    group->createModel();
    auto a = fixedShape(QuivraTypes::Line, {0, 0}, {100, 0}, &canvas);
    auto b = fixedShape(QuivraTypes::Ellipse, {0, 0}, {40, 40}, &canvas);
    a->moveTo(QPointF(10, 10));
    b->moveTo(QPointF(100, 80));
    group->addMember(a.get());
    group->addMember(b.get());
    EXPECT_EQ(a->parentItem(), group.get());
    EXPECT_EQ(a->currentState(), QuivraTypes::Grouped);

    QSignalSpy own(group.get(), &IShape::trasformed);
    QSignalSpy multiple(group.get(), &IShape::multipleTrasformed);
    QSignalSpy memberMoved(a.get(), &IShape::trasformed);
    group->dragFinished(QPointF(50, 60));
    group->dragFinished(QPointF(50, 60));

    ASSERT_EQ(own.count(), 1);
    EXPECT_EQ(own.at(0).at(1).value<ShapeTransform>().position, QPointF(50, 60));
    ASSERT_EQ(multiple.count(), 1);
    // The ids come in the order in which the members were added.
    EXPECT_EQ(multiple.at(0).at(0).value<QList<QUuid>>(),
              (QList<QUuid>{a->model()->uuid(), b->model()->uuid()}));
    const auto entries = multiple.at(0).at(1).value<QList<ShapeTransform>>();
    ASSERT_EQ(entries.size(), 2);
    // Both entries carry the group's position, not the members' own places at (10, 10) and (100,
    // 80).
    for (const ShapeTransform& t : entries)
        EXPECT_EQ(t.position, QPointF(50, 60));
    EXPECT_EQ(memberMoved.count(), 0);

    // Style changes reach the members; removal hands them back to the canvas.
    group->setLineColor(Qt::red);
    EXPECT_EQ(b->lineColor(), QColor(Qt::red));
    // The first removal succeeds. The second returns false because the item is no longer a member.
    EXPECT_TRUE(group->removeMember(a.get(), true));
    EXPECT_FALSE(group->removeMember(a.get(), true));
    EXPECT_EQ(a->parentItem(), &canvas);
    EXPECT_EQ(a->currentState(), QuivraTypes::Drawed);
    // Locals are destroyed in reverse order, so b and a go before the group. Taking both out first
    // keeps the group from holding items that are already gone.
    group->removeMember(b.get(), true);
}

// A queued connection copies the arguments and delivers them later, which works only if Qt's
// meta-type system knows both list types. A direct connection would not show a missing
// registration.
TEST(ShapeItems, QueuedMultipleTransformCarriesItsLists)
{
    QQuickItem canvas;
    ItemPtr<GroupedShape> group(new GroupedShape(&canvas));
    group->createModel();
    auto a = fixedShape(QuivraTypes::Line, {0, 0}, {100, 0}, &canvas);
    group->addMember(a.get());
    QList<QUuid> received;
    QObject receiver;
    QObject::connect(group.get(), &IShape::multipleTrasformed, &receiver,
                     [&](QList<QUuid> ids, QList<ShapeTransform>, bool) { received = ids; }, Qt::QueuedConnection);
    group->dragFinished(QPointF(7, 8));
    // The slot runs only here, after dragFinished has returned, so it sees the copies and not the
    // group's own lists.
    QCoreApplication::processEvents();
    EXPECT_EQ(received, QList<QUuid>{a->model()->uuid()});
    group->removeMember(a.get(), true);
}

// Several types share an item class: pen, highlight and eraser are all PenItem, and EraseSelection
// is a RectangleItem. The check of type() is what tells them apart.
TEST(ShapeFactoryItems, EveryTypeGetsItsItemAndModel)
{
    struct Case
    {
        QuivraTypes::ShapeType type;
        const char* itemClass;
    };
    const Case cases[] = {
        {QuivraTypes::Pen, "PenItem"},           {QuivraTypes::Highlight, "PenItem"},
        {QuivraTypes::Eraser, "PenItem"},        {QuivraTypes::Rectangle, "RectangleItem"},
        {QuivraTypes::EraseSelection, "RectangleItem"}, {QuivraTypes::Ellipse, "EllipseItem"},
        {QuivraTypes::Line, "LineItem"},         {QuivraTypes::Arrow, "ArrowItem"},
        {QuivraTypes::Image, "ImageItem"},       {QuivraTypes::Text, "TextItem"},
        {QuivraTypes::PostIt, "PostItItem"},     {QuivraTypes::OfficeDocument, "OfficeDocumentItem"},
    };
    for (const Case& c : cases) {
        // The parent is null, so the ItemPtr is the only owner. The dynamic_cast gives null if the
        // created item is not an IShape, which the next assertion catches.
        ItemPtr<IShape> item(dynamic_cast<IShape*>(ShapeFactory::instance().createItem(c.type, nullptr)));
        ASSERT_NE(item, nullptr) << c.type;
        ASSERT_NE(item->model(), nullptr) << c.type;
        EXPECT_EQ(item->type(), c.type);
        const std::string name = typeid(*item).name();
        // typeid names depend on the compiler and may carry extra characters, so the class name is
        // searched for inside them instead of compared whole.
        EXPECT_NE(name.find(c.itemClass), std::string::npos) << name;
    }
    // A group and None get no item from the factory; groups are built directly, as the group tests
    // do.
    EXPECT_EQ(ShapeFactory::instance().createItem(QuivraTypes::GroupedShape, nullptr), nullptr);
    EXPECT_EQ(ShapeFactory::instance().createItem(QuivraTypes::None, nullptr), nullptr);
}

// An item made from an existing model adopts that very object and takes its place, size and
// stacking from it.
TEST(ShapeFactoryItems, ModelItemTakesOverValuesAndRefusesAWrongClass)
{
    auto* model = new EllipseModel();
    model->setPosition(QPointF(30, 40));
    model->setSize(QSizeF(80, 60));
    model->setCreationDate(5000);
    ItemPtr<IShape> item(dynamic_cast<IShape*>(ShapeFactory::instance().createItem(model, nullptr)));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->model(), model);
    EXPECT_EQ(item->position(), QPointF(30, 40));
    EXPECT_EQ(item->size(), QSizeF(80, 60));
    // The creation date becomes the z value, so shapes created later are stacked above earlier
    // ones.
    EXPECT_EQ(item->z(), 5000.0);

    // A text model claiming to be a stroke would be orphaned by a pen item.
    TextModel wrong;
    // The type says pen while the class is TextModel, so the factory has to check the class as
    // well. The model lives on the stack, so a refusal must not delete it.
    wrong.setType(QuivraTypes::Pen);
    LogCapture log;
    EXPECT_EQ(ShapeFactory::instance().createItem(&wrong, nullptr), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("no item for a model")));
}

// Checks the defaults in which a note differs from a plain text, then placement, resizing and the
// document's link to its model.
TEST(ShapeItems, TextNoteAndDocumentDefaults)
{
    auto text = createItem<TextItem>(QuivraTypes::Text);
    auto note = createItem<PostItItem>(QuivraTypes::PostIt);
    EXPECT_EQ(text->fontSize(), 0);
    EXPECT_EQ(text->alignment(), Qt::AlignLeft);
    EXPECT_EQ(note->fontSize(), 40);
    EXPECT_EQ(note->alignment(), Qt::AlignHCenter);
    EXPECT_EQ(note->backgroundColor(), QColor(QStringLiteral("#ffe401")));
    EXPECT_FALSE(text->pinchEnabled());

    QSignalSpy sized(text.get(), &TextShapeItem::fontSizeChanged);
    text->setFontSize(0);
    text->setFontSize(20);
    EXPECT_EQ(sized.count(), 0);

    text->addPoint(QPointF(10, 10));
    text->addPoint(QPointF(110, 60));
    // The points span 100 by 50 and the frame adds 18 on every side: 10 - 18 = -8 for the
    // position, 100 + 36 = 136 and 50 + 36 = 86 for the size.
    EXPECT_EQ(text->model()->position(), QPointF(-8, -8));
    EXPECT_EQ(text->model()->size(), QSizeF(136, 86));

    QSignalSpy resized(text.get(), &IShape::resized);
    text->resizeFinished(QPointF(1, 2), QSizeF(100, 50), QStringLiteral("a"));
    text->resizeFinished(QPointF(1, 2), QSizeF(100, 50), QStringLiteral("b"));
    text->resizeFinished(QPointF(1, 2), QSizeF(100, 50), QStringLiteral("b"), true);
    // The geometry is the same in all three calls. The second differs from the first only in its
    // text and the third repeats the second with the last argument set, so just two signals are
    // expected.
    EXPECT_EQ(resized.count(), 2);
    EXPECT_EQ(text->text(), QStringLiteral("b"));

    auto document = createItem<OfficeDocumentItem>(QuivraTypes::OfficeDocument);
    QSignalSpy url(document.get(), &OfficeDocumentItem::urlChanged);
    // The address is set on the model, not on the item, so the item's signal shows that it
    // forwards its model's changes.
    document->shapeModel()->setUrl(QStringLiteral("file:///tmp/a.pdf"));
    EXPECT_EQ(url.count(), 1);
    EXPECT_EQ(document->url(), QStringLiteral("file:///tmp/a.pdf"));
    EXPECT_TRUE(document->isValid());
}

// A pen is valid even before its first point, unlike the zero-length line above.
TEST(ShapeItems, PenInputDropsRepeatsAndIsAlwaysValid)
{
    auto pen = createItem<PenItem>(QuivraTypes::Pen);
    EXPECT_TRUE(pen->isValid());
    // The path is kept relative to the position, and an unset position is a huge number, so it has
    // to be set before the first point.
    pen->shapeModel()->setPosition(QPointF(0, 0));
    pen->addPoint(QPointF(1, 1));
    pen->addPoint(QPointF(1, 1));
    pen->addPoint(QPointF(2, 2));
    EXPECT_EQ(pen->shapeModel()->points().size(), 2);
    QSignalSpy ended(pen.get(), &IShape::shapeEnded);
    pen->finishShape();
    // Without a worker the stroke ends inside finishShape, so the signal can be counted at once.
    EXPECT_EQ(ended.count(), 1);
}

// Runs a stroke through a pool worker: input goes to a second pen that serves as the drawing
// surface, and the finished stroke ends up in the first pen.
TEST(ShapeItems, PenHandsInputToItsWorkerAndGivesItBack)
{
    WhiteboardWorkerPool& pool = WhiteboardWorkerPool::instance();
    auto pen = createItem<PenItem>(QuivraTypes::Pen);
    auto surface = createItem<PenItem>(QuivraTypes::Pen);
    pen->shapeModel()->setPosition(QPointF(0, 0));
    surface->shapeModel()->setPosition(QPointF(0, 0));
    // Read before the worker is taken, so it is the level the pool has to return to.
    const int free = pool.freeCount();
    pen->setWorker(pool.take());
    pen->setDrawingSurface(surface.get());
    for (const QPointF& p : strokeLine(QPointF(0, 0), QPointF(100, 50), 30))
        pen->addPoint(p);
    // The surface has all 30 points as soon as the loop ends, without waiting for the worker.
    EXPECT_EQ(surface->shapeModel()->points().size(), 30);

    QSignalSpy ended(pen.get(), &IShape::shapeEnded);
    pen->finishShape();
    // With a worker the end arrives later through the event loop, so the test waits up to 10
    // seconds instead of counting at once.
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(pen->worker(), nullptr);
    EXPECT_EQ(pen->shapeModel()->points().size(), 30);
    // Taking the surface returns the same pen to the test, which uses it again below.
    EXPECT_EQ(pen->takeDrawingSurface(), surface.get());
    // The worker goes back once its last task has run.
    for (int i = 0; i < 500 && pool.freeCount() != free; ++i)
        QTest::qWait(20);
    // The loop above gives up after 500 waits of 20 ms, about 10 seconds. A worker that never came
    // back would leave the count one short here.
    EXPECT_EQ(pool.freeCount(), free);

    // A pen destroyed while it holds a worker hands it back.
    auto other = createItem<PenItem>(QuivraTypes::Pen);
    other->shapeModel()->setPosition(QPointF(0, 0));
    other->setWorker(pool.take());
    other->setDrawingSurface(surface.get());
    for (const QPointF& p : strokeLine(QPointF(0, 0), QPointF(300, 50), 500))
        other->addPoint(p);
    other.reset();
    // Checked without waiting: destroying the pen has to return the worker before the destructor
    // finishes, even after 500 points of input.
    EXPECT_EQ(pool.freeCount(), free);
}
