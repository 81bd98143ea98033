#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

class QSGGeometry;
class QSGGeometryNode;
class QSGNode;

// Triangle lists for the scene graph from painter paths. Always GL_TRIANGLES
// with 32-bit indices, so a long stroke never wraps its indices.
namespace strokegeometry {

// A new geometry holding the triangles of the filled path.
QSGGeometry* triangulate(const QPainterPath& filled, float lineWidth);
// The stroke of path with pen, plus the path's interior when fillInterior is set.
QSGGeometry* strokeGeometry(const QPainterPath& path, const QPen& pen, bool fillInterior = false);
// A flat-coloured node that owns its geometry and material.
QSGGeometryNode* newNode(const QColor& color);
// The frame drawn around a text or a selection group: the stroke of rect,
// in a node created once and refreshed on every call.
QSGNode* frameNode(QSGNode* oldNode, const QRectF& rect, const QColor& color, Qt::PenStyle style, int width);

} // namespace strokegeometry
