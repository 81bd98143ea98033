/*
 * Passes the application's requests to the canvas and turns the canvas's changes into signals.
 * Lookups walk the canvas's items and return the models they hold. Requests that bring a model
 * build an item for it through the shape factory, and the model is deleted if that fails. The
 * notify methods keep no state: they pack ids and models into a record and emit it at once.
 */
#include "whiteboard/quivraapiimpl.h"

#include "whiteboard/groupedshape.h"
#include "whiteboard/imagemodel.h"
#include "whiteboard/ishape.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/shapemodel.h"
#include "whiteboard/whiteboardcanvas.h"

#include <QUrl>

QuivraAPIImpl::QuivraAPIImpl(WhiteboardCanvas* canvas)
    : QObject(canvas), m_canvas(canvas)
{
}

ShapeModel* QuivraAPIImpl::getShapeModel(const QUuid& id)
{
    // Items are compared by the braced text form of the uuid, so it is made once before the loop.
    // An item whose id has another form would not match.
    const QByteArray wanted = id.toByteArray();
    for (IShape* item : m_canvas->shapeItems())
        if (item && item->id() == wanted)
            return item->model();
    return nullptr;
}

QList<ShapeModel*> QuivraAPIImpl::shapesInArea(const QRectF& area)
{
    QList<ShapeModel*> models;
    for (IShape* item : m_canvas->shapesInArea(area))
        if (item)
            models.append(item->model());
    return models;
}

QList<ShapeModel*> QuivraAPIImpl::shapeAt(const QPointF& point)
{
    // The point becomes a 1x1 square: (10,20) searches x 10 to 11 and y 20 to 21. A rectangle of
    // no size would intersect nothing in Qt.
    return shapesInArea(QRectF(point, QSizeF(1, 1)));
}

QList<ShapeModel*> QuivraAPIImpl::getShapes()
{
    QList<ShapeModel*> models;
    for (IShape* item : m_canvas->shapeItems())
        if (item)
            models.append(item->model());
    return models;
}

void QuivraAPIImpl::addShape(ShapeModel* model, bool notify)
{
    addShape(model, notify, true);
}

void QuivraAPIImpl::addShape(ShapeModel* model, bool notify, bool visible)
{
    // A picture that shape JSON names by an http or https URL is fetched first.
    if (auto* image = qobject_cast<ImageModel*>(model); image && !image->isLoaded()) {
        // Pictures with another scheme, or none, go on to the factory at once. For a remote one
        // the canvas takes the model and no item is built here, so visible is not used.
        const QString scheme = QUrl(image->url()).scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            m_canvas->addRemoteImageModel(model, notify);
            return;
        }
    }
    auto* item = qobject_cast<IShape*>(ShapeFactory::instance().createItem(model, m_canvas));
    if (!item) {
        // Nothing shows the model, so nothing else will free it.
        delete model;
        return;
    }
    // Set before the canvas receives the item, so addShape already sees the final values. notify
    // also marks the shape as made by the user.
    item->setCreateByUser(notify);
    item->setVisible(visible);
    m_canvas->addShape(item, notify);
}

void QuivraAPIImpl::removeShape(const RemoveShapeRequest& request, bool notify)
{
    m_canvas->deleteItemById(request.id, notify);
}

void QuivraAPIImpl::updateShape(const UpdateShapeRequest& request, bool)
{
    IShape* item = m_canvas->getShape(request.id);
    // An unknown id is ignored.
    if (!item)
        return;
    item->setLineColor(request.properties.lineColor());
    item->setBrushColor(request.properties.brushColor());
    // A negative width becomes 0: -3 is stored as 0.
    item->setLineWidth(qMax(0, request.properties.lineWidth()));
}

void QuivraAPIImpl::transformShape(const TransformShapeRequest& request, bool notify)
{
    if (!m_canvas->getShape(request.id)) {
        // The request handed the model over, so each early return has to delete it or it would
        // leak.
        delete request.model;
        return;
    }
    auto* item = qobject_cast<IShape*>(ShapeFactory::instance().createItem(request.model, m_canvas));
    if (!item) {
        delete request.model;
        return;
    }
    // The replacement comes before the signal, so a listener that looks the shape up meets the new
    // item.
    m_canvas->replaceShape(request.id, item);
    ShapeTransform transform;
    // The record's scale is fixed at 1; rotation and position come from the new model, which is
    // sent along with it.
    transform.scale = 1.0;
    transform.rotation = request.model->rotation();
    transform.position = request.model->position();
    Q_EMIT shapeTransformed({request.id, transform, request.model}, notify);
}

void QuivraAPIImpl::groupShapes(const QStringList& ids)
{
    auto* group = new GroupedShape(m_canvas);
    group->createModel();
    QList<QUuid> uuids;
    for (const QString& id : ids)
        uuids.append(QUuid::fromString(id));
    const QRectF bounds = m_canvas->boundsOfShapes(uuids);
    group->setShapeSize(bounds.size());
    // Ids without a shape on the canvas are skipped, so the group may hold fewer members than ids
    // given.
    for (const QUuid& uuid : uuids)
        if (IShape* member = m_canvas->getShape(uuid))
            group->addMember(member);
    m_canvas->onSelectionChanged(group);
}

void QuivraAPIImpl::clear()
{
    m_canvas->clean(true);
}

void QuivraAPIImpl::changeBackground(const QVariant&) {}

void QuivraAPIImpl::applySettings(const QVariantMap&) {}

void QuivraAPIImpl::notifyShapeCreated(ShapeModel* model, bool notifyPersistence)
{
    // A null model is still announced, with a null id.
    Q_EMIT shapeCreated({model ? QUuid(model->id()) : QUuid(), model}, notifyPersistence);
}

void QuivraAPIImpl::notifyShapeRemoved(const QUuid& id, bool notifyPersistence)
{
    Q_EMIT shapeRemoved({id}, notifyPersistence);
}

void QuivraAPIImpl::notifyShapesRemoved(const QList<QUuid>& ids, bool notifyPersistence)
{
    Q_EMIT multipleShapesRemoved({ids}, notifyPersistence);
}

void QuivraAPIImpl::notifyShapeResized(const QUuid& id, const ShapeResize& resize, bool notifyPersistence)
{
    // The model is looked up when the signal is sent, so the receiver gets null if the shape has
    // already left the canvas.
    Q_EMIT shapeResized({id, resize, getShapeModel(id)}, notifyPersistence);
}

void QuivraAPIImpl::notifyShapeTransformed(const QUuid& id, const ShapeTransform& transform, bool notifyPersistence)
{
    Q_EMIT shapeTransformed({id, transform, getShapeModel(id)}, notifyPersistence);
}

void QuivraAPIImpl::notifyShapesTransformed(const QList<QUuid>& ids, const QList<ShapeTransform>&,
                                            bool notifyPersistence)
{
    // The transforms are not part of the record; receivers read the state from the models. Each id
    // walks the item list, so 100 ids among 1000 shapes can take up to 100000 comparisons.
    TransformShapesResult result;
    result.ids = ids;
    for (const QUuid& id : ids)
        result.models.append(getShapeModel(id));
    Q_EMIT multipleShapesTransformed(result, notifyPersistence);
}

void QuivraAPIImpl::notifyTextChanged(const QUuid& id, bool notifyPersistence)
{
    // Only the model is sent, so a receiver must allow for null when no shape has the id.
    Q_EMIT textShapeChanged(getShapeModel(id), notifyPersistence);
}

void QuivraAPIImpl::notifySelectionUpdated(const UpdateSelectionResult& result)
{
    Q_EMIT selectionUpdated(result);
}

void QuivraAPIImpl::notifyShapeUpdated(const QUuid&, const ShapeProperties&, bool) {}
