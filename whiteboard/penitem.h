#pragma once

#include "whiteboard/ishape.h"
#include "whiteboard/penmodel.h"

#include <atomic>
#include <memory>
#include <mutex>

class PoolWorker;

// A free-hand stroke: stroke-distance hit test and the hand-off of input to
// a pool worker when one is lent to the item.
class PenShapeItem : public Shape<PenModel>
{
    Q_OBJECT
public:
    static constexpr double kHitMargin = 10.0;

    explicit PenShapeItem(QQuickItem* parent = nullptr, PenModel* model = nullptr);
    ~PenShapeItem() override;

    void createModel() override;
    bool isValid() const override;
    using IShape::isInHitArea;
    bool isInHitArea(const QPointF& point, int tolerance) override;
    void clearStroke() override;

    // A worker lent by the pool: point input and the frame update run on it,
    // and the item gives it back when the stroke is finished or destroyed.
    void setWorker(PoolWorker* worker);
    PoolWorker* worker() const { return m_worker.load(); }

    Q_INVOKABLE void emitShapeEnded();

protected:
    // Runs the model update on the worker, or here without one.
    void updateModel(const QPointF& point);
    // Queues the stroke's end on the worker; false without one.
    bool finishOnWorker();

    bool m_pointsRequired = true;

private:
    // Shared with the stroke's last worker task: the task reaches the item
    // only under the lock and while the item lives.
    struct WorkerLink
    {
        std::mutex lock;
        bool alive = true;
    };

    std::atomic<PoolWorker*> m_worker{nullptr};
    std::shared_ptr<WorkerLink> m_link = std::make_shared<WorkerLink>();
};

// Draws the stroke through the model's smoothing and forwards input to a
// drawing surface while one is attached.
class PenItem : public PenShapeItem
{
    Q_OBJECT
public:
    explicit PenItem(QQuickItem* parent = nullptr, PenModel* model = nullptr);

    void addPoint(const QPointF& point) override;
    void finishShape() override;
    void setDrawingSurface(IShape* surface) override;
    IShape* takeDrawingSurface() override;

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    IShape* m_drawingSurface = nullptr;
    QPointF m_lastPoint;
};
