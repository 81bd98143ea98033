#pragma once

#include "whiteboard/ishape.h"
#include "whiteboard/shapeproperties.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QUuid>
#include <QVariant>

class ShapeModel;

// Result records of the engine's signals. Models named here belong to their
// items: a receiver that keeps data past the call copies it (as shape JSON).
struct AddShapeResult
{
    QUuid id;
    ShapeModel* model = nullptr;
};

struct UpdateShapeResult
{
    QUuid id;
    ShapeProperties properties;
};

struct RemoveShapeResult
{
    QUuid id;
};

struct RemoveShapesResult
{
    QList<QUuid> ids;
};

struct TransformShapeResult
{
    QUuid id;
    ShapeTransform transform;
    ShapeModel* model = nullptr;
};

// One model per id, in the same order; null where no shape has the id.
struct TransformShapesResult
{
    QList<QUuid> ids;
    QList<ShapeModel*> models;
};

struct ResizeShapeResult
{
    QUuid id;
    ShapeResize resize;
    ShapeModel* model = nullptr;
};

// The braced uuid texts of the selected shapes.
struct UpdateSelectionResult
{
    QStringList ids;
};

struct BackgroundChangedResult
{
    QVariant background;
};

struct RemoveShapeRequest
{
    QUuid id;
};

struct UpdateShapeRequest
{
    QUuid id;
    ShapeProperties properties;
};

// The model is handed over: the item built for it owns it.
struct TransformShapeRequest
{
    QUuid id;
    ShapeModel* model = nullptr;
};

// The narrow face through which the application drives a canvas.
class QuivraAPI
{
public:
    virtual ~QuivraAPI() = default;

    virtual ShapeModel* getShapeModel(const QUuid& id) = 0;
    virtual QList<ShapeModel*> shapesInArea(const QRectF& area) = 0;
    virtual QList<ShapeModel*> shapeAt(const QPointF& point) = 0;
    virtual QList<ShapeModel*> getShapes() = 0;
    // Takes the model over: the item built for it owns it, and a model no
    // item can be built for is deleted.
    virtual void addShape(ShapeModel* model, bool notify) = 0;
    virtual void removeShape(const RemoveShapeRequest& request, bool notify) = 0;
    virtual void updateShape(const UpdateShapeRequest& request, bool notify) = 0;
    virtual void transformShape(const TransformShapeRequest& request, bool notify) = 0;
    virtual void groupShapes(const QStringList& ids) = 0;
    virtual void clear() = 0;
    virtual void changeBackground(const QVariant& background) = 0;
    virtual void applySettings(const QVariantMap& settings) = 0;
};

Q_DECLARE_INTERFACE(QuivraAPI, "QuivraAPI")
