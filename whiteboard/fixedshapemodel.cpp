/*
 * Turns raw input points into the geometry of a two-point shape, and saves, loads and scales that
 * geometry. Input goes through addPoint to the frame creator, which holds on to the first point as
 * anchor and on each call writes position, size, start and end back through the model's setters.
 * Loading writes the two points straight to the fields without their change signals;
 * emitAllChanged is what announces them.
 */
#include "whiteboard/fixedshapemodel.h"

#include "whiteboard/shapejson.h"

#include <QtMath>

#include <algorithm>

namespace {
constexpr double kMaxWidth = 2560;
constexpr double kMaxHeight = 1440;
constexpr double kMargin = 36;

// Keeps value within limit of anchor on one axis, on the side where it lies. With anchor 100 and
// limit 2560, 3000 becomes 2660 and -3000 becomes -2460.
double clampAxis(double anchor, double value, double limit)
{
    if (qAbs(anchor - value) <= limit)
        return value;
    return value > anchor ? anchor + limit : anchor - limit;
}
} // namespace

ShapeFrameCreator::ShapeFrameCreator(FixedShapeModel* model)
    : QObject(model)
    , m_model(model)
{
}

void ShapeFrameCreator::addPoint(const QPointF& point)
{
    // The anchor is taken while it still holds the unset marker; later points only move the far
    // end.
    if (m_anchor == QPointF(ShapeModel::kUnset, ShapeModel::kUnset))
        m_anchor = point;
    const double x = clampAxis(m_anchor.x(), point.x(), kMaxWidth);
    const double y = clampAxis(m_anchor.y(), point.y(), kMaxHeight);
    // The frame is the box around both points, grown by the margin. Anchor (100, 100) and point
    // (300, 50) give position (64, 14), size 272 x 122, start (36, 86) and end (236, 36).
    const QPointF position(std::min(m_anchor.x(), x) - kMargin, std::min(m_anchor.y(), y) - kMargin);
    m_model->setPosition(position);
    m_model->setSize(QSizeF(qAbs(m_anchor.x() - x) + 2 * kMargin, qAbs(m_anchor.y() - y) + 2 * kMargin));
    m_model->setStartPoint(m_anchor - position);
    m_model->setEndPoint(QPointF(x, y) - position);
}

FixedShapeModel::FixedShapeModel(QObject* parent)
    : ShapeModel(parent)
    , m_frameCreator(new ShapeFrameCreator(this))
{
}

void FixedShapeModel::addPoint(const QPointF& point)
{
    m_frameCreator->addPoint(point);
}

void FixedShapeModel::setStartPoint(const QPointF& point)
{
    if (m_startPoint == point)
        return;
    m_startPoint = point;
    Q_EMIT startPointChanged();
}

void FixedShapeModel::setEndPoint(const QPointF& point)
{
    if (m_endPoint == point)
        return;
    m_endPoint = point;
    Q_EMIT endPointChanged();
}

void FixedShapeModel::toVariantMap(QVariantMap& map) const
{
    ShapeModel::toVariantMap(map);
    map.insert(QStringLiteral("startPoint"), m_startPoint);
    map.insert(QStringLiteral("endPoint"), m_endPoint);
}

void FixedShapeModel::fromVariantMap(const QVariantMap& map, bool* ok)
{
    ShapeModel::fromVariantMap(map, ok);
    // A missing key keeps the point the model already has.
    m_startPoint = map.value(QStringLiteral("startPoint"), m_startPoint).toPointF();
    m_endPoint = map.value(QStringLiteral("endPoint"), m_endPoint).toPointF();
    if (ok)
        *ok = true;
}

void FixedShapeModel::toJson(QJsonObject& json) const
{
    ShapeModel::toJson(json);
    json.insert(QStringLiteral("startPoint"), shapejson::pointToJson(m_startPoint));
    json.insert(QStringLiteral("endPoint"), shapejson::pointToJson(m_endPoint));
}

void FixedShapeModel::fromJson(const QJsonObject& json)
{
    ShapeModel::fromJson(json);
    m_startPoint = shapejson::readPoint(json.value(QStringLiteral("startPoint")));
    m_endPoint = shapejson::readPoint(json.value(QStringLiteral("endPoint")));
}

void FixedShapeModel::emitAllChanged()
{
    ShapeModel::emitAllChanged();
    Q_EMIT startPointChanged();
    Q_EMIT endPointChanged();
}

void FixedShapeModel::applyScale(const double& scale, bool keepPosition)
{
    ShapeModel::applyScale(scale, keepPosition);
    // The points are relative to the position, so they scale without an offset, and the margin
    // inside them scales too: 36 becomes 72 at scale 2.
    setStartPoint(m_startPoint * scale);
    setEndPoint(m_endPoint * scale);
}

LineModel::LineModel(QObject* parent)
    : FixedShapeModel(parent)
{
    setType(QuivraTypes::Line);
}

ArrowModel::ArrowModel(QObject* parent)
    : FixedShapeModel(parent)
{
    setType(QuivraTypes::Arrow);
}

EllipseModel::EllipseModel(QObject* parent)
    : FixedShapeModel(parent)
{
    setType(QuivraTypes::Ellipse);
}

RectangleModel::RectangleModel(QObject* parent)
    : FixedShapeModel(parent)
{
    setType(QuivraTypes::Rectangle);
}
