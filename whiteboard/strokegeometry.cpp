/*
 * Builds what the scene graph draws from painter paths. A path is split into triangles that are
 * collected in a vertex array and an index array, and these are then copied into a new
 * QSGGeometry. That geometry is returned without an owner, so the caller must attach it to a node,
 * as frameNode() does.
 */
#include "whiteboard/strokegeometry.h"

#include <QPainterPathStroker>
#include <QSGFlatColorMaterial>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QtGui/private/qtriangulator_p.h>

namespace strokegeometry {

namespace {

void appendTriangles(const QPainterPath& filled, QVector<float>& vertices, QVector<quint32>& indices)
{
    if (filled.isEmpty())
        return;
    const QTriangleSet set = qTriangulate(filled, QTransform(), 1.0, true);
    // vertices holds x and y in turn, so half its length is the number of points so far. New
    // indices start at 0 and are shifted by that: after 8 floats the base is 4, and index 2 is
    // stored as 6.
    const quint32 base = quint32(vertices.size() / 2);
    vertices.reserve(vertices.size() + set.vertices.size());
    for (qreal v : set.vertices)
        vertices.append(float(v));
    const int n = set.indices.size();
    indices.reserve(indices.size() + n);
    // The set may hold 16-bit or 32-bit indices, and both are widened to 32 bits here. Reading one
    // kind as the other would connect the wrong points.
    if (set.indices.type() == QVertexIndexVector::UnsignedInt) {
        const auto* data = static_cast<const quint32*>(set.indices.data());
        for (int i = 0; i < n; ++i)
            indices.append(base + data[i]);
    } else {
        const auto* data = static_cast<const quint16*>(set.indices.data());
        for (int i = 0; i < n; ++i)
            indices.append(base + data[i]);
    }
}

QSGGeometry* toGeometry(const QVector<float>& vertices, const QVector<quint32>& indices, float lineWidth)
{
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), vertices.size() / 2, indices.size(),
                                     QSGGeometry::UnsignedIntType);
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    geometry->setLineWidth(lineWidth);
    QSGGeometry::Point2D* points = geometry->vertexDataAsPoint2D();
    for (int i = 0; i < vertices.size() / 2; ++i)
        points[i].set(vertices.at(2 * i), vertices.at(2 * i + 1));
    // An empty path gives a geometry without vertices, and then there is nothing to copy.
    if (!indices.isEmpty())
        memcpy(geometry->indexDataAsUInt(), indices.constData(), size_t(indices.size()) * sizeof(quint32));
    return geometry;
}

} // namespace

QSGGeometry* triangulate(const QPainterPath& filled, float lineWidth)
{
    QVector<float> vertices;
    QVector<quint32> indices;
    appendTriangles(filled, vertices, indices);
    return toGeometry(vertices, indices, lineWidth);
}

// Interior and outline end up in one geometry, so one material colours both. The pen's thickness
// is already part of the outline's triangles.
QSGGeometry* strokeGeometry(const QPainterPath& path, const QPen& pen, bool fillInterior)
{
    QPainterPathStroker stroker(pen);
    QVector<float> vertices;
    QVector<quint32> indices;
    if (fillInterior)
        appendTriangles(path, vertices, indices);
    appendTriangles(stroker.createStroke(path), vertices, indices);
    return toGeometry(vertices, indices, float(pen.widthF()));
}

// Attaches no geometry; the caller adds one and, as frameNode() does, the OwnsGeometry flag.
QSGGeometryNode* newNode(const QColor& color)
{
    auto* node = new QSGGeometryNode;
    auto* material = new QSGFlatColorMaterial;
    material->setColor(color);
    node->setMaterial(material);
    node->setFlag(QSGNode::OwnsMaterial);
    return node;
}

QSGNode* frameNode(QSGNode* oldNode, const QRectF& rect, const QColor& color, Qt::PenStyle style, int width)
{
    // The cast is unchecked, so oldNode must be null or a node from an earlier call. The colour is
    // applied when the node is created, not on reuse.
    auto* node = static_cast<QSGGeometryNode*>(oldNode);
    if (!node)
        node = newNode(color);
    QPainterPath path;
    path.addRect(rect);
    // On a reused node OwnsGeometry is already set, so setGeometry() frees the previous geometry.
    node->setGeometry(strokeGeometry(path, QPen(QBrush(color), width, style, Qt::RoundCap, Qt::RoundJoin)));
    node->setFlag(QSGNode::OwnsGeometry);
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    return node;
}

} // namespace strokegeometry
