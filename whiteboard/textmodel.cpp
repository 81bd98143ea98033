/*
 * Models a text shape and the yellow note derived from it. Points arriving while the shape is
 * placed go to a child frame creator, which turns them into the model's position and size; the
 * text and background colour are kept here. The map and JSON methods let the base class handle its
 * fields first and then add these two. Loading assigns the members directly without signals, so
 * bound views learn of loaded values through emitAllChanged.
 */
#include "whiteboard/textmodel.h"

#include "whiteboard/shapejson.h"

#include <QtMath>

#include <algorithm>

namespace {
constexpr double kTextMargin = 18;
}

TextShapeFrameCreator::TextShapeFrameCreator(TextModel* model)
    : QObject(model)
    , m_model(model)
{
}

void TextShapeFrameCreator::addPoint(const QPointF& point)
{
    // The first point becomes the anchor and stays fixed. With an anchor of (100, 100), a point at
    // (150, 130) gives position (82, 82) and size 86 by 66; a point up and left of the anchor
    // works the same through min and qAbs.
    if (m_anchor == QPointF(ShapeModel::kUnset, ShapeModel::kUnset))
        m_anchor = point;
    m_model->setPosition(QPointF(std::min(m_anchor.x(), point.x()) - kTextMargin,
                                 std::min(m_anchor.y(), point.y()) - kTextMargin));
    m_model->setSize(QSizeF(qAbs(m_anchor.x() - point.x()) + 2 * kTextMargin,
                            qAbs(m_anchor.y() - point.y()) + 2 * kTextMargin));
}

TextModel::TextModel(QObject* parent)
    : ShapeModel(parent)
    , m_frameCreator(new TextShapeFrameCreator(this))
{
    setType(QuivraTypes::Text);
}

void TextModel::addPoint(const QPointF& point)
{
    m_frameCreator->addPoint(point);
}

QColor TextModel::defaultBrushColor() const
{
    return m_backgroundColor;
}

QString TextModel::text() const
{
    return m_text;
}

void TextModel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void TextModel::setBackgroundColor(const QColor& color)
{
    if (m_backgroundColor == color)
        return;
    m_backgroundColor = color;
    Q_EMIT backgroundColorChanged();
}

void TextModel::toVariantMap(QVariantMap& map) const
{
    ShapeModel::toVariantMap(map);
    map.insert(QStringLiteral("text"), m_text);
    map.insert(QStringLiteral("backgroundcolor"), m_backgroundColor);
}

void TextModel::fromVariantMap(const QVariantMap& map, bool* ok)
{
    ShapeModel::fromVariantMap(map, ok);
    // A missing key keeps the current value here, whereas fromJson turns a missing text into an
    // empty string.
    m_text = map.value(QStringLiteral("text"), m_text).toString();
    m_backgroundColor = map.value(QStringLiteral("backgroundcolor"), m_backgroundColor).value<QColor>();
    if (ok)
        *ok = true;
}

void TextModel::toJson(QJsonObject& json) const
{
    ShapeModel::toJson(json);
    json.insert(QStringLiteral("text"), m_text);
    json.insert(QStringLiteral("backgroundcolor"), shapejson::colorToInt(m_backgroundColor));
}

void TextModel::fromJson(const QJsonObject& json)
{
    ShapeModel::fromJson(json);
    m_text = json.value(QStringLiteral("text")).toString();
    m_backgroundColor = shapejson::readColor(json.value(QStringLiteral("backgroundcolor")));
}

void TextModel::emitAllChanged()
{
    ShapeModel::emitAllChanged();
    Q_EMIT textChanged();
    Q_EMIT backgroundColorChanged();
}

PostItModel::PostItModel(QObject* parent)
    : TextModel(parent)
{
    setType(QuivraTypes::PostIt);
    setBackgroundColor(QColor(QStringLiteral("#ffe401")));
}
