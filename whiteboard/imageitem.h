#pragma once

#include "whiteboard/imagemodel.h"
#include "whiteboard/ishape.h"

// A picture: binds the model's geometry and state.
class ImageShapeItem : public Shape<ImageModel>
{
    Q_OBJECT
public:
    explicit ImageShapeItem(QQuickItem* parent = nullptr, ImageModel* model = nullptr);

    void createModel() override;
    void bindModel() override;
    bool isValid() const override;
    using IShape::isInHitArea;
    bool isInHitArea(const QPointF& point, int tolerance) override;
};

// Draws the loaded picture scaled to the model size.
class ImageItem : public ImageShapeItem
{
    Q_OBJECT
public:
    explicit ImageItem(QQuickItem* parent = nullptr, ImageModel* model = nullptr);

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
};
