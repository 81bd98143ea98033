/*
 * An abstract interface with no state of its own; a subclass must implement every slot before it
 * can be instantiated. Slots that report a change to shapes also carry notifyPersistence, so the
 * receiver gets the persistence choice together with the result. Selection, clearing, background
 * and the undo locks come without that flag.
 */
#pragma once

#include "whiteboard/quivraapi.h"

#include <QObject>

// Receives the engine's result signals; WhiteboardCanvas::setListener connects
// them to these slots, in this order. Runs on the GUI thread.
class QuivraAPIListener : public QObject
{
    Q_OBJECT
public:
    explicit QuivraAPIListener(QObject* parent = nullptr) : QObject(parent) {}

public Q_SLOTS:
    virtual void onShapeCreated(AddShapeResult result, bool notifyPersistence) = 0;
    virtual void onShapeUpdated(UpdateShapeResult result, bool notifyPersistence) = 0;
    virtual void onShapeRemoved(RemoveShapeResult result, bool notifyPersistence) = 0;
    virtual void onMultipleShapesRemoved(RemoveShapesResult result, bool notifyPersistence) = 0;
    virtual void onShapeTransformed(TransformShapeResult result, bool notifyPersistence) = 0;
    virtual void onMultipleShapesTransformed(TransformShapesResult result, bool notifyPersistence) = 0;
    virtual void onShapeResized(ResizeShapeResult result, bool notifyPersistence) = 0;
    virtual void onSelectionUpdated(UpdateSelectionResult result) = 0;
    virtual void onCleared() = 0;
    virtual void onBackgroundChanged(BackgroundChangedResult result) = 0;
    virtual void onTextShapeChanged(ShapeModel* model, bool notifyPersistence) = 0;
    // Lock and unlock carry no count, so an implementation that has to cope with nested pairs must
    // count them itself.
    virtual void onLockUndoRedo() = 0;
    virtual void onUnlockUndoRedo() = 0;
};
