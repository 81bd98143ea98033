/*
 * Places text boxes in two ways. Pointer events create an item, hold it under its touch id and
 * commit it on release; placeShape, continueShape and endShape instead drive one item handed in by
 * the caller, after which the tool deletes itself. Both ways end in fitSmall and handOver.
 */
#include "whiteboard/texttool.h"

#include "whiteboard/ishape.h"
#include "whiteboard/whiteboardcanvas.h"

void TextTool::fitSmall(IShape* item)
{
    // Both sides must be small: 150 by 60 becomes 450 by 60, while 150 by 250 stays as it is.
    if (item->width() < kSmallSide && item->height() < kSmallSide)
        item->setShapeSize(QSizeF(kDefaultWidth, kDefaultHeight));
}

void TextTool::pressEvent(const QPointF& point, quint8 touchId, qint64)
{
    if (m_canvas->textEditorActive()) {
        m_canvas->forceActiveFocus();
        m_canvas->setTextEditorActive(false);
        return;
    }
    // A second finger is ignored until the first one's box is released.
    if (!m_touches.isEmpty())
        return;
    IShape* item = createItem();
    if (!item)
        return;
    item->moveTo(point);
    item->setShapeSize(QSizeF(kDefaultWidth, kDefaultHeight));
    m_touches.insert(touchId, item);
    Q_EMIT shapeStart(item, point);
}

void TextTool::moveEvent(const QPointF& point, quint8 touchId, qint64)
{
    addToTouch(point, touchId);
}

void TextTool::releaseEvent(const QPointF& point, quint8 touchId, qint64)
{
    if (!m_touches.contains(touchId))
        return;
    // Taken out of the map first, so a later reset cannot delete an item already handed over.
    IShape* item = m_touches.take(touchId);
    if (!item)
        return;
    fitSmall(item);
    commit(item, point, false);
}

void TextTool::commit(IShape* item, const QPointF& point, bool announceStart)
{
    if (!handOver(item, true))
        return;
    item->setCurrentState(QuivraTypes::Drawed);
    if (announceStart)
        Q_EMIT shapeStart(item, point);
    Q_EMIT shapeEnd(item->id(), item->type(), point);
    m_canvas->setActionInProgress(false);
}

void TextTool::placeShape(IShape* item, const QPointF& point)
{
    if (!item)
        return;
    m_placedItem = item;
    item->moveTo(point);
    item->setShapeSize(QSizeF(kDefaultWidth, kDefaultHeight));
}

void TextTool::continueShape(const QPointF& point)
{
    if (m_placedItem)
        m_placedItem->addPoint(point);
}

void TextTool::endShape(const QPointF&, bool notify)
{
    IShape* item = m_placedItem;
    if (!item)
        return;
    m_placedItem = nullptr;
    fitSmall(item);
    item->setCurrentState(QuivraTypes::Locked);
    handOver(item, notify);
    deleteLater();
}

void TextTool::reset()
{
    // The guarded pointers read null for an item destroyed elsewhere, and deleting null does
    // nothing.
    const QList<QPointer<IShape>> items = m_touches.values();
    m_touches.clear();
    for (IShape* item : items)
        delete item;
    WhiteboardTool::reset();
}
