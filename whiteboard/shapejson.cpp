/*
 * Converts numbers, dates, colours, points and sizes between Qt types and shape JSON. Readers do
 * not report errors: a value of the wrong kind becomes zero, so callers cannot tell it from a real
 * zero.
 */
#include "whiteboard/shapejson.h"

#include <cmath>
#include <limits>

namespace shapejson {

int readInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // Out-of-range or fractional numbers give 0 instead of being wrapped or rounded: 3.0 reads as
    // 3, while 3.5 and 2147483648 read as 0.
    if (!std::isfinite(d) || std::trunc(d) != d || d < std::numeric_limits<qint32>::min()
        || d > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<int>(d);
}

qint64 readDate(const QJsonValue& value)
{
    const double d = value.toDouble(0.0);
    // 2^63 itself is out of range, so compare against the exactly representable bound.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return 0;
    return static_cast<qint64>(std::trunc(d));
}

qint32 colorToInt(const QColor& color)
{
    // The ARGB bits are kept in a signed number, so opaque red, 0xFFFF0000, becomes -65536.
    return static_cast<qint32>(color.rgba());
}

QColor colorFromInt(qint32 argb)
{
    // fromRgba keeps the alpha bits, which the QColor constructor taking a QRgb ignores.
    return QColor::fromRgba(static_cast<QRgb>(static_cast<quint32>(argb)));
}

QColor readColor(const QJsonValue& value)
{
    // An unreadable value becomes 0, which is fully transparent black.
    return colorFromInt(readInt(value));
}

QJsonObject pointToJson(const QPointF& point)
{
    return QJsonObject{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
}

QPointF readPoint(const QJsonValue& value)
{
    // A value that is not an object converts to an empty one, so both coordinates fall back to 0.
    const QJsonObject o = value.toObject();
    return QPointF(o.value(QStringLiteral("x")).toDouble(0.0), o.value(QStringLiteral("y")).toDouble(0.0));
}

QJsonObject sizeToJson(const QSizeF& size)
{
    return QJsonObject{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
}

QSizeF readSize(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    return QSizeF(o.value(QStringLiteral("width")).toDouble(0.0), o.value(QStringLiteral("height")).toDouble(0.0));
}

} // namespace shapejson
