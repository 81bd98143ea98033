/*
 * Puts a document on the board as a plain rectangle that relays its model's url and reports
 * finished resizes. It keeps no state of its own beyond the model.
 */
#include "whiteboard/officedocumentitem.h"

#include <QSGNode>

OfficeDocumentItem::OfficeDocumentItem(QQuickItem* parent, OfficeDocumentModel* model)
    : Shape<OfficeDocumentModel>(parent, model)
{
}

bool OfficeDocumentItem::pinchEnabled() const
{
    return false;
}

void OfficeDocumentItem::createModel()
{
    if (!shapeModel())
        adoptModel(new OfficeDocumentModel());
    // The unique connection lets this run again on a kept model without relaying each change
    // twice.
    connect(shapeModel(), &OfficeDocumentModel::urlChanged, this, &OfficeDocumentItem::urlChanged,
            Qt::UniqueConnection);
}

void OfficeDocumentItem::bindModel()
{
    if (shapeModel())
        bindGeometry();
}

bool OfficeDocumentItem::isValid() const
{
    return true;
}

// The whole rectangle counts as hit, whatever the tolerance.
bool OfficeDocumentItem::isInHitArea(const QPointF& point, int)
{
    return boundingRect().contains(point);
}

QString OfficeDocumentItem::url() const
{
    return shapeModel() ? shapeModel()->url() : QString();
}

void OfficeDocumentItem::resizeFinished(QPointF positionValue, QSizeF sizeValue, bool notifyPersistence)
{
    const ResizeStep step = applyResize(positionValue, sizeValue);
    if (!step.sized && !step.moved)
        return;
    // Sent only if the position or size really changed, with the values asked for.
    Q_EMIT resized(shapeId(), ShapeResize{positionValue, sizeValue}, notifyPersistence);
}

QSGNode* OfficeDocumentItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    // Qt leaves the old node to this method when it returns null, so it has to be deleted here.
    delete oldNode;
    return nullptr;
}
