/*
 * Tracks the extent of a pen stroke and fits the model to it. addPoint widens the extent and may
 * enlarge the model while drawing; applyFrame later sets the exact frame. Whenever the model's
 * position moves, the stroke is translated the opposite way, so it stays in place on the board.
 */
#include "whiteboard/penframecreator.h"

#include "whiteboard/penmodel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kGrowStep = 500.0;
// Opposite extremes let the first point replace both, and applyFrame recognises an unset frame by
// minimum lying above maximum.
const QPointF kMinimumUnset(std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
const QPointF kMaximumUnset(-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max());
} // namespace

PenFrameCreator::PenFrameCreator(PenModel* model)
    : QObject(model)
    , m_model(model)
    , m_minimum(kMinimumUnset)
    , m_maximum(kMaximumUnset)
{
}

void PenFrameCreator::addPoint(const QPointF& point, bool mayGrow, bool* grew)
{
    if (grew)
        *grew = false;
    if (mayGrow) {
        const double x0 = std::trunc(m_model->position().x());
        const double y0 = std::trunc(m_model->position().y());
        const double x1 = std::trunc(x0 + m_model->size().width());
        const double y1 = std::trunc(y0 + m_model->size().height());
        const QSizeF size = m_model->size();
        if (x0 > point.x() || y0 > point.y()) {
            // With position (100,100), size 300 by 200 and a point at (50,150), the frame becomes
            // (-400,-400) with 800 by 700: the right and bottom edges stay put.
            m_model->setSize(QSizeF(size.width() + kGrowStep, size.height() + kGrowStep));
            m_model->setPosition(QPointF(x0 - kGrowStep, y0 - kGrowStep));
            m_model->translate(kGrowStep, kGrowStep);
            if (grew)
                *grew = true;
        } else if (point.x() > x1 || point.y() > y1) {
            m_model->setSize(QSizeF(size.width() + kGrowStep, size.height() + kGrowStep));
            if (grew)
                *grew = true;
        }
    }
    // At scale 1 the margin is 27, so a single point at (100,100) gives a frame from (73,73) to
    // (127,127).
    const double m = m_model->scale() * 18 * 1.5;
    m_minimum = QPointF(std::min(m_minimum.x(), point.x() - m), std::min(m_minimum.y(), point.y() - m));
    m_maximum = QPointF(std::max(m_maximum.x(), point.x() + m), std::max(m_maximum.y(), point.y() + m));
}

void PenFrameCreator::applyFrame()
{
    // Before any point the frame spans minus infinity; leave the model alone.
    if (m_minimum.x() > m_maximum.x() || m_minimum.y() > m_maximum.y())
        return;
    const QPointF old = m_model->position();
    m_model->setPosition(m_minimum);
    m_model->setSize(QSizeF(m_maximum.x() - m_minimum.x(), m_maximum.y() - m_minimum.y()));
    m_model->translate(old.x() - m_minimum.x(), old.y() - m_minimum.y());
}

void PenFrameCreator::reset()
{
    m_minimum = kMinimumUnset;
    m_maximum = kMaximumUnset;
}
