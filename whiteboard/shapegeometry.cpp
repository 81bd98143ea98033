/*
 * Turns rectangles about their centres and tests them for overlap as polygons, and shifts
 * positions for scaling about the centre. rotatedRectsIntersect builds on rotatedRectPolygon,
 * which calls rotateCorner for each corner. The functions keep no state.
 */
#include "whiteboard/shapegeometry.h"

#include <cmath>

bool rotatedRectsIntersect(const QRectF& a, const double& angleA, const QRectF& b, const double& angleB)
{
    // Two unrotated rectangles need no polygons; this shortcut gives the plain rectangle test.
    if (angleA == 0.0 && angleB == 0.0)
        return a.intersects(b);
    return !rotatedRectPolygon(a, angleA).intersected(rotatedRectPolygon(b, angleB)).isEmpty();
}

QPolygonF rotatedRectPolygon(const QRectF& rect, const double& angle)
{
    QPolygonF polygon;
    // The corners go round the outline in order; swapping two neighbours would make the sides
    // cross.
    polygon << rotateCorner(rect.topLeft(), rect, angle) << rotateCorner(rect.topRight(), rect, angle)
            << rotateCorner(rect.bottomRight(), rect, angle) << rotateCorner(rect.bottomLeft(), rect, angle);
    return polygon;
}

QPointF rotateCorner(const QPointF& corner, const QRectF& rect, const double& angle)
{
    const double x = corner.x();
    const double y = corner.y();
    const double w = rect.width();
    const double h = rect.height();
    QPointF centre(0, 0);
    // The centre is worked out from whichever corner was given. For a 4 by 2 rectangle at (0, 0),
    // the top-left corner gives centre (2, 1), and turning it by 90 degrees yields (3, -1).
    if (corner == rect.topLeft())
        centre = QPointF(x + w / 2, y + h / 2);
    else if (corner == rect.topRight())
        centre = QPointF(x - w / 2, y + h / 2);
    else if (corner == rect.bottomLeft())
        centre = QPointF(x + w / 2, y - h / 2);
    else if (corner == rect.bottomRight())
        centre = QPointF(x - w / 2, y - h / 2);
    const double t = angle * 0.017453292519943295;
    const double c = std::cos(t);
    const double s = std::sin(t);
    return QPointF((x - centre.x()) * c - (y - centre.y()) * s + centre.x(),
                   (x - centre.x()) * s + (y - centre.y()) * c + centre.y());
}

QPointF scalePositionAboutCentre(const QPointF& pos, const QSizeF& size, const double& s)
{
    const double w = size.width();
    const double h = size.height();
    // Half of the growth goes to each side: position (10, 10), size 100 by 50 and s = 2 give (-40,
    // -15).
    return QPointF(pos.x() - (s * w - w) / 2, pos.y() - (s * h - h) / 2);
}

QPointF unscalePositionAboutCentre(const QPointF& pos, const QSizeF& size, const double& s)
{
    const double w = size.width();
    const double h = size.height();
    // Undoes scalePositionAboutCentre if given the same unscaled size and factor: (-40, -15)
    // returns to (10, 10).
    return QPointF(pos.x() + (s * w - w) / 2, pos.y() + (s * h - h) / 2);
}
