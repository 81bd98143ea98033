/*
 * Selects shapes on the canvas by dragging out a band and keeps the result. A press creates a
 * GroupedShape that serves as the band, moves stretch it, and the release fills it with the shapes
 * found, or drops it in favour of m_singleSelection when there is just one. m_selectingTouchId
 * marks the touch in progress and blocks other presses, clearSelection and reset until it returns
 * to kNoTouch. Style changes and removal requests from the canvas go to whichever selection
 * exists.
 */
#include "whiteboard/movetool.h"

#include "whiteboard/groupedshape.h"
#include "whiteboard/shapegeometry.h"
#include "whiteboard/shapemodel.h"
#include "whiteboard/whiteboardcanvas.h"
#include "whiteboard/whiteboardlog.h"

MoveTool::MoveTool(WhiteboardCanvas* canvas)
    : WhiteboardTool(canvas)
{
    m_connections = {
        connect(canvas, &WhiteboardCanvas::lineWidthChanged, this, &MoveTool::onLineWidthChanged),
        connect(canvas, &WhiteboardCanvas::lineColorChanged, this, &MoveTool::onLineColorChanged),
        connect(canvas, &WhiteboardCanvas::brushColorChanged, this, &MoveTool::onBrushColorChanged),
        connect(canvas, &WhiteboardCanvas::removeSelection, this, &MoveTool::onRemoveSelection),
        connect(this, &MoveTool::selectionChanged, canvas, &WhiteboardCanvas::onSelectionChanged),
    };
}

MoveTool::~MoveTool()
{
    for (const QMetaObject::Connection& connection : qAsConst(m_connections))
        disconnect(connection);
    if (m_selection) {
        for (IShape* member : m_selection->members())
            m_selection->removeMember(member, true);
        // The group stays a child item of the canvas.
        m_selection->setCurrentState(QuivraTypes::Drawed);
        m_selection = nullptr;
    }
    Q_EMIT selectionChanged(nullptr);
}

bool MoveTool::selectionInProgress() const
{
    return m_selection && m_selectingTouchId != kNoTouch;
}

// The qualified call skips MoveTool::releaseEvent, which would compare touch ids and run the band
// search.
void MoveTool::releaseOnce()
{
    WhiteboardTool::releaseEvent(QPointF(), 0, 0);
}

// Expects a live m_selection. Width and height are cut to whole numbers: 120.7 by 80.2 becomes 120
// by 80.
QRectF MoveTool::bandRect() const
{
    return QRectF(m_selection->position(), QSizeF(int(m_selection->width()), int(m_selection->height())));
}

// Null entries are skipped and an empty list gives a null rectangle. Unrotated frames (0, 0, 10,
// 10) and (20, 5, 10, 10) unite to (0, 0, 30, 15).
QRectF MoveTool::selectionBounds(const QList<IShape*>& items)
{
    QRectF bounds;
    bool first = true;
    for (IShape* item : items) {
        if (!item)
            continue;
        const QRectF rect = rotatedRectPolygon(item->frameRect(), item->rotation()).boundingRect();
        bounds = first ? rect : bounds.united(rect);
        first = false;
    }
    return bounds;
}

void MoveTool::pressEvent(const QPointF& point, quint8 touchId, qint64 timestamp)
{
    if (m_selectingTouchId != kNoTouch)
        return;
    if (m_selection && m_selection->currentState() == QuivraTypes::Selected)
        return;
    m_canvas->setSelecting(true);
    // The base press goes out only when nothing was selected before, so this test must precede
    // clearSelection, which nulls both pointers.
    if (!m_selection && !m_singleSelection)
        WhiteboardTool::pressEvent(point, touchId, timestamp);
    clearSelection();
    auto* group = new GroupedShape(m_canvas);
    group->createModel();
    group->addPoint(point);
    m_selection = group;
    m_selectingTouchId = touchId;
}

void MoveTool::moveEvent(const QPointF& point, quint8 touchId, qint64)
{
    if (touchId != m_selectingTouchId || !m_selection)
        return;
    m_selection->addPoint(point);
    m_canvas->markShapesInArea(bandRect());
}

void MoveTool::releaseEvent(const QPointF& point, quint8 touchId, qint64 timestamp)
{
    if (touchId != m_selectingTouchId)
        return;
    if (m_selection) {
        m_selection->addPoint(point);
        m_selection->setCurrentState(QuivraTypes::Drawed);
        const QList<IShape*> found = m_canvas->shapesInArea(bandRect());
        if (found.size() == 1) {
            m_singleSelection = found.first();
        } else if (found.size() > 1) {
            const QRectF bounds = selectionBounds(found);
            // The group takes its final frame before members are added, since a member's relative
            // position, as joinGroup computes it, depends on where the group lies.
            m_selection->setShapeX(bounds.x());
            m_selection->setShapeY(bounds.y());
            m_selection->setShapeWidth(bounds.width());
            m_selection->setShapeHeight(bounds.height());
            for (IShape* shape : found)
                m_selection->addMember(shape);
        }
        // With no shape or only one found, the band has no members and is dropped.
        if (m_selection->isEmpty()) {
            WB_INFO << "DELETING CURRENT SELECTION";
            m_selection->deleteLater();
            m_selection = nullptr;
        }
    }
    // Cleared before the signal, so that a listener calling clearSelection is not turned away by
    // the touch check.
    m_selectingTouchId = kNoTouch;
    Q_EMIT selectionChanged(m_selection);
    m_canvas->setSelecting(false);
    if (!m_selection && !m_singleSelection)
        WhiteboardTool::releaseEvent(point, touchId, timestamp);
}

void MoveTool::clearSelection()
{
    if (m_selectingTouchId != kNoTouch)
        return;
    if (m_selection) {
        for (IShape* member : m_selection->members())
            m_selection->removeMember(member, true);
        delete m_selection.data();
        m_selection = nullptr;
    }
    if (m_singleSelection) {
        m_singleSelection->setCurrentState(QuivraTypes::Drawed);
        m_singleSelection = nullptr;
    }
    m_selectingTouchId = kNoTouch;
    Q_EMIT selectionChanged(nullptr);
}

void MoveTool::reset()
{
    if (m_selectingTouchId != kNoTouch)
        return;
    if (m_selection && m_selection->currentState() == QuivraTypes::Selected)
        return;
    clearSelection();
    WhiteboardTool::reset();
}

// Holding the single selection borrows touch id 0, which keeps clearSelection and reset off until
// shapeReleased frees it.
void MoveTool::shapeClicked(IShape* shape)
{
    if (shape && shape == m_singleSelection && m_selectingTouchId == kNoTouch)
        m_selectingTouchId = 0;
}

void MoveTool::shapeReleased(IShape* shape)
{
    if (shape && shape == m_singleSelection && m_selectingTouchId == 0) {
        m_selectingTouchId = kNoTouch;
        releaseOnce();
    }
}

// Member positions are relative to the group, so moving its corner would drag the members along.
// moveTo recomputes them from the canvas positions in the models: when an unscaled, unrotated
// group moves from (100, 100) to (80, 90), a member at (120, 130) goes from offset (20, 30) to
// (40, 40).
void MoveTool::fitGroup(const QRectF& bounds)
{
    const QPointF oldTopLeft = m_selection->position();
    m_selection->setPosition(bounds.topLeft());
    m_selection->setSize(bounds.size());
    if (oldTopLeft == bounds.topLeft())
        return;
    for (IShape* member : m_selection->members())
        if (member && member->model())
            member->moveTo(member->model()->position());
}

void MoveTool::addToSelection(IShape* shape)
{
    if (!m_selection || !shape)
        return;
    // The group's own frame is part of the union, so the new frame covers the old one as well as
    // the added shape.
    fitGroup(selectionBounds({shape, m_selection.data()}));
    m_selection->addMember(shape);
}

// Removal comes before the fit so that the frame is drawn around the remaining members. When none
// remain, the group is kept at zero size and the base release is sent.
void MoveTool::removeFromSelection(IShape* shape)
{
    if (!m_selection || !m_selection->removeMember(shape, false))
        return;
    if (m_selection->isEmpty()) {
        m_selection->setSize(QSizeF(0, 0));
        releaseOnce();
        return;
    }
    fitGroup(selectionBounds(m_selection->members()));
}

// The group takes precedence over a single shape. A call through a pointer to a virtual member
// still reaches the override.
template <typename T>
void MoveTool::restyle(void (IShape::*setter)(const T&), const T& value)
{
    if (m_selection)
        (m_selection.data()->*setter)(value);
    else if (m_singleSelection)
        (m_singleSelection.data()->*setter)(value);
}

void MoveTool::onLineColorChanged()
{
    restyle(&IShape::setLineColor, m_canvas->lineColor());
}

void MoveTool::onBrushColorChanged()
{
    restyle(&IShape::setBrushColor, m_canvas->brushColor());
}

void MoveTool::onLineWidthChanged()
{
    restyle(&IShape::setLineWidth, m_canvas->lineWidth());
}

void MoveTool::onRemoveSelection()
{
    if (m_selection && m_selection->isDrawn()) {
        const QList<IShape*> members = m_selection->members();
        for (IShape* member : members)
            member->setVisible(false);
        m_canvas->deleteItems(members, true);
        m_selection->deleteLater();
        m_selection = nullptr;
        m_selectingTouchId = kNoTouch;
        Q_EMIT selectionChanged(nullptr);
        releaseOnce();
    } else if (m_singleSelection) {
        IShape* single = m_singleSelection;
        m_canvas->deleteItem(single, true);
        single->deleteLater();
        m_singleSelection = nullptr;
        m_selectingTouchId = kNoTouch;
        Q_EMIT selectionChanged(m_selection);
        releaseOnce();
    }
}
