#pragma once

#include "whiteboard/whiteboardtool.h"

// Places one text box at a time. A press while the board's text editor is
// open only closes the editor. Counts no actions of its own.
class TextTool : public WhiteboardTool
{
    Q_OBJECT
public:
    static constexpr double kDefaultWidth = 450;
    static constexpr double kDefaultHeight = 60;
    // A released box narrower and lower than this gets the default size.
    static constexpr double kSmallSide = 200;

    using WhiteboardTool::WhiteboardTool;

    void pressEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void releaseEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void moveEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void placeShape(IShape* item, const QPointF& point) override;
    void continueShape(const QPointF& point) override;
    void endShape(const QPointF& point, bool notify) override;
    void reset() override;

protected:
    static void fitSmall(IShape* item);
    // A released item goes on the board as Drawed and is announced; it closes
    // one action of the canvas, as these tools count none of their own.
    void commit(IShape* item, const QPointF& point, bool announceStart);
};
