/*
 * Takes a pen stroke from its first point to the finished shape. Points go to the model directly,
 * or through a lent pool worker, in which case a drawing surface can show them meanwhile.
 * finishShape either fits the frame at once or leaves that to a last worker task, which reports
 * back to the item's thread. Destructor and worker task agree through a shared link, whose lock
 * and alive flag decide who returns the worker.
 */
#include "whiteboard/penitem.h"

#include "whiteboard/noisereductionsmooth.h"
#include "whiteboard/workerpool.h"

#include <cmath>
#include <future>
#include <limits>

namespace {

// The last point before any input: the smallest normal float.
constexpr double kNoPoint = std::numeric_limits<float>::min();

} // namespace

PenShapeItem::PenShapeItem(QQuickItem* parent, PenModel* model)
    : Shape<PenModel>(parent, model)
{
    setAreaSelectable(false);
}

PenShapeItem::~PenShapeItem()
{
    PoolWorker* worker = nullptr;
    {
        // The finishing task takes the worker under the same lock. Either it has already finished
        // with the item and the worker is null here, or it will find alive false and leave the
        // item alone.
        std::lock_guard<std::mutex> lock(m_link->lock);
        m_link->alive = false;
        worker = m_worker.exchange(nullptr);
    }
    // Queued work is dropped; a task already running is waited for, since
    // it uses the model this item is about to release.
    if (worker) {
        worker->clear();
        std::promise<void> done;
        worker->post([&done] { done.set_value(); });
        done.get_future().wait();
        WhiteboardWorkerPool::instance().giveBack(worker);
    }
}

void PenShapeItem::createModel()
{
    adoptModel(new PenModel());
}

bool PenShapeItem::isValid() const
{
    return !m_pointsRequired || (shapeModel() && !shapeModel()->points().isEmpty());
}

// A selected stroke is hit anywhere in its rectangle. Otherwise a square around the point is
// tested against the path's elements, curve control points included; a tolerance of -1 stands for
// the line width.
bool PenShapeItem::isInHitArea(const QPointF& point, int tolerance)
{
    if (currentState() == QuivraTypes::Selected)
        return boundingRect().contains(point);
    if (!shapeModel())
        return false;
    const int t = tolerance == -1 ? lineWidth() : tolerance;
    const double half = 2 * t + std::trunc(kHitMargin - t);
    const QRectF square(point.x() - half, point.y() - half, 2 * half, 2 * half);
    const QPainterPath path = shapeModel()->finalPath();
    const double w = square.width();
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPointF current = path.elementAt(i);
        if (i > 0) {
            const QPointF previous = path.elementAt(i - 1);
            const double length = std::hypot(current.x() - previous.x(), current.y() - previous.y());
            // Elements further apart than the square is wide could straddle it, so the line
            // between them is sampled. A length of 100 with a width of 20 gives steps of 0.2, one
            // sample every 20 units.
            if (length > w) {
                for (double s = 0; s <= 1.0; s += w / length)
                    if (square.contains(previous + (current - previous) * s))
                        return true;
            }
        }
        if (square.contains(current))
            return true;
    }
    return false;
}

void PenShapeItem::clearStroke()
{
    if (shapeModel())
        shapeModel()->resetStroke();
}

void PenShapeItem::setWorker(PoolWorker* worker)
{
    m_worker.store(worker);
}

// finishOnWorker calls this by name through invokeMethod, so the string there has to match.
void PenShapeItem::emitShapeEnded()
{
    Q_EMIT shapeEnded();
    update();
}

void PenShapeItem::updateModel(const QPointF& point)
{
    PenModel* model = shapeModel();
    if (!model)
        return;
    if (PoolWorker* worker = m_worker.load())
        worker->post([model, point] { model->addPoint(point); });
    else
        model->addPoint(point);
}

// Returns true if the worker will end the shape; the caller must then neither fit the frame nor
// emit shapeEnded itself.
bool PenShapeItem::finishOnWorker()
{
    PoolWorker* worker = m_worker.load();
    if (!worker)
        return false;
    PenModel* model = shapeModel();
    // The worker goes back to the pool once this last task has run, so no
    // one else can be lent it while it still holds work of this item.
    worker->post([this, model, link = m_link] {
        PoolWorker* own = nullptr;
        {
            std::lock_guard<std::mutex> lock(link->lock);
            if (!link->alive)
                return;
            if (model)
                model->updateFrame();
            own = m_worker.exchange(nullptr);
            // Queued while the lock still keeps the item alive; Qt drops the call if the item is
            // destroyed before it is delivered.
            QMetaObject::invokeMethod(this, "emitShapeEnded", Qt::QueuedConnection);
        }
        if (own)
            WhiteboardWorkerPool::instance().giveBack(own);
    });
    return true;
}

PenItem::PenItem(QQuickItem* parent, PenModel* model)
    : PenShapeItem(parent, model)
    , m_lastPoint(kNoPoint, kNoPoint)
{
    // Makes isValid true even before the first point.
    m_pointsRequired = false;
}

void PenItem::addPoint(const QPointF& point)
{
    // The unset marker lies almost at zero, so without the first test a stroke starting at the
    // origin could be taken for a repeat.
    if (m_lastPoint.x() != kNoPoint && fuzzyEqual(point, m_lastPoint))
        return;
    m_lastPoint = point;
    // The surface shows the stroke while the model collects the same points, so this item needs no
    // repaint yet.
    if (m_drawingSurface) {
        m_drawingSurface->addPoint(point);
        updateModel(point);
        return;
    }
    if (shapeModel())
        shapeModel()->addPoint(point);
    update();
}

void PenItem::finishShape()
{
    if (shapeModel() && shapeModel()->closeShortStroke())
        update();
    if (finishOnWorker())
        return;
    if (shapeModel())
        shapeModel()->updateFrame();
    Q_EMIT shapeEnded();
}

void PenItem::setDrawingSurface(IShape* surface)
{
    m_drawingSurface = surface;
}

// Hands the surface over and forgets it; later points then go straight to the model.
IShape* PenItem::takeDrawingSurface()
{
    IShape* surface = m_drawingSurface;
    m_drawingSurface = nullptr;
    return surface;
}

QSGNode* PenItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data)
{
    // Returning the old node leaves what is on screen as it is when there is nothing to paint
    // with.
    if (!shapeModel() || !shapeModel()->smoothing())
        return oldNode;
    return shapeModel()->smoothing()->updatePaintNode(this, oldNode, data);
}
