/*
 * Shows the model's image as a single textured scene-graph node. Each repaint scales the image to
 * fit the model's size and uploads it as a new texture; while the model is not loaded, the node
 * from before is kept.
 */
#include "whiteboard/imageitem.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

ImageShapeItem::ImageShapeItem(QQuickItem* parent, ImageModel* model)
    : Shape<ImageModel>(parent, model)
{
    setAreaSelectable(true);
}

void ImageShapeItem::createModel()
{
    adoptModel(new ImageModel());
}

void ImageShapeItem::bindModel()
{
    if (!shapeModel())
        return;
    bindGeometry();
    bindProgress();
}

bool ImageShapeItem::isValid() const
{
    return shapeModel() && !shapeModel()->image().isNull();
}

bool ImageShapeItem::isInHitArea(const QPointF& point, int)
{
    return boundingRect().contains(point);
}

ImageItem::ImageItem(QQuickItem* parent, ImageModel* model)
    : ImageShapeItem(parent, model)
{
}

QSGNode* ImageItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    if (!shapeModel() || !shapeModel()->isLoaded())
        return oldNode;
    auto* node = static_cast<QSGImageNode*>(oldNode);
    if (!node)
        node = window()->createImageNode();
    const QSizeF size = shapeModel()->size();
    const QImage scaled = shapeModel()->image().scaled(int(size.width()), int(size.height()), Qt::KeepAspectRatio,
                                                       Qt::FastTransformation);
    QSGTexture* texture = scaled.isNull() ? nullptr : window()->createTextureFromImage(scaled);
    if (!texture) {
        // Covers both a node made just now and one from an earlier frame, since neither is
        // returned.
        delete node;
        return nullptr;
    }
    // With ownership the node frees its texture when a new one replaces it; otherwise each repaint
    // would leak one.
    node->setOwnsTexture(true);
    node->setTexture(texture);
    node->setRect(boundingRect());
    return node;
}
