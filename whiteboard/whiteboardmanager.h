#pragma once

#include "whiteboard/quivraapilistener.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>

class ShapeModel;
class WhiteboardCanvas;

namespace nuvel {

// One session's board: the shape JSON of every shape on it, kept current by
// uuid while a canvas shows it, and replayed onto the next canvas it is
// attached to. Never takes a caller's model: with a canvas it adds a copy
// rebuilt from the model's shape JSON. A destroyed canvas counts as released.
// Lives on the GUI thread.
class WhiteBoardManager : public QuivraAPIListener
{
    Q_OBJECT
public:
    enum WhiteBoardTool { ToolNone = 0, ToolPen = 1, ToolEraser = 9 };
    Q_ENUM(WhiteBoardTool)

    explicit WhiteBoardManager(QObject* parent = nullptr);
    ~WhiteBoardManager() override;

    void addShape(ShapeModel* model);
    // Null detaches. The canvas left behind is emptied; the new one starts
    // empty, gets the stored board and becomes the pen target.
    void setCanvas(WhiteboardCanvas* canvas);
    void releaseCanvas();
    // Null also once another manager has taken the canvas over: this board
    // is then kept here only, until a setCanvas shows it again.
    WhiteboardCanvas* canvas() const;
    bool isEmpty() const { return m_shapes.isEmpty(); }
    QList<QJsonObject> shapes() const { return m_shapes; }

Q_SIGNALS:
    void whiteboardChanged();
    void shapeCreated(const ShapeModel* shape);

public Q_SLOTS:
    void onShapeCreated(AddShapeResult result, bool notifyPersistence) override;
    void onShapeUpdated(UpdateShapeResult result, bool notifyPersistence) override;
    void onShapeRemoved(RemoveShapeResult result, bool notifyPersistence) override;
    void onShapeTransformed(TransformShapeResult result, bool notifyPersistence) override;
    void onShapeResized(ResizeShapeResult result, bool notifyPersistence) override;
    void onSelectionUpdated(UpdateSelectionResult result) override;
    void onCleared() override;
    void onBackgroundChanged(BackgroundChangedResult result) override;
    void onTextShapeChanged(ShapeModel* model, bool notifyPersistence) override;
    void onMultipleShapesRemoved(RemoveShapesResult result, bool notifyPersistence) override;
    void onMultipleShapesTransformed(TransformShapesResult result, bool notifyPersistence) override;
    void onLockUndoRedo() override;
    void onUnlockUndoRedo() override;
    void clear();

private:
    // Stops listening to the canvas and empties it, unless another manager
    // has taken it over since.
    void leave(WhiteboardCanvas* canvas);
    int indexOf(const QUuid& id) const;
    // Replaces the stored JSON of the model's shape; false when none was stored.
    bool update(const ShapeModel* model);
    // Drops a shape and the picture kept for it.
    void drop(const QUuid& id);

    QPointer<WhiteboardCanvas> m_canvas;
    QList<QJsonObject> m_shapes;
};

} // namespace nuvel
