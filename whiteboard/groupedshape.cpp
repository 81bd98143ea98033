/*
 * Lets several shapes be styled, dragged and pinched as one. Style setters go to the members and
 * leave the group's own model alone. The end of a gesture is applied first to the group and then
 * to its members, after which a single signal reports the resulting transforms. The member list
 * may hold null entries, so the loops over it skip them.
 */
#include "whiteboard/groupedshape.h"

#include <QSGNode>

#include "whiteboard/strokegeometry.h"

GroupedShapeItem::GroupedShapeItem(QQuickItem* parent)
    : FixedShapeItem(parent, nullptr)
{
    // Qt Quick calls updatePaintNode only for items with this flag.
    setFlag(ItemHasContents);
}

GroupedShapeItem::~GroupedShapeItem()
{
    m_members.clear();
    m_memberIds.clear();
}

void GroupedShapeItem::createModel()
{
    if (shapeModel())
        return;
    adoptModel(new RectangleModel());
    // RectangleModel's constructor sets the type to Rectangle, so the group type has to be set
    // after it.
    shapeModel()->setType(QuivraTypes::GroupedShape);
    bindModel();
}

void GroupedShapeItem::setLineColor(const QColor& color)
{
    for (IShape* member : qAsConst(m_members))
        if (member)
            member->setLineColor(color);
}

void GroupedShapeItem::setLineWidth(const int& width)
{
    for (IShape* member : qAsConst(m_members))
        if (member)
            member->setLineWidth(width);
}

void GroupedShapeItem::setBrushColor(const QColor& color)
{
    for (IShape* member : qAsConst(m_members))
        if (member)
            member->setBrushColor(color);
}

double GroupedShapeItem::minRotation() const
{
    return 0;
}

double GroupedShapeItem::maxRotation() const
{
    return 0;
}

bool GroupedShapeItem::pinchEnabled() const
{
    return false;
}

void GroupedShapeItem::dragFinished(QPointF position, bool notifyPersistence)
{
    // A group that has not moved stops here: no member is touched and no signal goes out.
    if (fuzzyEqual(position, m_lastDragPosition))
        return;
    FixedShapeItem::dragFinished(position, true);
    QList<ShapeTransform> entries;
    for (IShape* member : qAsConst(m_members)) {
        if (!member)
            continue;
        member->dragFinished(position, notifyPersistence);
        entries.append(ShapeTransform{member->scale(), member->rotation(), position});
    }
    Q_EMIT multipleTrasformed(m_memberIds, entries, notifyPersistence);
}

void GroupedShapeItem::pinchFinished(double scaleFactor, double rotationAngle, bool notifyPersistence)
{
    FixedShapeItem::pinchFinished(scaleFactor, 0, true);
    QList<ShapeTransform> entries;
    for (IShape* member : qAsConst(m_members)) {
        if (!member)
            continue;
        // Members take the group's current rotation, not the angle of the gesture. Their values
        // are read after this call so that the entry holds the result.
        member->pinchFinished(scaleFactor, rotation(), notifyPersistence);
        entries.append(ShapeTransform{member->scale(), member->rotation(), member->position()});
    }
    Q_UNUSED(rotationAngle);
    Q_EMIT multipleTrasformed(m_memberIds, entries, notifyPersistence);
}

bool GroupedShapeItem::isInHitArea(const QPointF& point, int)
{
    // The whole frame counts as a hit, gaps between members included, and the tolerance plays no
    // part.
    return boundingRect().contains(point);
}

void GroupedShapeItem::addMember(IShape* item)
{
    m_members.append(item);
    m_memberIds.append(item && item->model() ? item->model()->uuid() : QUuid());
    if (item)
        item->joinGroup(this);
}

bool GroupedShapeItem::removeMember(IShape* item, bool restoreParent)
{
    // The item leaves the list before leaveGroup runs, so whatever that call triggers sees the
    // list already shortened.
    const bool found = m_members.removeOne(item);
    if (restoreParent && item) {
        item->leaveGroup(parentItem());
        m_memberIds.removeOne(item->model() ? item->model()->uuid() : QUuid());
    }
    return found;
}

GroupedShape::GroupedShape(QQuickItem* parent)
    : GroupedShapeItem(parent)
{
    connect(this, &IShape::currentStateChanged, this, [this] {
        // updatePaintNode reads this flag, and update() requests the repaint in which it does so.
        m_outlineHidden = currentState() == QuivraTypes::Selected;
        update();
    });
}

QSGNode* GroupedShape::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    if (m_outlineHidden) {
        // Qt leaves deleting a node that is no longer returned to this method; returning null
        // alone would leak it.
        delete oldNode;
        return nullptr;
    }
    return strokegeometry::frameNode(oldNode, boundingRect(), QColor(250, 0, 0, 100), Qt::DashLine, 3);
}
