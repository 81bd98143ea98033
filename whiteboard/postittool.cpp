/*
 * Creates a note of fixed size once no touch is left on the board, at the point where the last one
 * lifted. An existing item can instead be moved by placeShape and finished by endShape, which
 * sizes it, hands it over and then schedules the tool's deletion.
 */
#include "whiteboard/postittool.h"

#include "whiteboard/ishape.h"
#include "whiteboard/whiteboardcanvas.h"

void PostitTool::pressEvent(const QPointF&, quint8 touchId, qint64)
{
    m_touches.insert(touchId, nullptr);
}

void PostitTool::moveEvent(const QPointF&, quint8, qint64) {}

void PostitTool::continueShape(const QPointF&) {}

void PostitTool::releaseEvent(const QPointF& point, quint8 touchId, qint64)
{
    m_touches.remove(touchId);
    if (!m_touches.isEmpty())
        return;
    IShape* item = createItem();
    if (!item)
        return;
    item->moveTo(point);
    item->setShapeSize(QSizeF(kSide, kSide));
    commit(item, point, true);
}

void PostitTool::placeShape(IShape* item, const QPointF& point)
{
    if (!item)
        return;
    m_placedItem = item;
    item->moveTo(point);
}

void PostitTool::endShape(const QPointF&, bool notify)
{
    IShape* item = m_placedItem;
    if (!item)
        return;
    // Cleared before the handover, so a repeated endShape finds no item and returns.
    m_placedItem = nullptr;
    item->setShapeSize(QSizeF(kSide, kSide));
    item->setCurrentState(QuivraTypes::Drawed);
    handOver(item, notify);
    deleteLater();
}
