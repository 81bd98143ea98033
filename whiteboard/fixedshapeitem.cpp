/*
 * Draws and hit-tests shapes defined by two points: lines, arrows, ellipses and rectangles. The
 * model holds the start and end points, and a change to either schedules a repaint, in which
 * updatePaintNode asks the subclass for shapePath and buildStrokeNode turns that path into scene
 * graph geometry. The intermediate classes supply the model and the hit test, the final ones the
 * path. Lines and ellipses keep a hit path built on first use; rectangles compute their hits
 * directly from the end points.
 */
#include "whiteboard/fixedshapeitem.h"

#include "whiteboard/strokegeometry.h"

#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>

#include <cmath>

namespace {

// Closed kinds show their brush inside the outline.
bool fillsInterior(const IShape* item)
{
    const int type = item->type();
    return item->brushColor() != QColor(Qt::transparent)
           && (type == QuivraTypes::Rectangle || type == QuivraTypes::Ellipse || type == QuivraTypes::EraseSelection);
}

// One coordinate at the marker value is enough to make the whole point count as unset.
bool unset(const QPointF& p)
{
    return p.x() == ShapeModel::kUnset || p.y() == ShapeModel::kUnset;
}

} // namespace

FixedShape::FixedShape(QQuickItem* parent, FixedShapeModel* model)
    : Shape<FixedShapeModel>(parent, model)
{
}

void FixedShape::addPoint(const QPointF& point)
{
    if (shapeModel())
        shapeModel()->addPoint(point);
}

// A shape whose two ends coincide, such as a press that did not move, is invalid.
bool FixedShape::isValid() const
{
    QPointF start;
    QPointF end;
    return endPoints(start, end) && !fuzzyEqual(start, end);
}

// The base class binds first; without a model there is nothing to connect.
void FixedShape::bindModel()
{
    Shape<FixedShapeModel>::bindModel();
    if (!shapeModel())
        return;
    // The drawing follows the points while the shape is drawn.
    connect(shapeModel(), &FixedShapeModel::startPointChanged, this, &QQuickItem::update);
    connect(shapeModel(), &FixedShapeModel::endPointChanged, this, &QQuickItem::update);
}

// The outputs may hold unset markers when this returns false, so callers must check the result
// before using them.
bool FixedShape::endPoints(QPointF& start, QPointF& end) const
{
    if (!shapeModel())
        return false;
    start = shapeModel()->startPoint();
    end = shapeModel()->endPoint();
    return !unset(start) && !unset(end);
}

FixedShapeItem::FixedShapeItem(QQuickItem* parent, FixedShapeModel* model)
    : FixedShape(parent, model)
{
}

QSGNode* FixedShapeItem::buildStrokeNode(const QPainterPath& path, QSGNode* oldNode, bool roundCaps) const
{
    return buildStrokeNode(this, path, oldNode, roundCaps);
}

// Reuses the node from the previous frame and replaces its geometry. oldNode must be null or a
// node returned by this function, because it is cast without a check. An empty path leaves the
// previous node, possibly null, as it was.
QSGNode* FixedShapeItem::buildStrokeNode(const IShape* item, const QPainterPath& path, QSGNode* oldNode,
                                         bool roundCaps)
{
    if (path.elementCount() == 0)
        return oldNode;
    auto* node = static_cast<QSGGeometryNode*>(oldNode);
    const bool transparentBrush = item->brushColor() == QColor(Qt::transparent);
    if (!node)
        node = strokegeometry::newNode(transparentBrush ? item->lineColor() : item->brushColor());
    const QPen pen(QBrush(item->lineColor()), item->lineWidth(), Qt::SolidLine, roundCaps ? Qt::RoundCap : Qt::FlatCap,
                   roundCaps ? Qt::RoundJoin : Qt::MiterJoin);
    node->setGeometry(strokegeometry::strokeGeometry(path, pen, fillsInterior(item)));
    // With this flag the node frees its old geometry when the next call sets a new one, and the
    // last one when it is destroyed.
    node->setFlag(QSGNode::OwnsGeometry);
    // The material mark lets the renderer batch a node that started out empty.
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    return node;
}

// With Qt's threaded render loop this runs on the render thread while the GUI thread is blocked,
// so the model's points do not change during the call.
QSGNode* FixedShapeItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    if (!drawsShape()) {
        // Returning null without deleting the node would leak it, since Qt leaves that to the
        // item.
        delete oldNode;
        return nullptr;
    }
    QPointF s;
    QPointF e;
    // Without both end points there is no path to build, so the last drawing stays.
    if (!endPoints(s, e))
        return oldNode;
    return buildStrokeNode(shapePath(s, e), oldNode, true);
}

// The default draws nothing: buildStrokeNode returns the old node for an empty path.
QPainterPath FixedShapeItem::shapePath(const QPointF&, const QPointF&) const
{
    return QPainterPath();
}

LineShapeItem::LineShapeItem(QQuickItem* parent, FixedShapeModel* model)
    : FixedShapeItem(parent, model)
{
    setAreaSelectable(false);
}

void LineShapeItem::createModel()
{
    adoptModel(new LineModel());
}

// Samples the line one unit apart along its longer axis, so that the hit test need only check
// points. From (0, 0) to (10, 5), n is 10 and the step is (1, 0.5): the path holds the start, nine
// points up to (9, 4.5), and the end added after the loop.
void LineShapeItem::rebuildHitPath()
{
    m_hitPath = QPainterPath();
    QPointF s;
    QPointF e;
    if (!endPoints(s, e))
        return;
    m_hitPath.moveTo(s);
    const double n = std::max(std::abs(e.x() - s.x()), std::abs(e.y() - s.y()));
    // A line of no length has no direction: its start is its only point.
    if (n == 0.0)
        return;
    const QPointF step = (e - s) / n;
    QPointF current = s + step;
    for (int i = 0; i < n && !fuzzyEqual(current, e); ++i) {
        m_hitPath.lineTo(current);
        current += step;
    }
    m_hitPath.lineTo(current);
}

// A selected line is hit anywhere in its bounding rectangle. Otherwise one sampled point must lie
// in the square around the touch, which makes thin slanted lines reachable without making the
// empty area beside them count.
bool LineShapeItem::isInHitArea(const QPointF& point, int tolerance)
{
    if (currentState() == QuivraTypes::Selected)
        return boundingRect().contains(point);
    // An empty path means not yet built. With unset end points it stays empty, so the test fails
    // now and the build is tried again next time.
    if (m_hitPath.elementCount() == 0)
        rebuildHitPath();
    const QRectF square = hitSquare(point, tolerance);
    for (int i = 0; i < m_hitPath.elementCount(); ++i)
        if (square.contains(QPointF(m_hitPath.elementAt(i))))
            return true;
    return false;
}

LineItem::LineItem(QQuickItem* parent, FixedShapeModel* model)
    : LineShapeItem(parent, model)
{
}

QPainterPath LineItem::shapePath(const QPointF& s, const QPointF& e) const
{
    QPainterPath path;
    path.moveTo(s);
    path.lineTo(e);
    return path;
}

ArrowShapeItem::ArrowShapeItem(QQuickItem* parent, FixedShapeModel* model)
    : LineItem(parent, model)
{
}

// Just the model differs from a line's. The hit test is inherited, so an unselected arrow is hit
// along its shaft and the head adds no points.
void ArrowShapeItem::createModel()
{
    adoptModel(new ArrowModel());
}

ArrowItem::ArrowItem(QQuickItem* parent, FixedShapeModel* model)
    : ArrowShapeItem(parent, model)
{
}

// Finds the two barb ends, each lineWidth + 10 from the tip and 30 degrees off the shaft. For an
// arrow from (0, 0) to (100, 0) with width 2 the length is 12, which gives about (89.6, -6) and
// (89.6, 6).
void ArrowItem::arrowHead(const QPointF& start, const QPointF& end, int lineWidth, QPointF& p1, QPointF& p2)
{
    const double length = lineWidth + 10;
    const QPointF d = end - start;
    const double norm = std::hypot(d.x(), d.y());
    // An arrow of no length points right; it is discarded when finished anyway.
    double theta = norm > 0 ? std::acos(d.x() / norm) : 0.0;
    // acos covers half a turn only, so the sign of d.y picks the other half. Screen y grows
    // downwards, hence the flip for arrows that point down.
    if (d.y() >= 0)
        theta = 2 * M_PI - theta;
    p1 = end - QPointF(length * std::sin(theta + M_PI / 3), length * std::cos(theta + M_PI / 3));
    p2 = end - QPointF(length * std::sin(theta + M_PI - M_PI / 3), length * std::cos(theta + M_PI - M_PI / 3));
}

QPainterPath ArrowItem::shapePath(const QPointF& s, const QPointF& e) const
{
    QPointF p1;
    QPointF p2;
    arrowHead(s, e, lineWidth(), p1, p2);
    QPainterPath path;
    path.moveTo(s);
    path.lineTo(e);
    path.closeSubpath();
    // The head is a subpath of its own; closing it joins the two barb ends into a triangle.
    path.moveTo(p1);
    path.lineTo(e);
    path.lineTo(p2);
    path.closeSubpath();
    return path;
}

EllipseShapeItem::EllipseShapeItem(QQuickItem* parent, FixedShapeModel* model)
    : FixedShapeItem(parent, model)
{
    setAreaSelectable(false);
}

void EllipseShapeItem::createModel()
{
    adoptModel(new EllipseModel());
}

// In these cases the inside of the ellipse counts as a hit, not just its outline.
bool EllipseShapeItem::filledOrSelected() const
{
    return brushColor() != QColor(Qt::transparent) || currentState() == QuivraTypes::Selected;
}

// Builds either a true ellipse, whose area can be tested, or a ring of points along the outline.
// The ring's point count follows the size: a box of 100 by 60 gives (100 + 60) / 4 = 40 steps of 9
// degrees, on average about 6 units apart.
void EllipseShapeItem::buildHitPath(bool inscribed)
{
    m_hitPath = QPainterPath();
    QPointF s;
    QPointF e;
    if (!endPoints(s, e))
        return;
    if (inscribed) {
        // Normalized because a shape drawn up or to the left has its end before its start.
        m_hitPath.addEllipse(QRectF(s, e).normalized());
        return;
    }
    const double w = std::abs(s.x() - e.x());
    const double h = std::abs(s.y() - e.y());
    const QPointF c = (s + e) / 2;
    const double a = w / 2;
    const double b = h / 2;
    m_hitPath.moveTo(c.x() + a, c.y());
    const int count = int((w + h) / 4);
    // A tiny ellipse is its single point.
    if (count == 0)
        return;
    const double step = 2 * M_PI / count;
    double angle = 0;
    for (int i = 0; i < count; ++i) {
        angle += step;
        m_hitPath.lineTo(c.x() + a * std::cos(angle), c.y() + b * std::sin(angle));
    }
}

void EllipseShapeItem::rebuildHitPath()
{
    buildHitPath(brushColor() != QColor(Qt::transparent));
}

bool EllipseShapeItem::isInHitArea(const QPointF& point, int tolerance)
{
    const QRectF square = hitSquare(point, tolerance);
    if (filledOrSelected()) {
        if (m_hitPath.elementCount() == 0)
            buildHitPath(true);
        // An area test, so a touch well inside the ellipse counts too.
        return m_hitPath.intersects(square);
    }
    if (m_hitPath.elementCount() == 0)
        buildHitPath(false);
    // With an outline, a sampled point must fall in the square, so a small square at the centre of
    // a large ellipse misses.
    for (int i = 0; i < m_hitPath.elementCount(); ++i)
        if (square.contains(QPointF(m_hitPath.elementAt(i))))
            return true;
    return false;
}

EllipseItem::EllipseItem(QQuickItem* parent, FixedShapeModel* model)
    : EllipseShapeItem(parent, model)
{
}

QPainterPath EllipseItem::shapePath(const QPointF& s, const QPointF& e) const
{
    QPainterPath path;
    path.addEllipse(QRectF(s.x(), s.y(), e.x() - s.x(), e.y() - s.y()));
    return path;
}

RectangleShapeItem::RectangleShapeItem(QQuickItem* parent, FixedShapeModel* model)
    : FixedShapeItem(parent, model)
{
    setAreaSelectable(false);
}

void RectangleShapeItem::createModel()
{
    adoptModel(new RectangleModel());
}

bool RectangleShapeItem::isInHitArea(const QPointF& point, int tolerance)
{
    QPointF s;
    QPointF e;
    if (!endPoints(s, e))
        return false;
    const QRectF square = hitSquare(point, tolerance);
    // Sorts the corners for any drawing direction. A side of zero length becomes 1, since an empty
    // rectangle would intersect nothing and could not be hit.
    const QRectF r(std::min(s.x(), e.x()), std::min(s.y(), e.y()), s.x() == e.x() ? 1 : std::abs(e.x() - s.x()),
                   s.y() == e.y() ? 1 : std::abs(e.y() - s.y()));
    const QRectF inside = r.intersected(square);
    if (inside.isEmpty())
        return false;
    if (brushColor() != QColor(Qt::transparent) || currentState() == QuivraTypes::Selected)
        return true;
    // An outline is hit near its border only.
    const QRectF both = r.united(square);
    // The union equals r when the square lies wholly inside, which is a miss. For r from (0, 0) to
    // (100, 100), a square from (45, 45) to (55, 55) misses, while one from (93, 45) to (103, 55)
    // sticks out and hits.
    return !fuzzyEqual(both.topLeft(), r.topLeft()) || !fuzzyEqual(both.bottomRight(), r.bottomRight());
}

RectangleItem::RectangleItem(QQuickItem* parent, FixedShapeModel* model)
    : RectangleShapeItem(parent, model)
{
}

// Width and height keep their sign, so the rectangle spans from s to e whichever way it was drawn.
QPainterPath RectangleItem::shapePath(const QPointF& s, const QPointF& e) const
{
    QPainterPath path;
    path.moveTo(s);
    path.addRect(QRectF(s.x(), s.y(), e.x() - s.x(), e.y() - s.y()));
    return path;
}
