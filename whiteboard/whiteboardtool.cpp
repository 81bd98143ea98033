/*
 * Provides what the pointer tools share: counting open presses, tracking the item each touch
 * draws, and passing finished items to the canvas. Derived tools supply moveEvent() and the shape
 * handling, which is empty here.
 */
#include "whiteboard/whiteboardtool.h"

#include "whiteboard/ishape.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/whiteboardcanvas.h"
#include "whiteboard/whiteboardlog.h"

WhiteboardTool::WhiteboardTool(WhiteboardCanvas* canvas)
    : QObject(canvas)
    , m_canvas(canvas)
{
}

WhiteboardTool::~WhiteboardTool()
{
    m_touches.clear();
    if (m_actionCount != 0)
        Q_EMIT actionEnd();
}

void WhiteboardTool::pressEvent(const QPointF&, quint8, qint64)
{
    // With two fingers, the first press emits actionStart and the second only raises the count to
    // 2; the first release lowers it to 1 and the last emits actionEnd.
    if (m_actionCount == 0)
        Q_EMIT actionStart();
    ++m_actionCount;
}

void WhiteboardTool::releaseEvent(const QPointF&, quint8, qint64)
{
    // A release that arrives after reset() has zeroed the count is ignored, so the count cannot go
    // negative.
    if (m_actionCount <= 0)
        return;
    if (--m_actionCount == 0)
        Q_EMIT actionEnd();
}

void WhiteboardTool::placeShape(IShape*, const QPointF&) {}

void WhiteboardTool::continueShape(const QPointF&) {}

void WhiteboardTool::endShape(const QPointF&, bool) {}

void WhiteboardTool::reset()
{
    // Only forgets the items; the canvas is their parent.
    m_touches.clear();
    if (m_actionCount != 0)
        Q_EMIT actionEnd();
    m_actionCount = 0;
}

bool WhiteboardTool::hasShapesInProgress() const
{
    return !m_touches.isEmpty();
}

IShape* WhiteboardTool::createItem() const
{
    return qobject_cast<IShape*>(ShapeFactory::instance().createItem(m_canvas->currentShape(), m_canvas));
}

void WhiteboardTool::addToTouch(const QPointF& point, quint8 touchId)
{
    // Null for an unknown touch and also for an item destroyed meanwhile.
    IShape* item = m_touches.value(touchId);
    if (!item)
        return;
    item->addPoint(point);
    Q_EMIT shapeUpdate(item->id(), item->type(), point);
}

void WhiteboardTool::warnInvalid(IShape* item)
{
    WB_WARN << "Shape with id" << item->id() << " is not valid";
}

// After false the item is deleted, so the caller must not use its pointer again.
bool WhiteboardTool::handOver(IShape* item, bool notify)
{
    if (!item->isValid()) {
        warnInvalid(item);
        delete item;
        return false;
    }
    m_canvas->addShape(item, notify);
    return true;
}

void NoneTool::pressEvent(const QPointF&, quint8, qint64) {}

void NoneTool::releaseEvent(const QPointF&, quint8, qint64) {}

void NoneTool::moveEvent(const QPointF&, quint8, qint64) {}
