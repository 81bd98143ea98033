#pragma once

#include "whiteboard/smoothalgorithm.h"

#include <QList>
#include <QVector>

// Quadratic pieces through the midpoints of successive input points, each
// input point the control point. The drawn curve is kept in segments of about
// 50 points so a repaint re-tessellates only the newest one; the full path,
// used for hit tests and erasing, runs on its own index and so stays smooth
// across segment boundaries.
class NoiseReductionSmooth : public SmoothAlgorithm
{
    Q_OBJECT
public:
    static constexpr double kDefaultFactor = 0.9;
    static constexpr int kDefaultStretchSize = 10;
    static constexpr int kDefaultBackwardMatch = 2;
    static constexpr int kSegmentPoints = 50;

    explicit NoiseReductionSmooth(QObject* parent = nullptr);

    void setParameters(const double& factor, const int& stretchSize, const int& backwardMatch) override;
    void addPoint(const QPointF& point, const QPointF& offset) override;
    [[nodiscard]] bool takePath(QPainterPath& out, const QPointF& offset) override;
    // While drawing only the newest segment's node is rebuilt; each segment's
    // node is a child of the one before. Once the item is Drawed every
    // segment is rebuilt into that chain and its first node returned.
    QSGNode* updatePaintNode(IShape* item, QSGNode* oldNode, QQuickItem::UpdatePaintNodeData* data) override;
    void reset() override;
    void translate(const double& dx, const double& dy) override;
    void scale(const double& factor) override;

    // The repaint rule while drawing: at a multiple of 50 points the next
    // accepted point closes the current segment. Returns whether it did so,
    // that is whether the repaint has to start a new node.
    bool startSegmentIfDue();
    // The finishing repaint of a one-point stroke: a short line makes the tap visible.
    void addTapDot();

    const QVector<QPointF>& points() const { return m_points; }
    const QPainterPath& fullPath() const { return m_fullPath; }
    const QPainterPath& segmentPath() const { return m_segmentPath; }
    const QList<QPainterPath>& finishedSegments() const { return m_finishedSegments; }
    double factor() const { return m_factor; }
    int stretchSize() const { return m_stretchSize; }
    int backwardMatch() const { return m_backwardMatch; }

private:
    static QPointF mid(const QPointF& a, const QPointF& b);

    QVector<QPointF> m_points;
    double m_factor = kDefaultFactor;
    int m_stretchSize = kDefaultStretchSize;
    int m_backwardMatch = kDefaultBackwardMatch;
    int m_segmentIndex = 0;
    QPainterPath m_fullPath;
    QPainterPath m_segmentPath;
    QList<QPainterPath> m_finishedSegments;
    bool m_pathTaken = false;
    bool m_newSegmentPending = true;
    bool m_appendAsChild = true;
    // The first node of the chain; owned by the scene graph. Forgotten by
    // reset and whenever Qt passes no node, and found again from Qt's node.
    QSGNode* m_rootNode = nullptr;
    // Set by reset: the next repaint empties the nodes of the last stroke.
    bool m_chainStale = false;
};
