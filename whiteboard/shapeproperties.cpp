/*
 * Stores one shape's two colours and line width and converts them to and from JSON and a variant
 * map. The setters report whether anything changed, which ShapeModel uses to decide on its
 * signals. The JSON keys are written straight into the caller's object, so they share it with the
 * shape's other keys.
 */
#include "whiteboard/shapeproperties.h"

#include "whiteboard/shapejson.h"

bool ShapeProperties::setLineColor(const QColor& color)
{
    if (m_lineColor == color)
        return false;
    m_lineColor = color;
    return true;
}

bool ShapeProperties::setBrushColor(const QColor& color)
{
    if (m_brushColor == color)
        return false;
    m_brushColor = color;
    return true;
}

bool ShapeProperties::setLineWidth(int width)
{
    // Compares the stored value, not the getter's: setting 0 on a width still at -1 counts as a
    // change, though lineWidth() returns 0 before and after.
    if (m_lineWidth == width)
        return false;
    m_lineWidth = width;
    return true;
}

void ShapeProperties::toJson(QJsonObject& json) const
{
    // Opaque black, 0xFF000000, becomes -16777216.
    json.insert(QStringLiteral("lineColor"), shapejson::colorToInt(m_lineColor));
    json.insert(QStringLiteral("brushColor"), shapejson::colorToInt(m_brushColor));
    json.insert(QStringLiteral("lineWidth"), m_lineWidth);
}

void ShapeProperties::fromJson(const QJsonObject& json)
{
    m_lineColor = shapejson::readColor(json.value(QStringLiteral("lineColor")));
    m_brushColor = shapejson::readColor(json.value(QStringLiteral("brushColor")));
    // A missing key gives 0 here, not the -1 of a fresh object.
    m_lineWidth = shapejson::readInt(json.value(QStringLiteral("lineWidth")));
}

void ShapeProperties::toVariantMap(QVariantMap& map) const
{
    map.insert(QStringLiteral("lineColor"), m_lineColor);
    map.insert(QStringLiteral("brushColor"), m_brushColor);
    map.insert(QStringLiteral("lineWidth"), m_lineWidth);
}

void ShapeProperties::fromVariantMap(const QVariantMap& map, bool* ok)
{
    const QColor line = map.value(QStringLiteral("lineColor"), m_lineColor).value<QColor>();
    if (line != m_lineColor)
        m_lineColor = line;
    const QColor brush = map.value(QStringLiteral("brushColor"), m_brushColor).value<QColor>();
    if (brush != m_brushColor)
        m_brushColor = brush;
    m_lineWidth = map.value(QStringLiteral("lineWidth"), lineWidth()).toInt();
    if (ok)
        *ok = true;
}
