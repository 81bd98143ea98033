#pragma once

#include "whiteboard/whiteboardtool.h"

// Draws pens, highlights, erasers and the fixed shapes: one item per touch,
// several touches at once up to the canvas's maxTouchPoints. A touch's action
// stays open until its item has ended, which a pen item on a worker reports
// later than its release.
class DrawingTool : public WhiteboardTool
{
    Q_OBJECT
public:
    using WhiteboardTool::WhiteboardTool;

    void pressEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void releaseEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void moveEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void placeShape(IShape* item, const QPointF& point) override;
    void continueShape(const QPointF& point) override;
    void endShape(const QPointF& point, bool notify) override;
    void reset() override;

    // A stroke of a pen's eraser end; the canvas calls it on its pen tool.
    void pressEventForEraser(const QPointF& point, quint8 touchId, qint64 timestamp);

private:
    // The two refusals every press shares; true when the touch may draw.
    bool mayStart(quint8 touchId, const char* function) const;
    // Records the item under the touch after feeding it the press point.
    void start(IShape* item, const QPointF& point, quint8 touchId);
    void applyCanvasStyle(IShape* item) const;
    // The end of a released item, once it has finished.
    void finishTouch(IShape* item, QPointF point, quint8 touchId);
};
