/*
 * Maps shape types to model and item classes and builds either from a type, from JSON or, for
 * items, from an existing model. create picks the model class, then lets the model fill itself
 * from the JSON; both createItem overloads go through newItem and then run the same set-up steps.
 * createModel and newItem each hold a switch over the same types, so a new type needs a case in
 * both. The factory is one shared instance whose only state is the smoothing choice.
 */
#include "whiteboard/shapefactory.h"

#include "whiteboard/fixedshapeitem.h"
#include "whiteboard/fixedshapemodel.h"
#include "whiteboard/imageitem.h"
#include "whiteboard/imagemodel.h"
#include "whiteboard/officedocumentitem.h"
#include "whiteboard/officedocumentmodel.h"
#include "whiteboard/penitem.h"
#include "whiteboard/penmodel.h"
#include "whiteboard/shapejson.h"
#include "whiteboard/textitem.h"
#include "whiteboard/textmodel.h"
#include "whiteboard/whiteboardimagestore.h"
#include "whiteboard/whiteboardlog.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

namespace {

// These types share PenModel and carry a list of points, which is why create applies the stroke
// limit to them alone.
bool isPenType(int type)
{
    return type == QuivraTypes::Pen || type == QuivraTypes::Highlight || type == QuivraTypes::Eraser;
}

// The local file an image's "url" or "path" names, when shape JSON may name
// it (the media folder or the whiteboard's image folder); otherwise empty.
// Shape JSON may come from clients and must not make us read arbitrary files.
QString allowedLocalImage(const QString& url)
{
    const QUrl parsed(url);
    QString path;
    // Both a file URL and a plain absolute path are accepted; anything else, such as an http URL
    // or a relative path, leaves path empty and is turned down below.
    if (parsed.isLocalFile())
        path = parsed.toLocalFile();
    else if (QDir::isAbsolutePath(url))
        path = url;
    if (path.isEmpty() || !WhiteboardImageStore::isAllowedPath(path) || !WhiteboardImageStore::withinBounds(path))
        return QString();
    // The canonical form has symbolic links and ".." resolved, so the caller loads the real file
    // and not an alias of it.
    return QFileInfo(path).canonicalFilePath();
}

// The item of a type's class, holding model when it is of the class the item
// shows. A model of another class makes no item.
IShape* newItem(int type, ShapeModel* model, QQuickItem* parent)
{
    // qobject_cast gives null both for a null model and for one of the wrong class. Without a
    // model every type passes; with one, only a successful cast does.
    const auto fits = [model](auto* typed) { return !model || typed; };
    switch (type) {
    case QuivraTypes::Pen:
    case QuivraTypes::Highlight:
    case QuivraTypes::Eraser: {
        auto* typed = qobject_cast<PenModel*>(model);
        return fits(typed) ? new PenItem(parent, typed) : nullptr;
    }
    case QuivraTypes::Rectangle:
    case QuivraTypes::EraseSelection:
    case QuivraTypes::Ellipse:
    case QuivraTypes::Line:
    case QuivraTypes::Arrow: {
        // The five types here are checked only against the common FixedShapeModel, so the type
        // number and not the model's class picks the item.
        auto* typed = qobject_cast<FixedShapeModel*>(model);
        if (!fits(typed))
            return nullptr;
        if (type == QuivraTypes::Ellipse)
            return new EllipseItem(parent, typed);
        if (type == QuivraTypes::Line)
            return new LineItem(parent, typed);
        if (type == QuivraTypes::Arrow)
            return new ArrowItem(parent, typed);
        return new RectangleItem(parent, typed);
    }
    case QuivraTypes::Image: {
        auto* typed = qobject_cast<ImageModel*>(model);
        return fits(typed) ? new ImageItem(parent, typed) : nullptr;
    }
    case QuivraTypes::Text: {
        auto* typed = qobject_cast<TextModel*>(model);
        return fits(typed) ? new TextItem(parent, typed) : nullptr;
    }
    case QuivraTypes::PostIt: {
        auto* typed = qobject_cast<PostItModel*>(model);
        return fits(typed) ? new PostItItem(parent, typed) : nullptr;
    }
    case QuivraTypes::OfficeDocument: {
        auto* typed = qobject_cast<OfficeDocumentModel*>(model);
        return fits(typed) ? new OfficeDocumentItem(parent, typed) : nullptr;
    }
    // Types without an item class, such as Polygon, Move or Selection, end here.
    default:
        return nullptr;
    }
}

} // namespace

ShapeFactory& ShapeFactory::instance()
{
    static ShapeFactory factory;
    return factory;
}

ShapeModel* ShapeFactory::createModel(int type) const
{
    ShapeModel* model = nullptr;
    switch (type) {
    case QuivraTypes::Pen:
    case QuivraTypes::Highlight:
    case QuivraTypes::Eraser:
        model = new PenModel();
        break;
    case QuivraTypes::Rectangle:
    case QuivraTypes::EraseSelection:
        model = new RectangleModel();
        break;
    case QuivraTypes::Ellipse:
        model = new EllipseModel();
        break;
    case QuivraTypes::Line:
        model = new LineModel();
        break;
    case QuivraTypes::Arrow:
        model = new ArrowModel();
        break;
    case QuivraTypes::Image:
        model = new ImageModel();
        break;
    case QuivraTypes::Text:
        model = new TextModel();
        break;
    case QuivraTypes::PostIt:
        model = new PostItModel();
        break;
    case QuivraTypes::OfficeDocument:
        model = new OfficeDocumentModel();
        break;
    default:
        return nullptr;
    }
    // Several types share a model class, so the type a new model starts with may not be the one
    // asked for: Highlight and Eraser both get a PenModel.
    if (model->type() != type)
        model->setType(type);
    return model;
}

ShapeModel* ShapeFactory::create(const QJsonObject& json) const
{
    // A missing, fractional or non-numeric type reads as 0, which is None; createModel has no case
    // for it, so the JSON is refused below.
    const int type = shapejson::readInt(json.value(QStringLiteral("type")));
    if (isPenType(type)) {
        const QJsonValue points = json.value(QStringLiteral("points"));
        // Checked before any model exists, so an oversized stroke costs no further parsing. 100000
        // points pass and 100001 are refused.
        if (points.isArray() && points.toArray().size() > kMaxStrokePoints) {
            WB_WARN << "Error parsing model: " << type << "with" << points.toArray().size() << "points";
            return nullptr;
        }
    }

    ShapeModel* model = nullptr;
    // "url" wins whenever the key is present, even if it is empty; "path" is looked at only
    // without it.
    const QString imageKey = json.contains(QStringLiteral("url")) ? QStringLiteral("url") : QStringLiteral("path");
    if (type == QuivraTypes::Image && json.contains(imageKey)) {
        const QString url = json.value(imageKey).toString();
        const QString local = allowedLocalImage(url);
        // Warns only when the text names a local file that was refused. A web address or an empty
        // value is no error and just gives an image model with no file loaded.
        if (local.isEmpty() && !url.isEmpty() && (QUrl(url).isLocalFile() || QDir::isAbsolutePath(url)))
            WB_WARN << "image file outside the media folder and the whiteboard image folder not loaded:" << url;
        model = local.isEmpty() ? new ImageModel() : new ImageModel(local);
    } else {
        model = createModel(type);
    }
    if (!model) {
        WB_WARN << "Error parsing model: " << type;
        return nullptr;
    }
    // Runs last because it fills in a model whose class is already settled by the type.
    model->fromJson(json);
    return model;
}

void ShapeFactory::setSmoothAlgorithm(QuivraTypes::SmoothAlgorithm algorithm)
{
    if (algorithm == QuivraTypes::NoiseReductionSmooth)
        m_smoothAlgorithm = algorithm;
}

QQuickItem* ShapeFactory::createItem(const QuivraTypes::ShapeType& type, QQuickItem* parent) const
{
    IShape* item = newItem(type, nullptr, parent);
    if (!item)
        return nullptr;
    // The model has to exist before bindModel can connect to it. The type is set last because one
    // item class serves several types, for example PenItem for Pen, Highlight and Eraser.
    item->createModel();
    item->bindModel();
    item->setType(type);
    return item;
}

QQuickItem* ShapeFactory::createItem(ShapeModel* model, QQuickItem* parent) const
{
    if (!model)
        return nullptr;
    IShape* item = newItem(model->type(), model, parent);
    if (!item) {
        WB_WARN << "no item for a model of type" << model->type() << "and class" << model->metaObject()->className();
        return nullptr;
    }
    item->createModel();
    item->bindModel();
    item->setType(QuivraTypes::ShapeType(model->type()));
    // Emitted after binding, so that whatever is connected to the model by then hears of values
    // that were set before the item existed.
    model->emitAllChanged();
    return item;
}
