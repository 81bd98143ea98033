#pragma once

#include "whiteboard/quivratypes.h"

#include <QJsonObject>

class QQuickItem;
class ShapeModel;

// Builds shape models from shape JSON or from a shape type. Every model is
// made without a parent; the caller owns it.
class ShapeFactory
{
public:
    // A stroke longer than this is refused: minutes of continuous drawing.
    static constexpr int kMaxStrokePoints = 100000;

    static ShapeFactory& instance();

    // A model read from shape JSON, or null (logged) for an unknown type or an
    // oversized stroke. An image's "url" (or "path") is loaded at once only
    // when it names a file inside the media folder or the whiteboard's image
    // folder; an http or https "url" is left to the canvas's download path.
    [[nodiscard]] ShapeModel* create(const QJsonObject& json) const;
    // The default model of a type's kind with that type set, or null.
    [[nodiscard]] ShapeModel* createModel(int type) const;
    // A new item of the type's class with its own default model, or null.
    [[nodiscard]] QQuickItem* createItem(const QuivraTypes::ShapeType& type, QQuickItem* parent) const;
    // A new item that owns model, or null, the model staying with the caller,
    // when the type has no item or the model is not of the class its item shows.
    [[nodiscard]] QQuickItem* createItem(ShapeModel* model, QQuickItem* parent) const;

    QuivraTypes::SmoothAlgorithm smoothAlgorithm() const { return m_smoothAlgorithm; }
    // Only NoiseReductionSmooth exists; other values are ignored.
    void setSmoothAlgorithm(QuivraTypes::SmoothAlgorithm algorithm);

private:
    ShapeFactory() = default;

    QuivraTypes::SmoothAlgorithm m_smoothAlgorithm = QuivraTypes::NoiseReductionSmooth;
};
