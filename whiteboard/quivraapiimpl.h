/*
 * Joins two directions of traffic around one canvas: requests come in through the interface's
 * overrides, and changes go out through the notify methods and their signals. Q_INTERFACES lets
 * code that holds a plain QObject reach the interface with qobject_cast. Shapes are named by
 * QUuid, while models are passed as pointers to the live objects, not as copies.
 */
#pragma once

#include "whiteboard/quivraapi.h"

#include <QObject>

class WhiteboardCanvas;

// The engine interface over one canvas, its parent. The canvas reports its
// own changes through the notify operations, which turn them into the result
// signals its listener hears. GUI thread; the records are not registered
// types, so the signals are delivered directly only.
class QuivraAPIImpl : public QObject, public QuivraAPI
{
    Q_OBJECT
    Q_INTERFACES(QuivraAPI)
public:
    explicit QuivraAPIImpl(WhiteboardCanvas* canvas);

    // Null when no item has the id. The model belongs to its item, so the pointer must not outlive
    // it.
    ShapeModel* getShapeModel(const QUuid& id) override;
    QList<ShapeModel*> shapesInArea(const QRectF& area) override;
    QList<ShapeModel*> shapeAt(const QPointF& point) override;
    QList<ShapeModel*> getShapes() override;
    void addShape(ShapeModel* model, bool notify) override;
    // Not part of QuivraAPI, so it is reachable only through this class. Passing false for visible
    // adds the shape hidden.
    void addShape(ShapeModel* model, bool notify, bool visible);
    void removeShape(const RemoveShapeRequest& request, bool notify) override;
    void updateShape(const UpdateShapeRequest& request, bool notify) override;
    // Builds a new item for the same id, so a model pointer fetched earlier no longer stands for
    // the shape; ask getShapeModel again.
    void transformShape(const TransformShapeRequest& request, bool notify) override;
    void groupShapes(const QStringList& ids) override;
    void clear() override;
    void changeBackground(const QVariant& background) override;
    void applySettings(const QVariantMap& settings) override;

    void notifyShapeCreated(ShapeModel* model, bool notifyPersistence);
    void notifyShapeRemoved(const QUuid& id, bool notifyPersistence);
    void notifyShapesRemoved(const QList<QUuid>& ids, bool notifyPersistence);
    void notifyShapeResized(const QUuid& id, const ShapeResize& resize, bool notifyPersistence);
    void notifyShapeTransformed(const QUuid& id, const ShapeTransform& transform, bool notifyPersistence);
    void notifyShapesTransformed(const QList<QUuid>& ids, const QList<ShapeTransform>& transforms,
                                 bool notifyPersistence);
    void notifyTextChanged(const QUuid& id, bool notifyPersistence);
    void notifySelectionUpdated(const UpdateSelectionResult& result);
    // Empty: shapeUpdated is never emitted.
    void notifyShapeUpdated(const QUuid& id, const ShapeProperties& properties, bool notifyPersistence);

Q_SIGNALS:
    void shapeCreated(AddShapeResult result, bool notifyPersistence);
    void shapeUpdated(UpdateShapeResult result, bool notifyPersistence);
    void shapeRemoved(RemoveShapeResult result, bool notifyPersistence);
    // Carries ids only, so receivers need no access to models that may be gone.
    void multipleShapesRemoved(RemoveShapesResult result, bool notifyPersistence);
    // Sent by transformShape as well as by notifyShapeTransformed, so a listener also hears the
    // changes it requested itself.
    void shapeTransformed(TransformShapeResult result, bool notifyPersistence);
    void multipleShapesTransformed(TransformShapesResult result, bool notifyPersistence);
    void shapeResized(ResizeShapeResult result, bool notifyPersistence);
    void selectionUpdated(UpdateSelectionResult result);
    void cleared();
    void backgroundChanged(BackgroundChangedResult result);
    void textShapeChanged(ShapeModel* model, bool notifyPersistence);
    void lockUndoRedo();
    void unlockUndoRedo();

private:
    // Not owned. The canvas is the QObject parent and deletes this object, not the other way
    // round.
    WhiteboardCanvas* m_canvas;
};
