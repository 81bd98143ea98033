#pragma once

#include "whiteboard/quivratypes.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>

class IShape;
class WhiteboardCanvas;

// Turns one kind of pointer gesture into shapes on the canvas. The canvas
// hands it press, move and release with canvas coordinates and an 8-bit touch
// id; the tool counts open gestures as actions (actionStart when the first
// opens, actionEnd when the last closes) and reports shapes as they grow.
// GUI thread only; the canvas is the QObject parent.
class WhiteboardTool : public QObject
{
    Q_OBJECT
public:
    explicit WhiteboardTool(WhiteboardCanvas* canvas);
    ~WhiteboardTool() override;

public Q_SLOTS:
    virtual void pressEvent(const QPointF& point, quint8 touchId, qint64 timestamp);
    virtual void releaseEvent(const QPointF& point, quint8 touchId, qint64 timestamp);
    virtual void moveEvent(const QPointF& point, quint8 touchId, qint64 timestamp) = 0;
    virtual void placeShape(IShape* item, const QPointF& point);
    virtual void continueShape(const QPointF& point);
    // The drawing, text and note tools destroy themselves here: never call it
    // on a tool the canvas still holds.
    virtual void endShape(const QPointF& point, bool notify);
    virtual void reset();
    virtual bool hasShapesInProgress() const;

Q_SIGNALS:
    void shapeStart(IShape* shape, QPointF position);
    void shapeUpdate(QByteArray id, QuivraTypes::ShapeType type, QPointF position);
    void shapeEnd(QByteArray id, QuivraTypes::ShapeType type, QPointF position);
    void shapeReset(QByteArray id, QuivraTypes::ShapeType type);
    void actionStart();
    void actionEnd();

protected:
    // A new item of the canvas's current shape type, child of the canvas; null
    // for a type without an item.
    IShape* createItem() const;
    // Adds point to the touch's item and reports it.
    void addToTouch(const QPointF& point, quint8 touchId);
    static void warnInvalid(IShape* item);
    // Hands a finished item to the canvas; an invalid one is logged and
    // destroyed at once. True when the canvas took it.
    bool handOver(IShape* item, bool notify);

    WhiteboardCanvas* m_canvas; // owns the tool
    // The item each touch draws, in ascending id order; items are children of
    // the canvas, so they are watched rather than owned.
    QMap<int, QPointer<IShape>> m_touches;
    int m_actionCount = 0;
    QPointer<IShape> m_placedItem;
};

// The tool of shape types that draw nothing: it ignores pointer input.
class NoneTool : public WhiteboardTool
{
    Q_OBJECT
public:
    using WhiteboardTool::WhiteboardTool;

    void pressEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void releaseEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void moveEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
};
