/*
 * Turns touches into shape items on the canvas. A press creates and styles an item and records it
 * in m_touches, moves add points to it, and a release takes it out and asks it to finish; its
 * shapeEnded signal then runs finishTouch, which hands it over. Shapes placed by code take a
 * second path through placeShape, continueShape and endShape, which share m_placedItem instead of
 * a touch. reset abandons whatever is still open on both paths.
 */
#include "whiteboard/drawingtool.h"

#include "whiteboard/ishape.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/whiteboardcanvas.h"
#include "whiteboard/whiteboardlog.h"

namespace {

constexpr int kEraserWidth = 36;
constexpr int kTranslucentAlpha = 50;
constexpr int kHighlightAlpha = 100;
// A pen item drawn without a surface starts as this square around the press.
constexpr double kPenStartSide = 72;
// The box of a placed or eraser item around its first point.
constexpr double kPlacedHalfSide = 500;

// These kinds can draw through a surface borrowed from the canvas; the others get an item covering
// the visible area.
bool isStroke(QuivraTypes::ShapeType type)
{
    return type == QuivraTypes::Pen || type == QuivraTypes::Highlight || type == QuivraTypes::Eraser;
}

} // namespace

// A touch id that is still drawing is refused with a warning, while a touch beyond the limit is
// refused silently: with a maximum of 2, the third simultaneous touch gets no item.
bool DrawingTool::mayStart(quint8 touchId, const char* function) const
{
    if (m_touches.contains(touchId)) {
        qWarning().noquote() << whiteboard::logPrefix("WARN") + QString::fromLatin1(function) << int(touchId)
                             << "already in use";
        return false;
    }
    return m_touches.size() < int(m_canvas->maxTouchPoints());
}

void DrawingTool::applyCanvasStyle(IShape* item) const
{
    item->setSmoothParameters(m_canvas->smoothFactor(), m_canvas->smoothStretchSize(),
                              m_canvas->smoothBackwardMatch());
    item->setLineColor(m_canvas->lineColor());
    item->setLineWidth(m_canvas->lineWidth());
    item->setBrushColor(m_canvas->brushColor());
}

void DrawingTool::start(IShape* item, const QPointF& point, quint8 touchId)
{
    // Twice: the first point only places the pen.
    item->addPoint(point);
    item->addPoint(point);
    m_touches.insert(touchId, item);
    // Emitted after the insert, so the item is already recorded under its touch when listeners
    // run.
    Q_EMIT shapeStart(item, point);
}

// The refusals and the item creation come before the base press, so a press that yields no item
// opens no action that would need closing.
void DrawingTool::pressEvent(const QPointF& point, quint8 touchId, qint64 timestamp)
{
    if (!mayStart(touchId, Q_FUNC_INFO))
        return;
    const QuivraTypes::ShapeType type = m_canvas->currentShape();
    IShape* item = createItem();
    if (!item)
        return;
    WhiteboardTool::pressEvent(point, touchId, timestamp);

    if (isStroke(type)) {
        // With a surface, the stroke shows there and the item itself stays hidden until
        // finishTouch reveals it. The surface takes the item's stacking order so that the stroke
        // appears at the depth of the finished item.
        if (IShape* surface = m_canvas->takeSurface()) {
            surface->moveTo(m_canvas->visibleAreaPos());
            surface->setStackingOrder(item->z());
            applyCanvasStyle(surface);
            if (type == QuivraTypes::Highlight)
                surface->setAlphaLevel(kHighlightAlpha);
            item->moveTo(m_canvas->visibleAreaPos());
            item->setDrawingSurface(surface);
            item->setVisible(false);
        } else {
            // Centres the starting square on the press: a press at (100, 100) puts the item at
            // (64, 64) with a side of 72.
            item->moveTo(point - QPointF(kPenStartSide / 2, kPenStartSide / 2));
            item->setShapeSize(QSizeF(kPenStartSide, kPenStartSide));
        }
    } else {
        item->moveTo(m_canvas->visibleAreaPos());
        item->setShapeSize(m_canvas->effectiveVisibleAreaSize());
    }

    // The canvas style goes on first because the branches below override parts of it for
    // highlights and the two eraser kinds.
    applyCanvasStyle(item);
    if (type == QuivraTypes::Highlight) {
        item->setAlphaLevel(kHighlightAlpha);
    } else if (type == QuivraTypes::Eraser) {
        item->setLineColor(Qt::black);
        item->setLineWidth(kEraserWidth);
        item->setAlphaLevel(kTranslucentAlpha);
    } else if (type == QuivraTypes::EraseSelection) {
        item->setLineColor(Qt::black);
        item->setLineWidth(2);
        item->setAlphaLevel(kTranslucentAlpha);
        QColor fill(Qt::black);
        fill.setAlpha(kTranslucentAlpha);
        item->setBrushColor(fill);
    }
    start(item, point, touchId);
}

// Erases whatever shape the canvas has selected, so the item comes straight from the factory and
// uses no drawing surface. Its box is 1000 units wide around the press: a press at (600, 600)
// covers (100, 100) to (1100, 1100).
void DrawingTool::pressEventForEraser(const QPointF& point, quint8 touchId, qint64 timestamp)
{
    if (!mayStart(touchId, Q_FUNC_INFO))
        return;
    auto* item = qobject_cast<IShape*>(ShapeFactory::instance().createItem(QuivraTypes::Eraser, m_canvas));
    if (!item)
        return;
    WhiteboardTool::pressEvent(point, touchId, timestamp);
    item->moveTo(point - QPointF(kPlacedHalfSide, kPlacedHalfSide));
    item->setShapeSize(QSizeF(2 * kPlacedHalfSide, 2 * kPlacedHalfSide));
    item->setSmoothParameters(m_canvas->smoothFactor(), m_canvas->smoothStretchSize(),
                              m_canvas->smoothBackwardMatch());
    item->setLineColor(Qt::black);
    item->setLineWidth(kEraserWidth);
    item->setAlphaLevel(kTranslucentAlpha);
    start(item, point, touchId);
}

void DrawingTool::moveEvent(const QPointF& point, quint8 touchId, qint64)
{
    addToTouch(point, touchId);
}

void DrawingTool::releaseEvent(const QPointF& point, quint8 touchId, qint64 timestamp)
{
    if (!m_touches.contains(touchId)) {
        WhiteboardTool::releaseEvent(point, touchId, timestamp);
        return;
    }
    // Taking the entry out now frees the touch id for a new press while this item is still
    // finishing, and keeps a reset from discarding the item.
    IShape* item = m_touches.take(touchId);
    // A null entry has nothing to finish, but the base release must still close the action.
    if (!item) {
        WhiteboardTool::releaseEvent(point, touchId, timestamp);
        return;
    }
    // Connected before finishShape, since an item may emit shapeEnded from inside that call. Using
    // the item as context drops the connection if the item is destroyed first.
    connect(
        item, &IShape::shapeEnded, item, [this, item, point, touchId] { finishTouch(item, point, touchId); },
        Qt::DirectConnection);
    item->finishShape();
}

void DrawingTool::finishTouch(IShape* item, QPointF point, quint8 touchId)
{
    // Runs once: a later shapeEnded of the same item is not this touch's end.
    QObject::disconnect(item, &IShape::shapeEnded, item, nullptr);
    // The surface is wiped and returned to the canvas for later strokes; from here on the item
    // shows its own drawing.
    if (IShape* surface = item->takeDrawingSurface()) {
        surface->clearStroke();
        surface->update();
        item->setVisible(true);
        m_canvas->giveBackSurface(surface);
    }
    item->setCurrentState(QuivraTypes::Drawed);
    // Copied before the hand-over, so that the signal below does not depend on the item still
    // being there afterwards.
    const QByteArray id = item->id();
    const QuivraTypes::ShapeType type = item->type();
    if (handOver(item, true))
        Q_EMIT shapeEnd(id, type, point);
    // Closes the action opened by the press, whether or not the item was accepted.
    WhiteboardTool::releaseEvent(point, touchId, 0);
}

void DrawingTool::placeShape(IShape* item, const QPointF& point)
{
    if (!item)
        return;
    m_placedItem = item;
    item->moveTo(point - QPointF(kPlacedHalfSide, kPlacedHalfSide));
    item->setShapeSize(QSizeF(2 * kPlacedHalfSide, 2 * kPlacedHalfSide));
    item->addPoint(point);
    item->addPoint(point);
}

void DrawingTool::continueShape(const QPointF& point)
{
    if (m_placedItem)
        m_placedItem->addPoint(point);
}

// Clearing m_placedItem first makes later continueShape calls and a second endShape do nothing.
// The point is ignored; the shape ends at the last point added.
void DrawingTool::endShape(const QPointF&, bool notify)
{
    IShape* item = m_placedItem;
    if (!item)
        return;
    m_placedItem = nullptr;
    connect(
        item, &IShape::shapeEnded, item,
        [this, item, notify] {
            QObject::disconnect(item, &IShape::shapeEnded, item, nullptr);
            item->setCurrentState(QuivraTypes::Drawed);
            if (item->isValid()) {
                m_canvas->addShape(item, notify);
            } else {
                warnInvalid(item);
                item->deleteLater();
            }
            // This deletes the tool, not the item: a tool that has ended a placed shape is used
            // up, whether the shape was valid or not.
            deleteLater();
        },
        Qt::DirectConnection);
    item->finishShape();
}

// Covers items still held by a touch. Those already released are no longer in m_touches and end
// through finishTouch.
void DrawingTool::reset()
{
    const QList<int> ids = m_touches.keys();
    for (int id : ids) {
        IShape* item = m_touches.value(id);
        if (!item)
            continue;
        // Sent while the item still exists, because its id and type are read from it.
        Q_EMIT shapeReset(item->id(), item->type());
        if (IShape* surface = item->takeDrawingSurface()) {
            surface->clearStroke();
            m_canvas->giveBackSurface(surface);
        }
        item->deleteLater();
        WhiteboardTool::releaseEvent(QPointF(), quint8(id), 0);
    }
    m_touches.clear();
    if (m_placedItem) {
        // deleteLater waits for the event loop, so hiding the item removes it from view at once.
        m_placedItem->setVisible(false);
        m_placedItem->deleteLater();
        m_placedItem = nullptr;
    }
    WhiteboardTool::reset();
}
