#pragma once

#include "whiteboard/fixedshapemodel.h"
#include "whiteboard/ishape.h"

#include <QPainterPath>

class QSGGeometryNode;

// A two-point shape: point input and the validity test.
class FixedShape : public Shape<FixedShapeModel>
{
public:
    explicit FixedShape(QQuickItem* parent = nullptr, FixedShapeModel* model = nullptr);

    void addPoint(const QPointF& point) override;
    bool isValid() const override;
    void bindModel() override;

protected:
    // Start and end point in item coordinates; false while either is unset.
    bool endPoints(QPointF& start, QPointF& end) const;
};

// Builds the scene-graph node of a stroked path; paints nothing itself.
class FixedShapeItem : public FixedShape
{
public:
    explicit FixedShapeItem(QQuickItem* parent = nullptr, FixedShapeModel* model = nullptr);

    // Updates oldNode from path, or makes a node when there is none. The
    // colour (brush when not transparent, else line) is taken when the node
    // is made. An empty path returns oldNode unchanged.
    QSGNode* buildStrokeNode(const QPainterPath& path, QSGNode* oldNode, bool roundCaps) const;
    static QSGNode* buildStrokeNode(const IShape* item, const QPainterPath& path, QSGNode* oldNode, bool roundCaps);

protected:
    // Strokes shapePath of the end points, for the kinds that draw.
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    virtual bool drawsShape() const { return false; }
    virtual QPainterPath shapePath(const QPointF& start, const QPointF& end) const;
};

class LineShapeItem : public FixedShapeItem
{
public:
    explicit LineShapeItem(QQuickItem* parent = nullptr, FixedShapeModel* model = nullptr);

    void createModel() override;
    using IShape::isInHitArea;
    bool isInHitArea(const QPointF& point, int tolerance) override;
    void rebuildHitPath() override;

    const QPainterPath& hitPath() const { return m_hitPath; }

private:
    QPainterPath m_hitPath;
};

class LineItem : public LineShapeItem
{
public:
    explicit LineItem(QQuickItem* parent = nullptr, FixedShapeModel* model = nullptr);

protected:
    bool drawsShape() const override { return true; }
    QPainterPath shapePath(const QPointF& start, const QPointF& end) const override;
};

class ArrowShapeItem : public LineItem
{
public:
    explicit ArrowShapeItem(QQuickItem* parent = nullptr, FixedShapeModel* model = nullptr);

    void createModel() override;
};

class ArrowItem : public ArrowShapeItem
{
public:
    explicit ArrowItem(QQuickItem* parent = nullptr, FixedShapeModel* model = nullptr);

    // The two sides of the head at end, each lineWidth + 10 long, 30 degrees off the line.
    static void arrowHead(const QPointF& start, const QPointF& end, int lineWidth, QPointF& p1, QPointF& p2);

protected:
    bool drawsShape() const override { return true; }
    QPainterPath shapePath(const QPointF& start, const QPointF& end) const override;
};

class EllipseShapeItem : public FixedShapeItem
{
public:
    explicit EllipseShapeItem(QQuickItem* parent = nullptr, FixedShapeModel* model = nullptr);

    void createModel() override;
    using IShape::isInHitArea;
    bool isInHitArea(const QPointF& point, int tolerance) override;
    void rebuildHitPath() override;

    const QPainterPath& hitPath() const { return m_hitPath; }

private:
    bool filledOrSelected() const;
    void buildHitPath(bool inscribed);

    QPainterPath m_hitPath;
};

class EllipseItem : public EllipseShapeItem
{
public:
    explicit EllipseItem(QQuickItem* parent = nullptr, FixedShapeModel* model = nullptr);

protected:
    bool drawsShape() const override { return true; }
    QPainterPath shapePath(const QPointF& start, const QPointF& end) const override;
};

class RectangleShapeItem : public FixedShapeItem
{
    Q_OBJECT
public:
    explicit RectangleShapeItem(QQuickItem* parent = nullptr, FixedShapeModel* model = nullptr);

    void createModel() override;
    using IShape::isInHitArea;
    bool isInHitArea(const QPointF& point, int tolerance) override;
};

class RectangleItem : public RectangleShapeItem
{
    Q_OBJECT
public:
    explicit RectangleItem(QQuickItem* parent = nullptr, FixedShapeModel* model = nullptr);

protected:
    bool drawsShape() const override { return true; }
    QPainterPath shapePath(const QPointF& start, const QPointF& end) const override;
};
