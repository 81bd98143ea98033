#pragma once

#include "whiteboard/shapemodel.h"

#include <QPainterPath>
#include <QVector>

#include <memory>
#include <mutex>

class NoiseReductionSmooth;
class PenFrameCreator;

// A free-hand stroke (pen, highlighter, eraser). The stroke runs through the
// midpoints of the input points. `path` may be fed from a pool worker while
// the GUI thread and the scene graph read it, so every access to it takes
// `pathLock`.
class PenModel : public ShapeModel
{
    Q_OBJECT
public:
    static constexpr int kInitialPointCapacity = 250;

    explicit PenModel(QObject* parent = nullptr);
    ~PenModel() override;

    void addPoint(const QPointF& point) override;
    void setSmoothParameters(const double& factor, const int& stretchSize, const int& backwardMatch) override;
    void toVariantMap(QVariantMap& map) const override;
    void fromVariantMap(const QVariantMap& map, bool* ok = nullptr) override;
    void toJson(QJsonObject& json) const override;
    void fromJson(const QJsonObject& json) override;
    void applyScale(const double& scale, bool keepPosition) override;

    // Input points in canvas coordinates, in arrival order.
    const QVector<QPointF>& points() const { return m_points; }
    void reservePoints(int n);
    void updateFrame();
    QPointF offset() const { return m_offset; }
    void setOffset(const QPointF& offset);
    void translate(double dx, double dy);
    // Gives a stroke of at most two points its visible dot; returns whether it did.
    bool closeShortStroke();
    // The smoothed outline, relative to the position. The reference stays
    // valid while the model lives; read it on the thread that feeds the model.
    QPainterPath& finalPath();
    void resetStroke();
    // A copy of the outline, taken under the lock.
    QPainterPath pathCopy() const;

    NoiseReductionSmooth* smoothing() const { return m_smoothing.get(); }
    PenFrameCreator* frameCreator() const { return m_frameCreator; }

Q_SIGNALS:
    void pointsChanged(QPointF point);
    void translated(double offsetX, double offsetY);

private:
    QPainterPath m_path;
    mutable std::mutex m_pathLock;
    bool m_started = false;
    QVector<QPointF> m_points;
    PenFrameCreator* m_frameCreator; // child object
    std::unique_ptr<NoiseReductionSmooth> m_smoothing;
    QPointF m_offset{0, 0};
};
