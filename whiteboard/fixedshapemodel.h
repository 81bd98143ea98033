#pragma once

#include "whiteboard/shapemodel.h"

class FixedShapeModel;

// The anchor of a two-point shape: the first input point.
class ShapeFrameCreator : public QObject
{
    Q_OBJECT
public:
    explicit ShapeFrameCreator(FixedShapeModel* model);

    void addPoint(const QPointF& point);
    QPointF anchor() const { return m_anchor; }

private:
    FixedShapeModel* m_model;
    QPointF m_anchor{ShapeModel::kUnset, ShapeModel::kUnset};
};

// A shape given by two points (line, arrow, ellipse, rectangle). Start and
// end point are relative to the model's position, with a margin of 36 around
// them, and span at most 2560 x 1440.
class FixedShapeModel : public ShapeModel
{
    Q_OBJECT
public:
    explicit FixedShapeModel(QObject* parent = nullptr);

    void addPoint(const QPointF& point) override;
    void toVariantMap(QVariantMap& map) const override;
    void fromVariantMap(const QVariantMap& map, bool* ok = nullptr) override;
    void toJson(QJsonObject& json) const override;
    void fromJson(const QJsonObject& json) override;
    void emitAllChanged() override;
    void applyScale(const double& scale, bool keepPosition) override;

    QPointF startPoint() const { return m_startPoint; }
    QPointF endPoint() const { return m_endPoint; }
    void setStartPoint(const QPointF& point);
    void setEndPoint(const QPointF& point);

Q_SIGNALS:
    void startPointChanged();
    void endPointChanged();

private:
    QPointF m_startPoint{kUnset, kUnset};
    QPointF m_endPoint{kUnset, kUnset};
    ShapeFrameCreator* m_frameCreator; // child object
};

class LineModel : public FixedShapeModel
{
    Q_OBJECT
public:
    explicit LineModel(QObject* parent = nullptr);
};

class ArrowModel : public FixedShapeModel
{
    Q_OBJECT
public:
    explicit ArrowModel(QObject* parent = nullptr);
};

class EllipseModel : public FixedShapeModel
{
    Q_OBJECT
public:
    explicit EllipseModel(QObject* parent = nullptr);
};

class RectangleModel : public FixedShapeModel
{
    Q_OBJECT
public:
    explicit RectangleModel(QObject* parent = nullptr);
};
