/*
 * Keeps a raster layer of finished shapes current by redrawing just the area that changed. Adding,
 * removing or resizing queues rectangles and asks Qt for a repaint; paint() joins them into one
 * area, draws the shapes that touch it in list order and then empties the queue. That order
 * decides what an eraser removes: shapes before it lose pixels, shapes after it do not. addShape
 * completes a stroke's outline up front because painting only takes a copy of it.
 */
#include "whiteboard/pixelerasableimage.h"

#include "whiteboard/fixedshapeitem.h"
#include "whiteboard/fixedshapemodel.h"
#include "whiteboard/ishape.h"
#include "whiteboard/penmodel.h"
#include "whiteboard/whiteboardlog.h"

#include <QPainter>

#include <algorithm>

namespace {

qint64 creationDate(const IShape* item)
{
    // An item without a model counts as date 0 and so sorts before items with a positive date.
    return item->model() ? item->model()->creationDate() : 0;
}

bool isStroke(int type)
{
    return type == QuivraTypes::Pen || type == QuivraTypes::Highlight || type == QuivraTypes::Eraser;
}

// The pieces of a stroke that reach into clip, each run of them a subpath of
// its own. Cutting the path as a filled area would lose straight strokes,
// which enclose no area, and would add the clip's edges to the stroke.
QPainterPath piecesNear(const QPainterPath& path, const QRectF& clip)
{
    // current follows the path through skipped pieces as well, so a new run starts at the true
    // beginning of its first piece. For points at x = 0, 10, 50, 60 on one line and a clip from x
    // = 40 to 70, the piece 0-10 is dropped and the result is a move to 10 and lines to 50 and 60.
    QPainterPath out;
    QPointF current;
    bool inRun = false;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            current = e;
            inRun = false;
            continue;
        }
        if (e.isLineTo()) {
            const QPointF end = e;
            // A horizontal or vertical line has a rectangle without height or width, and
            // QRectF::intersects is false for those. Half a unit on each side gives it an area.
            if (QRectF(current, end).normalized().adjusted(-0.5, -0.5, 0.5, 0.5).intersects(clip)) {
                if (!inRun)
                    out.moveTo(current);
                out.lineTo(end);
                inRun = true;
            } else {
                inRun = false;
            }
            current = end;
            continue;
        }
        if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPointF c1 = e;
            const QPointF c2 = path.elementAt(i + 1);
            const QPointF end = path.elementAt(i + 2);
            // A cubic curve stays within the hull of its four points. The test may therefore keep
            // a curve that just misses the clip, but it does not lose one that crosses it.
            const QRectF bounds = QPolygonF({current, c1, c2, end}).boundingRect().adjusted(-0.5, -0.5, 0.5, 0.5);
            if (bounds.intersects(clip)) {
                if (!inRun)
                    out.moveTo(current);
                out.cubicTo(c1, c2, end);
                inRun = true;
            } else {
                inRun = false;
            }
            current = end;
            // A cubic takes three elements; the two already read are skipped.
            i += 2;
        }
    }
    return out;
}

} // namespace

PixelErasableImage::PixelErasableImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents);
    setRenderTarget(Image);
}

QRect PixelErasableImage::shapeRect(const IShape* item)
{
    // The bounds are rounded, but the position is cut to whole numbers: bounds (0,0) 50x20 at x
    // 10.7, y 5.2 give (10,5) 50x20. Queueing and the overlap test in paint() both use this, so
    // they agree on where a shape lies.
    return item->boundingRect().toRect().translated(int(item->x()), int(item->y()));
}

void PixelErasableImage::queue(const QRect& rect)
{
    if (m_pendingRects.size() >= kMaxPendingRects) {
        if (!m_pendingLimitLogged) {
            WB_INFO << "more than" << kMaxPendingRects << "areas queued; merging them";
            m_pendingLimitLogged = true;
        }
        // With 1024 rectangles waiting, the next one is united with all of them and a single entry
        // remains. The area may grow, but no change is lost. The flag is never reset, so the
        // message appears once per layer.
        QRect all = rect;
        for (const QRect& r : qAsConst(m_pendingRects))
            all = all.united(r);
        m_pendingRects.clear();
        m_pendingRects.append(all);
    } else {
        m_pendingRects.append(rect);
    }
    update(rect);
}

void PixelErasableImage::addShape(IShape* item)
{
    if (!item)
        return;
    // Brings a stroke's outline up to date here, on the GUI thread, so the
    // repaint only reads it.
    if (isStroke(item->type()))
        if (auto* pen = qobject_cast<PenModel*>(item->model()))
            pen->finalPath();
    const qint64 date = creationDate(item);
    // upper_bound finds the first shape with a later date. With dates 10, 20, 20, 30, a new shape
    // dated 20 goes in just before 30, so it is painted over its equals.
    const auto at = std::upper_bound(m_shapes.begin(), m_shapes.end(), date,
                                     [](qint64 d, const IShape* other) { return d < creationDate(other); });
    m_shapes.insert(at, item);
    queue(shapeRect(item));
}

void PixelErasableImage::removeShape(IShape* item)
{
    if (!item)
        return;
    m_shapes.removeAll(item);
    // The rectangle is read from the item itself, so the item must still be alive and at the place
    // where it was painted.
    queue(shapeRect(item));
}

void PixelErasableImage::repaintAll()
{
    for (IShape* item : qAsConst(m_shapes))
        queue(shapeRect(item));
}

void PixelErasableImage::setLayerWidth(double width)
{
    setWidth(width);
    repaintAll();
}

void PixelErasableImage::setLayerHeight(double height)
{
    setHeight(height);
    repaintAll();
}

void PixelErasableImage::addImage(QUrl imagePath)
{
    if (imagePath.isEmpty())
        return;
    const QImage image(imagePath.isLocalFile() ? imagePath.toLocalFile() : imagePath.path(QUrl::FullyDecoded));
    if (!image.isNull())
        m_images.append(image);
    update(QRect());
}

void PixelErasableImage::createPaths(int) {}

void PixelErasableImage::paint(QPainter* painter)
{
    // Returning here leaves the queue untouched; its rectangles join the area of the next paint
    // that has shapes.
    if (m_shapes.isEmpty() || m_pendingRects.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);

    int left = m_pendingRects.first().left();
    int top = m_pendingRects.first().top();
    int right = m_pendingRects.first().right();
    int bottom = m_pendingRects.first().bottom();
    for (const QRect& r : qAsConst(m_pendingRects)) {
        left = std::min(left, r.left());
        top = std::min(top, r.top());
        right = std::max(right, r.right());
        bottom = std::max(bottom, r.bottom());
    }
    // QRect's right and bottom are the last pixel inside, which is also what the two-point
    // constructor expects. (0,0) 10x10 and (20,5) 10x10 give right 29 and bottom 14, an area of
    // 30x15.
    const QRect area(QPoint(left, top), QPoint(right, bottom));
    const QRectF clip = QRectF(area).adjusted(-kClipMargin, -kClipMargin, kClipMargin, kClipMargin);

    for (IShape* item : qAsConst(m_shapes)) {
        if (!shapeRect(item).intersects(area))
            continue;
        // Each shape starts from the same painter state, so an eraser's composition mode and pen
        // do not carry over to the next shape.
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintShape(painter, item, clip);
        painter->restore();
    }
    m_pendingRects.resize(0);
}

void PixelErasableImage::paintShape(QPainter* painter, IShape* item, const QRectF& clip)
{
    const int type = item->type();
    const QPointF p = item->position();
    QPen pen = item->pen();
    if (isStroke(type)) {
        auto* model = qobject_cast<PenModel*>(item->model());
        if (!model)
            return;
        // The outline is relative to its item; moving it to layer coordinates puts it in the same
        // space as clip.
        const QPainterPath path = model->pathCopy().translated(item->x(), item->y());
        if (type == QuivraTypes::Eraser) {
            // Source mode replaces the pixels below. Under SourceOver a transparent pen would
            // leave them unchanged.
            painter->setCompositionMode(QPainter::CompositionMode_Source);
            pen.setColor(Qt::transparent);
        }
        painter->setPen(pen);
        const QPainterPath near = piecesNear(path, clip);
        if (!near.isEmpty())
            painter->drawPath(near);
        return;
    }
    auto* model = qobject_cast<FixedShapeModel*>(item->model());
    if (!model)
        return;
    const QPointF start = model->startPoint();
    const QPointF end = model->endPoint();
    // Start and end are offsets from the position: position (100,50), start (0,0) and end (40,30)
    // give a 40x30 rectangle at (100,50).
    const QRectF rect(p.x() + start.x(), p.y() + start.y(), end.x() - start.x(), end.y() - start.y());
    switch (type) {
    case QuivraTypes::Rectangle:
        painter->setPen(pen);
        painter->setBrush(QBrush(model->brushColor(), Qt::SolidPattern));
        painter->drawRect(rect);
        break;
    case QuivraTypes::EraseSelection:
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        // Pen and brush are both transparent, so the border's width is erased along with the
        // inside.
        pen.setColor(Qt::transparent);
        painter->setPen(pen);
        painter->setBrush(QBrush(Qt::transparent, Qt::SolidPattern));
        painter->drawRect(rect);
        break;
    case QuivraTypes::Ellipse:
        painter->setPen(pen);
        painter->setBrush(QBrush(model->brushColor(), Qt::SolidPattern));
        painter->drawEllipse(rect);
        break;
    case QuivraTypes::Line:
        painter->setPen(pen);
        painter->drawLine(p + start, p + end);
        break;
    case QuivraTypes::Arrow: {
        painter->setPen(pen);
        painter->drawLine(p + start, p + end);
        QPointF p1;
        QPointF p2;
        // The head is worked out in the shape's own coordinates, so p is added to all three
        // corners afterwards.
        ArrowItem::arrowHead(start, end, item->lineWidth(), p1, p2);
        QPainterPath head;
        head.moveTo(p + p1);
        head.lineTo(p + end);
        head.lineTo(p + p2);
        head.closeSubpath();
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(head);
        break;
    }
    default:
        break;
    }
}
