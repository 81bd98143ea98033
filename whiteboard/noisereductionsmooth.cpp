/*
 * Turns the input points of a stroke into smooth paths and keeps the scene graph nodes that show
 * them. addPoint extends two paths at once: the full path in input coordinates, and the newest
 * segment with the caller's offset taken off. A repaint decides when a segment is full, and the
 * next addPoint files it away and opens another, so both sides share the segment index and the
 * pending flag. Between two strokes on one object reset has to run.
 */
#include "whiteboard/noisereductionsmooth.h"

#include "whiteboard/fixedshapeitem.h"
#include "whiteboard/strokegeometry.h"

#include <QSGGeometryNode>

NoiseReductionSmooth::NoiseReductionSmooth(QObject* parent)
    : SmoothAlgorithm(parent)
{
    // QPainterPath fills odd-even by default, which leaves holes where a path overlaps itself.
    // Each fresh path therefore needs this call again, as in addPoint and reset.
    m_fullPath.setFillRule(Qt::WindingFill);
    m_segmentPath.setFillRule(Qt::WindingFill);
}

QPointF NoiseReductionSmooth::mid(const QPointF& a, const QPointF& b)
{
    return QPointF((b.x() - a.x()) * 0.5 + a.x(), (b.y() - a.y()) * 0.5 + a.y());
}

void NoiseReductionSmooth::setParameters(const double& factor, const int& stretchSize, const int& backwardMatch)
{
    m_factor = factor;
    m_stretchSize = stretchSize;
    m_backwardMatch = backwardMatch;
}

void NoiseReductionSmooth::addPoint(const QPointF& point, const QPointF& offset)
{
    // A repeated point adds nothing to the curve, would count towards the segment length and would
    // make takePath report a change.
    if (!m_points.isEmpty() && m_points.constLast() == point)
        return;
    m_points.append(point);

    const int n = m_points.size();
    if (n == 1) {
        m_fullPath.moveTo(point);
    } else {
        const QPointF& prev = m_points.at(n - 2);
        // The points (0,0), (10,0), (10,10) give a curve from (0,0) to (5,0), then one to (10,5)
        // with (10,0) as control point. The curve thus ends half a step short of the newest point.
        m_fullPath.quadTo(prev, mid(prev, point));
    }

    if (m_newSegmentPending) {
        // A path holding only its moveTo counts as empty in Qt, so it is not filed.
        if (!m_segmentPath.isEmpty())
            m_finishedSegments.append(m_segmentPath);
        m_segmentPath = QPainterPath();
        m_segmentPath.setFillRule(Qt::WindingFill);
        m_newSegmentPending = false;
        if (m_segmentIndex == 0) {
            m_segmentPath.moveTo(m_points.at(0) - offset);
            ++m_segmentIndex;
            m_pathTaken = false;
            return;
        }
        // Starts exactly where the last segment ended. With a boundary at 50 points the index is
        // 49, so this is the midpoint of points 48 and 49, and the loop below goes on with point
        // 50.
        m_segmentPath.moveTo(mid(m_points.at(m_segmentIndex - 1), m_points.at(m_segmentIndex)) - offset);
        ++m_segmentIndex;
    }
    // Catch up on every point not yet in the segment (more than one after a boundary).
    while (m_segmentIndex < n) {
        const QPointF& prev = m_points.at(m_segmentIndex - 1);
        const QPointF& cur = m_points.at(m_segmentIndex);
        m_segmentPath.quadTo(prev - offset, mid(prev, cur) - offset);
        ++m_segmentIndex;
    }
    m_pathTaken = false;
}

// Hands out the full path once per accepted point; until another arrives it returns false and
// leaves out untouched.
bool NoiseReductionSmooth::takePath(QPainterPath& out, const QPointF& offset)
{
    if (m_pathTaken)
        return false;
    out = m_fullPath.translated(-offset);
    m_pathTaken = true;
    return true;
}

void NoiseReductionSmooth::reset()
{
    m_points.clear();
    m_factor = kDefaultFactor;
    m_stretchSize = kDefaultStretchSize;
    m_backwardMatch = kDefaultBackwardMatch;
    m_segmentIndex = 0;
    m_pathTaken = false;
    m_fullPath = QPainterPath();
    m_fullPath.setFillRule(Qt::WindingFill);
    // A reused stroke must not carry the previous stroke's segments.
    m_segmentPath = QPainterPath();
    m_segmentPath.setFillRule(Qt::WindingFill);
    m_finishedSegments.clear();
    m_newSegmentPending = true;
    m_appendAsChild = true;
    m_rootNode = nullptr;
    m_chainStale = true;
}

// Moves the drawn segments only. The points and the full path stay in input coordinates, and
// takePath applies its own offset.
void NoiseReductionSmooth::translate(const double& dx, const double& dy)
{
    if (dx == 0.0 && dy == 0.0)
        return;
    for (QPainterPath& segment : m_finishedSegments)
        segment.translate(dx, dy);
    m_segmentPath.translate(dx, dy);
}

static void scaleElements(QPainterPath& path, double factor)
{
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // Moving the elements in place keeps their types, so curves stay curves; the scaling is
        // about the origin.
        path.setElementPositionAt(i, e.x * factor, e.y * factor);
    }
}

void NoiseReductionSmooth::scale(const double& factor)
{
    if (factor == 1.0)
        return;
    for (QPainterPath& segment : m_finishedSegments)
        scaleElements(segment, factor);
    scaleElements(m_segmentPath, factor);
}

bool NoiseReductionSmooth::startSegmentIfDue()
{
    const int n = m_points.size();
    const bool startNew = n > 1 && n % kSegmentPoints == 0;
    if (startNew) {
        // The index steps back to the last point, so that the new segment can start at the
        // midpoint before it.
        m_segmentIndex = n - 1;
        m_newSegmentPending = true;
    }
    return startNew;
}

void NoiseReductionSmooth::addTapDot()
{
    if (m_points.size() != 1 || m_segmentPath.elementCount() == 0)
        return;
    const QPainterPath::Element first = m_segmentPath.elementAt(0);
    m_segmentPath.lineTo(first.x + 0.1, first.y + 0.1);
}

namespace {

// The chain consists of geometry nodes only; the item's own node above it is not one.
QSGNode* chainTop(QSGNode* node)
{
    // The old node may be the newest one, deep in the chain, because a repaint while drawing
    // returns that one.
    while (node->parent() && node->parent()->type() == QSGNode::GeometryNodeType)
        node = node->parent();
    return node;
}

void emptyChain(QSGNode* root)
{
    while (QSGNode* child = root->firstChild()) {
        root->removeChildNode(child);
        delete child;
    }
    if (root->type() == QSGNode::GeometryNodeType) {
        auto* node = static_cast<QSGGeometryNode*>(root);
        node->setGeometry(strokegeometry::triangulate(QPainterPath(), 0));
        // The node frees its geometry only with this flag set.
        node->setFlag(QSGNode::OwnsGeometry);
        node->markDirty(QSGNode::DirtyGeometry);
    }
}

} // namespace

QSGNode* NoiseReductionSmooth::updatePaintNode(IShape* item, QSGNode* oldNode, QQuickItem::UpdatePaintNodeData*)
{
    const bool roundCaps = item->alphaLevel() == 255;
    const auto build = [item, roundCaps](const QPainterPath& path, QSGNode* node) {
        return FixedShapeItem::buildStrokeNode(item, path, node, roundCaps);
    };

    if (!oldNode) {
        // The scene graph has dropped the item's nodes, ours with them.
        m_rootNode = nullptr;
        m_chainStale = false;
    } else if (!m_rootNode) {
        m_rootNode = chainTop(oldNode);
        if (m_chainStale) {
            // A reused surface starts clean: its last stroke's nodes are emptied
            // and the first of them takes the new stroke.
            emptyChain(m_rootNode);
            oldNode = m_rootNode;
            m_appendAsChild = false;
            m_chainStale = false;
        }
    }

    if (item->currentState() == QuivraTypes::Drawed) {
        addTapDot();
        QList<QPainterPath> paths = m_finishedSegments;
        paths.append(m_segmentPath);
        QSGNode* current = nullptr;
        for (const QPainterPath& path : qAsConst(paths)) {
            // Existing nodes are reused from the top down, and new ones are added where the chain
            // is too short. A stroke with two finished segments ends as a chain of three nodes.
            QSGNode* target = current ? current->firstChild() : (oldNode ? m_rootNode : nullptr);
            QSGNode* built = build(path, target);
            if (!built)
                continue;
            if (!target) {
                if (current)
                    current->appendChildNode(built);
                else
                    m_rootNode = built;
            }
            current = built;
        }
        // With the points gone, a later repaint of the finished item does not lengthen the tap dot
        // again.
        m_points.clear();
        return m_rootNode ? m_rootNode : oldNode;
    }

    // This does not touch the segment path, so the full segment is still painted into its own node
    // now; only the next repaint starts a child node.
    const bool startNew = startSegmentIfDue();
    QSGNode* built = build(m_segmentPath, m_appendAsChild ? nullptr : oldNode);
    if (!built)
        return oldNode;
    if (oldNode && m_appendAsChild && built != oldNode)
        oldNode->appendChildNode(built);
    if (!m_rootNode)
        m_rootNode = built;
    m_appendAsChild = startNew;
    return built;
}
