#pragma once

#include <QObject>
#include <QPointF>

class PenModel;

// Keeps the bounding frame of a pen stroke while points arrive and moves the
// model's position, size and stroke to it. A child of its pen model.
class PenFrameCreator : public QObject
{
    Q_OBJECT
public:
    explicit PenFrameCreator(PenModel* model);

    // mayGrow lets the model's frame grow in steps of 500 to take the point.
    void addPoint(const QPointF& point, bool mayGrow, bool* grew = nullptr);
    // Position := minimum, size := maximum - minimum, the stroke moved to match.
    // Does nothing before the first point.
    void applyFrame();
    void reset();

    QPointF minimum() const { return m_minimum; }
    QPointF maximum() const { return m_maximum; }

private:
    PenModel* m_model;
    QPointF m_minimum;
    QPointF m_maximum;
};
