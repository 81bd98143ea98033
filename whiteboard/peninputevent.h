#pragma once

#include <QEvent>
#include <QPointF>

// Pen input a platform input layer may post to the canvas item; the canvas
// hands it to its pen tool. Only kind 2 (a pen) is handled.
class PenInputEvent : public QEvent
{
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 1);
    static constexpr int kPenKind = 2;
    enum Phase { Press = 0, Move = 1, Release = 2 };

    PenInputEvent(int kind, QPointF globalPosition, int phase)
        : QEvent(kType)
        , kind(kind)
        , globalPosition(globalPosition)
        , phase(phase)
    {
    }

    int kind;
    QPointF globalPosition;
    int phase;
};
