#pragma once

#include "whiteboard/texttool.h"

// Places a note where the last of the touches on the board lifts.
class PostitTool : public TextTool
{
    Q_OBJECT
public:
    static constexpr double kSide = 300;

    using TextTool::TextTool;

    void pressEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void releaseEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void moveEvent(const QPointF& point, quint8 touchId, qint64 timestamp) override;
    void placeShape(IShape* item, const QPointF& point) override;
    void continueShape(const QPointF& point) override;
    void endShape(const QPointF& point, bool notify) override;
};
