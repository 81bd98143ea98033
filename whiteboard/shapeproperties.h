#pragma once

#include <QColor>
#include <QJsonObject>
#include <QVariantMap>

// The style of one shape. A line width of -1 means "never set"; the getter
// hides that as 0 while the JSON keeps the -1.
class ShapeProperties
{
public:
    QColor lineColor() const { return m_lineColor; }
    QColor brushColor() const { return m_brushColor; }
    int lineWidth() const { return m_lineWidth < 0 ? 0 : m_lineWidth; }

    // Each returns whether the value changed.
    bool setLineColor(const QColor& color);
    bool setBrushColor(const QColor& color);
    bool setLineWidth(int width);

    void toJson(QJsonObject& json) const;
    void fromJson(const QJsonObject& json);
    void toVariantMap(QVariantMap& map) const;
    // Keys missing from the map keep their current value.
    void fromVariantMap(const QVariantMap& map, bool* ok = nullptr);

private:
    QColor m_lineColor{Qt::white};
    QColor m_brushColor{Qt::black};
    int m_lineWidth = -1;
};
