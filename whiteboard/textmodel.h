#pragma once

#include "whiteboard/shapemodel.h"

class TextModel;

// Sizes a text or note from the points that place it, with a margin of 18.
class TextShapeFrameCreator : public QObject
{
    Q_OBJECT
public:
    explicit TextShapeFrameCreator(TextModel* model);

    void addPoint(const QPointF& point);

private:
    TextModel* m_model;
    QPointF m_anchor{ShapeModel::kUnset, ShapeModel::kUnset};
};

// A rich-text shape. Its background colour serves as its default brush.
class TextModel : public ShapeModel
{
    Q_OBJECT
public:
    explicit TextModel(QObject* parent = nullptr);

    void addPoint(const QPointF& point) override;
    QColor defaultBrushColor() const override;
    void toVariantMap(QVariantMap& map) const override;
    void fromVariantMap(const QVariantMap& map, bool* ok = nullptr) override;
    void toJson(QJsonObject& json) const override;
    void fromJson(const QJsonObject& json) override;
    void emitAllChanged() override;
    QString text() const override;

    void setText(const QString& text);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

Q_SIGNALS:
    void textChanged();
    void backgroundColorChanged();

private:
    QString m_text{QStringLiteral(" ")};
    QColor m_backgroundColor{Qt::transparent};
    TextShapeFrameCreator* m_frameCreator; // child object
};

// A sticky note: a text on a yellow background.
class PostItModel : public TextModel
{
    Q_OBJECT
public:
    explicit PostItModel(QObject* parent = nullptr);
};
