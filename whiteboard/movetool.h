#pragma once

#include "whiteboard/whiteboardtool.h"

#include <QList>
#include <QRectF>

#include "whiteboard/groupedshape.h"

// Selects shapes with a rubber band and groups them: one shape found becomes
// the single selection, several become members of a selection group that is
// moved, restyled and deleted as one. The gesture's action stays open while a
// selection lives.
class MoveTool : public WhiteboardTool
{
    Q_OBJECT
public:
    static constexpr quint8 kNoTouch = 255;

    explicit MoveTool(WhiteboardCanvas* canvas);
    ~MoveTool() override;

    void pressEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void releaseEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void moveEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void reset() override;

    bool selectionInProgress() const;
    void shapeClicked(IShape* shape);
    void shapeReleased(IShape* shape);
    void addToSelection(IShape* shape);
    void removeFromSelection(IShape* shape);
    // The union of the items' rotated frames, in list order.
    static QRectF selectionBounds(const QList<IShape*>& items);

    GroupedShape* selection() const { return m_selection; }
    IShape* singleSelection() const { return m_singleSelection; }

Q_SIGNALS:
    void selectionChanged(GroupedShape* selection);

public Q_SLOTS:
    void onLineColorChanged();
    void onBrushColorChanged();
    void onLineWidthChanged();
    void onRemoveSelection();

private:
    void clearSelection();
    // The rubber band's rectangle with its size cut to whole numbers.
    QRectF bandRect() const;
    // Moves and sizes the group to bounds, keeping members where their models are.
    void fitGroup(const QRectF& bounds);
    void releaseOnce();
    // The selection group, or else the single selection, takes the canvas's value.
    template <typename T>
    void restyle(void (IShape::*setter)(const T&), const T& value);

    quint8 m_selectingTouchId = kNoTouch;
    QPointer<GroupedShape> m_selection; // child item of the canvas
    QPointer<IShape> m_singleSelection; // not owned
    QList<QMetaObject::Connection> m_connections;
};
