#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

// Rotated-rectangle helpers shared by the canvas, the tools and the items.
// Angles are in degrees.

bool rotatedRectsIntersect(const QRectF& a, const double& angleA, const QRectF& b, const double& angleB);
// Top-left, top-right, bottom-right, bottom-left; not closed.
QPolygonF rotatedRectPolygon(const QRectF& rect, const double& angle);
// Rotates a corner of rect about the rectangle's centre; any other point turns about (0, 0).
QPointF rotateCorner(const QPointF& corner, const QRectF& rect, const double& angle);
// Top-left corner after scaling a shape of the given size by s about its centre.
QPointF scalePositionAboutCentre(const QPointF& pos, const QSizeF& size, const double& s);
QPointF unscalePositionAboutCentre(const QPointF& pos, const QSizeF& size, const double& s);
