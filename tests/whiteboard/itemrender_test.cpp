// What the shape items draw, grabbed from a real window on the OpenGL scene
// graph, and the node chain of a stroke drawn in segments.
#include "itemtools.h"

#include "whiteboard/imageitem.h"
#include "whiteboard/noisereductionsmooth.h"
#include "whiteboard/strokegeometry.h"

#include <QPainter>
#include <QSGGeometryNode>

#include <cmath>

using namespace itemtools;

namespace {

// The wide margins leave room for the colour shift that the ffmpeg conversion and JPEG compression
// bring, so pure blue is not required.
bool isBlue(QRgb c)
{
    return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80;
}

// Feeds points the way a drawing tool does, letting the scene graph repaint where asked.
void feed(PenItem* pen, const QVector<QPointF>& points, int from, int to)
{
    for (int i = from; i < to; ++i)
        pen->addPoint(points.at(i));
}

// Counts the node itself and then each first child below it, so a null node gives 0. Siblings are
// not followed; the chain test checks separately that the item node has a single child.
int chainLength(QSGNode* node)
{
    int n = 0;
    for (; node; node = node->firstChild())
        ++n;
    return n;
}

} // namespace

TEST(ItemRender, LineEllipsesAndImage)
{
    QTemporaryDir dir;
    SceneWindow window;
    auto lineItem = fixedShape(QuivraTypes::Line, {50, 100}, {350, 100}, window.root(), Qt::transparent, 6);
    auto filled = fixedShape(QuivraTypes::Ellipse, {50, 160}, {250, 300}, window.root(), Qt::red, 4);
    auto outline = fixedShape(QuivraTypes::Ellipse, {300, 160}, {500, 300}, window.root(), Qt::transparent, 4);

    // Only raw pointers are kept here because the items take the models over and release them with
    // deleteLater when they are destroyed.
    auto* pngModel = new ImageModel(ffmpegPicture(dir, "blue.png", "blue", QSize(40, 30)));
    auto* jpegModel = new ImageModel(ffmpegPicture(dir, "blue.jpg", "blue", QSize(40, 30)));
    ItemPtr<IShape> png(dynamic_cast<IShape*>(ShapeFactory::instance().createItem(pngModel, window.root())));
    ItemPtr<IShape> jpeg(dynamic_cast<IShape*>(ShapeFactory::instance().createItem(jpegModel, window.root())));
    ASSERT_TRUE(png && jpeg);
    ASSERT_TRUE(png->isValid() && jpeg->isValid());
    // Loading gave each model the picture's own 40x30 size. Setting 120x90 afterwards makes the
    // items stretch the picture, which the corner probes below depend on.
    for (auto [model, x] : {std::pair{pngModel, 20.0}, std::pair{jpegModel, 300.0}}) {
        model->setPosition(QPointF(x, 340));
        model->setSize(QSizeF(120, 90));
    }

    const QImage grab = window.grab();
    // The line runs along y = 100 and is 6 wide, so it reaches only to about y = 103; the probe at
    // y = 130 has to stay white.
    EXPECT_TRUE(isDark(grab.pixel(200, 100)));
    EXPECT_TRUE(isWhite(grab.pixel(200, 130)));
    // (150, 230) is the centre of the red ellipse and (400, 230) the centre of the one with a
    // transparent brush, so only the first may show a fill. (300, 230) is the leftmost point of
    // the second ellipse and hits its outline.
    EXPECT_TRUE(isRed(grab.pixel(150, 230)));
    EXPECT_TRUE(isWhite(grab.pixel(400, 230)));
    EXPECT_TRUE(isDark(grab.pixel(300, 230)));
    for (int x : {20, 300}) {
        // Each picture covers x to x + 120 and 340 to 430. The first two probes lie 5 pixels
        // inside opposite corners, the third 10 pixels beyond both far edges, so a picture left at
        // 40x30 would fail the second.
        EXPECT_TRUE(isBlue(grab.pixel(x + 5, 345))) << x;
        EXPECT_TRUE(isBlue(grab.pixel(x + 115, 425))) << x;
        EXPECT_TRUE(isWhite(grab.pixel(x + 130, 440))) << x;
    }
}

TEST(ItemRender, TapLeavesADot)
{
    SceneWindow window;
    auto pen = penStroke({QPointF(300, 200)}, window.root(), 12);
    // The first repaint of a single point has nothing to draw yet.
    window.grab();
    pen->finishShape();
    pen->markDrawn();
    pen->update();
    const QImage grab = window.grab();
    // The stroke is 12 wide, so the dot reaches about 6 pixels from (300, 200) and leaves (300,
    // 230) white.
    EXPECT_TRUE(isDark(grab.pixel(300, 200)));
    EXPECT_TRUE(isWhite(grab.pixel(300, 230)));
}

TEST(ItemRender, LongStrokeNeedsWideIndicesAndDrawsOnlyItsPath)
{
    QVector<QPointF> points;
    // 60 rows of 1000 points make 60000 points in one stroke. The last x is 20 + 999 * 1.1 =
    // 1118.9 and the lowest row lies near 20 + 59 * 16 = 964, so all of it fits the 1150x1000
    // window.
    for (int row = 0; row < 60; ++row)
        for (int i = 0; i < 1000; ++i)
            points.append(QPointF(20 + i * 1.1, 20 + row * 16 + 3 * std::sin(i * 0.5)));
    const int width = 6;

    SceneWindow window(QSize(1150, 1000));
    auto pen = penStroke(points, window.root(), width);
    pen->finishShape();
    pen->markDrawn();

    // The same stroke as one geometry: past what 16-bit indices can address.
    const QPainterPath path = pen->shapeModel()->smoothing()->segmentPath();
    std::unique_ptr<QSGGeometry> geometry(
        strokegeometry::strokeGeometry(path, QPen(QBrush(Qt::black), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)));
    // 16-bit indices reach at most 65536 vertices, so a count above 70000 proves that the wide
    // index type is needed and not merely chosen.
    EXPECT_GT(geometry->vertexCount(), 70000);
    EXPECT_EQ(geometry->indexType(), GLenum(GL_UNSIGNED_INT));
    EXPECT_EQ(geometry->drawingMode(), QSGGeometry::DrawTriangles);

    pen->update();
    const QImage grab = window.grab();
    // 37 shares no factor with the 1000 points of a row, so the samples fall on different columns
    // from row to row. The curve passes through midpoints, not through the points themselves; the
    // points are dark because the stroke is wide enough to cover them.
    for (int i = 0; i < points.size(); i += 37) {
        const QPoint p = points.at(i).toPoint();
        EXPECT_TRUE(isDark(grab.pixel(p))) << p.x() << "," << p.y();
    }
    // Every dark pixel lies within a few pixels of the stroke.
    QImage allowed(grab.size(), QImage::Format_RGB32);
    allowed.fill(Qt::white);
    {
        // The inner scope ends the painter before the mask is read.
        QPainter painter(&allowed);
        // The path is relative to the item while the grab is in window coordinates, so the mask
        // has to be shifted by the item's position. The pen is 6 wider than the stroke, which
        // allows 3 pixels of deviation on each side.
        painter.translate(pen->position());
        painter.setPen(QPen(Qt::black, width + 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    int stray = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x)
            if (isDark(grab.pixel(x, y)) && !isDark(allowed.pixel(x, y)))
                ++stray;
    EXPECT_EQ(stray, 0);
}

TEST(ItemRender, SegmentsFormAChainThatFinishingRebuilds)
{
    const QVector<QPointF> points = strokeLine(QPointF(10, 10), QPointF(400, 300), 120);
    auto pen = penStroke({}, nullptr, 6);
    NoiseReductionSmooth* smooth = pen->shapeModel()->smoothing();
    // The item's own node as Qt keeps it: a new node without a parent goes under the item.
    QSGNode itemNode;
    QSGNode* paintNode = nullptr;
    // Plays the part of the scene graph: the node returned by one call is handed back as the old
    // node of the next. It gets a parent only the first time, as a reused node already has one.
    const auto repaint = [&] {
        QSGNode* node = smooth->updatePaintNode(pen.get(), paintNode, nullptr);
        if (node && !node->parent())
            itemNode.appendChildNode(node);
        paintNode = node;
    };
    feed(pen.get(), points, 0, 50);
    repaint();
    feed(pen.get(), points, 50, 100);
    repaint();
    feed(pen.get(), points, 100, 120);
    repaint();
    // One child with a chain of three below it means that each segment's node hangs under the one
    // before. The repaints at 50 and 100 points closed two segments, and the last 20 points are in
    // the open one.
    ASSERT_EQ(itemNode.childCount(), 1);
    QSGNode* root = itemNode.firstChild();
    ASSERT_EQ(chainLength(root), 3);
    EXPECT_EQ(smooth->finishedSegments().size(), 2);

    // Empty every node; the finishing repaint has to fill all three again.
    for (QSGNode* node = root; node; node = node->firstChild()) {
        auto* geometryNode = static_cast<QSGGeometryNode*>(node);
        geometryNode->setGeometry(new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 0));
    }
    pen->finishShape();
    pen->markDrawn();
    repaint();
    // The same root and the same length show that finishing refills the existing nodes instead of
    // building a second chain.
    EXPECT_EQ(paintNode, root);
    EXPECT_EQ(chainLength(root), 3);
    for (QSGNode* node = root; node; node = node->firstChild())
        EXPECT_GT(static_cast<QSGGeometryNode*>(node)->geometry()->vertexCount(), 0);
}

TEST(ItemRender, ResetSurfaceDrawsNoOldSegment)
{
    SceneWindow window;
    auto pen = penStroke({}, window.root(), 8);
    // Repaints come after 25, 50, 75, 100 and 125 points, so segments close at 50 and 100 and the
    // old stroke occupies three nodes.
    drawWithRepaints(window, pen.get(), strokeLine(QPointF(20, 60), QPointF(600, 60), 130));
    pen->markDrawn();
    pen->update();
    QImage grab = window.grab();
    EXPECT_TRUE(isDark(grab.pixel(100, 60)));
    EXPECT_TRUE(isDark(grab.pixel(550, 60)));

    // The new stroke of 80 points closes one segment and needs only two nodes. A node left over
    // from the first stroke would still show its line at y = 60.
    pen->clearStroke();
    pen->setCurrentState(QuivraTypes::Drawing);
    drawWithRepaints(window, pen.get(), strokeLine(QPointF(20, 300), QPointF(600, 300), 80));
    pen->update();
    grab = window.grab();
    EXPECT_TRUE(isWhite(grab.pixel(100, 60)));
    EXPECT_TRUE(isWhite(grab.pixel(550, 60)));
    EXPECT_TRUE(isDark(grab.pixel(300, 300)));

    // The finishing repaint rebuilds the segments, so the old line is checked again after it.
    pen->markDrawn();
    pen->update();
    grab = window.grab();
    EXPECT_TRUE(isWhite(grab.pixel(100, 60)));
    EXPECT_TRUE(isDark(grab.pixel(300, 300)));
}
