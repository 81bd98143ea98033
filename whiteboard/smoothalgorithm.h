#pragma once

#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QQuickItem>

class IShape;
class QSGNode;

// Turns the input points of a free-hand stroke into a curve. Not locked: the
// pen model calls it from one thread at a time (the GUI thread or the pen
// item's worker).
class SmoothAlgorithm : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setParameters(const double& factor, const int& stretchSize, const int& backwardMatch);
    // offset: the pen model's position when the point arrives.
    virtual void addPoint(const QPointF& point, const QPointF& offset) = 0;
    // Hands the whole curve out once per accepted point, relative to offset.
    [[nodiscard]] virtual bool takePath(QPainterPath& out, const QPointF& offset) = 0;
    // Builds the stroke's scene-graph nodes for item; runs on the render
    // thread while the GUI thread waits.
    virtual QSGNode* updatePaintNode(IShape* item, QSGNode* oldNode, QQuickItem::UpdatePaintNodeData* data) = 0;
    virtual void reset() = 0;
    virtual void translate(const double& dx, const double& dy);
    virtual void scale(const double& factor);
};
