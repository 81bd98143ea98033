#pragma once

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QSizeF>

// Value forms of the shape JSON shared by the model and its kinds.
namespace shapejson {

// A whole number within 32-bit signed range, else 0 (also for a missing key).
int readInt(const QJsonValue& value);
// A number truncated toward zero to whole milliseconds; 0 when missing or out of range.
qint64 readDate(const QJsonValue& value);

// Colours travel as 32-bit ARGB taken as a signed integer: opaque white is -1.
qint32 colorToInt(const QColor& color);
QColor colorFromInt(qint32 argb);
QColor readColor(const QJsonValue& value);

QJsonObject pointToJson(const QPointF& point);
QPointF readPoint(const QJsonValue& value);
QJsonObject sizeToJson(const QSizeF& size);
QSizeF readSize(const QJsonValue& value);

} // namespace shapejson
