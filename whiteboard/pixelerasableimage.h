#pragma once

#include <QImage>
#include <QList>
#include <QQuickPaintedItem>
#include <QRect>
#include <QUrl>
#include <QVector>

class IShape;

// The raster layer on which finished vector shapes are painted, so that
// eraser strokes and erase-selections, painted after the shapes below them
// in source composition with a transparent colour, remove their pixels.
// Every change queues the rectangle it touches; a repaint redraws only the
// shapes that touch the queued area.
class PixelErasableImage : public QQuickPaintedItem
{
    Q_OBJECT
public:
    // Queued rectangles beyond this collapse into their bounding rectangle.
    static constexpr int kMaxPendingRects = 1024;
    // Strokes are drawn from this far outside the repainted area, so their caps stay whole.
    static constexpr int kClipMargin = 27;

    explicit PixelErasableImage(QQuickItem* parent = nullptr);

    // Keeps the shapes in ascending creation date; a shape goes after every
    // shape of the same or an older date.
    void addShape(IShape* item);
    // Removes every entry of item.
    void removeShape(IShape* item);
    void repaintAll();
    void setLayerWidth(double width);
    void setLayerHeight(double height);

    Q_INVOKABLE void addImage(QUrl imagePath);
    Q_INVOKABLE void createPaths(int numDrawings);

    void paint(QPainter* painter) override;

    const QList<IShape*>& shapes() const { return m_shapes; }
    const QVector<QRect>& pendingRects() const { return m_pendingRects; }
    const QVector<QImage>& images() const { return m_images; }

    static QRect shapeRect(const IShape* item);

private:
    void queue(const QRect& rect);
    void paintShape(QPainter* painter, IShape* item, const QRectF& clip);

    QVector<QImage> m_images;
    QVector<QRect> m_pendingRects;
    QList<IShape*> m_shapes;
    bool m_pendingLimitLogged = false;
};
