/*
 * Mirrors a board's shapes as JSON in m_shapes and rebuilds them on the canvas it is attached to.
 * While attached, the manager is the canvas's listener, and the reports it receives append,
 * replace or drop entries by uuid. Attaching and leaving both detach the listeners before emptying
 * the canvas, so the emptying is not mistaken for edits. With no canvas, addShape() writes
 * straight to the list.
 */
#include "whiteboard/whiteboardmanager.h"

#include "app/system/nativeeventfilter.h"
#include "app/system/systemmanager.h"
#include "whiteboard/quivraapiimpl.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/shapemodel.h"
#include "whiteboard/whiteboardcanvas.h"
#include "whiteboard/whiteboardimagestore.h"

#include <memory>

namespace nuvel {

namespace {

// A missing or malformed uuid gives the null QUuid, and null ids compare equal to each other.
QUuid uuidOf(const QJsonObject& json)
{
    return QUuid::fromString(json.value(QStringLiteral("uuid")).toString());
}

} // namespace

WhiteBoardManager::WhiteBoardManager(QObject* parent)
    : QuivraAPIListener(parent)
{
}

WhiteBoardManager::~WhiteBoardManager()
{
    // Keeps the canvas from reporting to a destroyed listener.
    releaseCanvas();
}

WhiteboardCanvas* WhiteBoardManager::canvas() const
{
    // A canvas another manager took over shows that manager's board.
    return m_canvas && m_canvas->listener() == this ? m_canvas.data() : nullptr;
}

void WhiteBoardManager::addShape(ShapeModel* model)
{
    if (!model)
        return;
    QJsonObject json;
    model->toJson(json);
    WhiteboardCanvas* shown = canvas();
    if (!shown) {
        m_shapes.append(json);
        return;
    }
    // The caller keeps its model; the canvas's item owns the copy, and the
    // copy's creation report records it.
    if (ShapeModel* copy = ShapeFactory::instance().create(json))
        shown->addShapeFromModel(copy, false, true);
}

void WhiteBoardManager::leave(WhiteboardCanvas* canvas)
{
    if (!canvas || canvas->listener() != this)
        return;
    // Detached first: emptying the canvas must not drop the stored board.
    canvas->detachListeners();
    canvas->clean(true);
}

void WhiteBoardManager::setCanvas(WhiteboardCanvas* canvas)
{
    // Attaching the canvas already shown changes nothing. If another manager has taken it over,
    // canvas() is null and the call goes on to take it back.
    if (canvas && canvas == this->canvas())
        return;
    leave(m_canvas);
    m_canvas = canvas;
    if (!canvas)
        return;
    // A board another manager left on it goes with that manager's listener.
    canvas->detachListeners();
    canvas->clean(true);
    // A snapshot, so the loop does not depend on m_shapes staying unchanged while shapes are
    // built.
    const QList<QJsonObject> stored = m_shapes;
    for (const QJsonObject& json : stored)
        if (ShapeModel* model = ShapeFactory::instance().create(json))
            canvas->addShapeFromModel(model, true, true);
    // Set after the replay, so that shapes added in the loop are not reported back as new. One
    // that is reported later is matched by uuid in onShapeCreated().
    canvas->setListener(this);
    if (NativeEventFilter* filter = SystemManager::instance()->eventFilter())
        filter->setWhiteboardCanvas(canvas);
}

void WhiteBoardManager::releaseCanvas()
{
    leave(m_canvas);
    m_canvas.clear();
}

void WhiteBoardManager::clear()
{
    // Pictures go first, because their uuids are read from the list emptied next.
    for (const QJsonObject& json : qAsConst(m_shapes))
        WhiteboardImageStore::removeFor(uuidOf(json));
    m_shapes.clear();
    if (WhiteboardCanvas* shown = canvas())
        shown->engine()->clear();
}

int WhiteBoardManager::indexOf(const QUuid& id) const
{
    for (int i = 0; i < m_shapes.size(); ++i)
        if (uuidOf(m_shapes.at(i)) == id)
            return i;
    return -1;
}

// Replaces the entry in place, so the shape keeps its position in the replay order.
bool WhiteBoardManager::update(const ShapeModel* model)
{
    if (!model)
        return false;
    const int index = indexOf(model->uuid());
    if (index < 0)
        return false;
    QJsonObject json;
    model->toJson(json);
    m_shapes[index] = json;
    return true;
}

void WhiteBoardManager::drop(const QUuid& id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    m_shapes.removeAt(index);
    WhiteboardImageStore::removeFor(id);
}

void WhiteBoardManager::onShapeCreated(AddShapeResult result, bool notifyPersistence)
{
    if (!result.model)
        return;
    // A replayed shape whose picture arrived later is already on the board.
    if (update(result.model))
        return;
    QJsonObject json;
    result.model->toJson(json);
    m_shapes.append(json);
    // The flag governs only the signal; the shape is stored either way.
    if (notifyPersistence)
        Q_EMIT shapeCreated(result.model);
}

void WhiteBoardManager::onShapeUpdated(UpdateShapeResult, bool) {}

void WhiteBoardManager::onShapeRemoved(RemoveShapeResult result, bool)
{
    drop(result.id);
}

void WhiteBoardManager::onShapeTransformed(TransformShapeResult result, bool)
{
    update(result.model);
}

void WhiteBoardManager::onShapeResized(ResizeShapeResult result, bool)
{
    update(result.model);
}

void WhiteBoardManager::onSelectionUpdated(UpdateSelectionResult) {}

void WhiteBoardManager::onCleared()
{
    m_shapes.clear();
}

void WhiteBoardManager::onBackgroundChanged(BackgroundChangedResult) {}

void WhiteBoardManager::onTextShapeChanged(ShapeModel* model, bool)
{
    update(model);
}

void WhiteBoardManager::onMultipleShapesRemoved(RemoveShapesResult result, bool)
{
    // Ids that are not stored are skipped by drop(), and their pictures are left alone.
    for (const QUuid& id : qAsConst(result.ids))
        drop(id);
}

void WhiteBoardManager::onMultipleShapesTransformed(TransformShapesResult result, bool)
{
    for (ShapeModel* model : qAsConst(result.models))
        update(model);
}

void WhiteBoardManager::onLockUndoRedo() {}

void WhiteBoardManager::onUnlockUndoRedo() {}

} // namespace nuvel
