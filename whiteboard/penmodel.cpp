/*
 * Builds a stroke outline of quadratic curves from incoming points and keeps it relative to the
 * model's position. Each input point goes to the smoothing, to the frame creator and into the
 * path; the frame itself is applied separately by updateFrame. finalPath offers the path to the
 * smoothing before returning it, while pathCopy returns the path as it stands. Loading from JSON
 * replays the points through addPoint, and loading from a variant map writes the path directly.
 */
#include "whiteboard/penmodel.h"

#include "whiteboard/noisereductionsmooth.h"
#include "whiteboard/penframecreator.h"
#include "whiteboard/shapejson.h"

#include <QJsonArray>

PenModel::PenModel(QObject* parent)
    : ShapeModel(parent)
    , m_frameCreator(new PenFrameCreator(this))
    , m_smoothing(std::make_unique<NoiseReductionSmooth>())
{
    m_path.setFillRule(Qt::WindingFill);
    m_points.reserve(kInitialPointCapacity);
    setType(QuivraTypes::Pen);
}

PenModel::~PenModel() = default;

void PenModel::addPoint(const QPointF& point)
{
    m_smoothing->addPoint(point, position());
    m_frameCreator->addPoint(point, false);
    // A full list grows by a fifth at a time: at 250 points the capacity becomes 300.
    if (m_points.size() + 1 > m_points.capacity())
        m_points.reserve(static_cast<int>(m_points.size() * 1.2f));
    const QPointF local = point - position();
    if (m_started) {
        const QPointF last = m_points.constLast() - position();
        // Each curve ends halfway to the new point and bends towards the previous one, so
        // neighbouring curves meet without a corner. For local points (0,0), (10,4), (20,4) the
        // path starts at (0,0), runs to (5,2), then curves with control point (10,4) to (15,4).
        const QPointF mid = last + (local - last) / 2;
        std::lock_guard<std::mutex> lock(m_pathLock);
        m_path.quadTo(last, mid);
    } else {
        std::lock_guard<std::mutex> lock(m_pathLock);
        m_started = true;
        m_path.moveTo(local);
    }
    m_points.append(point);
}

void PenModel::setSmoothParameters(const double& factor, const int& stretchSize, const int& backwardMatch)
{
    m_smoothing->setParameters(factor, stretchSize, backwardMatch);
}

void PenModel::reservePoints(int n)
{
    m_points.reserve(n);
}

void PenModel::updateFrame()
{
    m_frameCreator->applyFrame();
}

void PenModel::setOffset(const QPointF& offset)
{
    m_offset = offset;
}

void PenModel::translate(double dx, double dy)
{
    m_smoothing->translate(dx, dy);
    {
        std::lock_guard<std::mutex> lock(m_pathLock);
        m_path.translate(dx, dy);
    }
    // Emitted after the lock is released: the mutex is not recursive, so a directly connected slot
    // that calls pathCopy() would deadlock under it.
    Q_EMIT translated(dx, dy);
}

bool PenModel::closeShortStroke()
{
    if (m_points.size() > 2 || m_points.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(m_pathLock);
    // A single point leaves only a moveTo, which draws nothing. A tap at local (0,0) gets a line
    // to (1,1), enough for the pen's width to show.
    m_path.lineTo(m_points.constLast() - position() + QPointF(1, 1));
    return true;
}

QPainterPath& PenModel::finalPath()
{
    bool taken;
    {
        std::lock_guard<std::mutex> lock(m_pathLock);
        taken = m_smoothing->takePath(m_path, position());
    }
    if (taken) {
        // The frame update can move the position, so it is saved and put back, and the caller
        // finds the stroke where it was. This runs outside the lock so that code reached from here
        // can take it.
        const QPointF kept = position();
        updateFrame();
        setPosition(kept);
    }
    if (!m_points.isEmpty() && m_points.size() <= 2) {
        std::lock_guard<std::mutex> lock(m_pathLock);
        m_path.lineTo(m_points.constLast() - position() + QPointF(1, 1));
    }
    return m_path;
}

QPainterPath PenModel::pathCopy() const
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    return m_path;
}

void PenModel::resetStroke()
{
    // Makes the next addPoint begin with a moveTo instead of a curve from a point that is gone.
    m_started = false;
    {
        std::lock_guard<std::mutex> lock(m_pathLock);
        m_path = QPainterPath();
        // A new path starts with the odd-even rule, which would leave holes where a stroke crosses
        // itself.
        m_path.setFillRule(Qt::WindingFill);
    }
    m_points.clear();
    m_frameCreator->reset();
    m_smoothing->reset();
}

void PenModel::applyScale(const double& scale, bool keepPosition)
{
    ShapeModel::applyScale(scale, keepPosition);
    m_smoothing->scale(scale);
    const int count = [this] {
        std::lock_guard<std::mutex> lock(m_pathLock);
        return m_path.elementCount();
    }();
    // Control points are elements too and are scaled with the rest, so curves keep their shape. At
    // scale 2 the element (5,2) becomes (10,4).
    for (int i = 0; i < count; ++i) {
        std::lock_guard<std::mutex> lock(m_pathLock);
        const QPainterPath::Element e = m_path.elementAt(i);
        m_path.setElementPositionAt(i, e.x * scale, e.y * scale);
    }
    for (QPointF& p : m_points)
        p *= scale;
}

void PenModel::toVariantMap(QVariantMap& map) const
{
    ShapeModel::toVariantMap(map);
    // One copy serves both the count and the elements, so they belong to the same outline even if
    // points arrive meanwhile.
    const QPainterPath path = pathCopy();
    QVariantList list;
    list.reserve(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i)
        list.append(QPointF(path.elementAt(i)));
    map.insert(QStringLiteral("points"), list);
}

void PenModel::fromVariantMap(const QVariantMap& map, bool* ok)
{
    ShapeModel::fromVariantMap(map, ok);
    const QVariantList list = map.value(QStringLiteral("points")).toList();
    if (!list.isEmpty()) {
        {
            std::lock_guard<std::mutex> lock(m_pathLock);
            m_started = true;
            m_path.moveTo(list.first().toPointF());
        }
        for (int i = 1; i < list.size(); ++i) {
            std::lock_guard<std::mutex> lock(m_pathLock);
            m_path.lineTo(list.at(i).toPointF());
        }
    }
    if (ok)
        *ok = true;
}

void PenModel::toJson(QJsonObject& json) const
{
    ShapeModel::toJson(json);
    QJsonArray array;
    for (const QPointF& p : m_points)
        array.append(shapejson::pointToJson(p));
    json.insert(QStringLiteral("points"), array);
}

void PenModel::fromJson(const QJsonObject& json)
{
    ShapeModel::fromJson(json);
    setSize(QSizeF(1000, 1000));
    const QPointF p0 = position();
    const QJsonArray array = json.value(QStringLiteral("points")).toArray();
    if (array.isEmpty())
        return;
    reservePoints(array.size());
    for (const QJsonValue& v : array)
        addPoint(shapejson::readPoint(v));
    updateFrame();
    // Replaying the points can move the position; the shift is kept as the offset. If the stored
    // position is (100,50) and the frame moves it to (90,45), the offset is (-10,-5), the position
    // returns to (100,50) and the smoothing is shifted by the offset.
    m_offset = position() - p0;
    setPosition(p0);
    m_smoothing->translate(m_offset.x(), m_offset.y());
}
