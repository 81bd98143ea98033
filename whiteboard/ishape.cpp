/*
 * Implements the behaviour shared by the shape kinds on top of model(), which may be null: reads
 * of model data then give a default and writes to it do nothing. Setters of model data write to
 * the model, and the connections made by bindModel carry its changes back to the item's geometry,
 * stacking order and pen. While a shape is grouped, its item position is relative to the group but
 * its model position stays in canvas coordinates, so the two are converted rather than copied.
 * Finished drags and pinches store their result in the model and, for ungrouped shapes, report it
 * through trasformed.
 */
#include "whiteboard/ishape.h"

#include "whiteboard/shapegeometry.h"
#include "whiteboard/shapemodel.h"

#include <cmath>

namespace {

// Queued connections need these signal argument types registered. The static local makes the
// registration run once, however many shapes are built.
void registerShapeMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<ShapeTransform>("ShapeTransform");
        qRegisterMetaType<ShapeResize>("ShapeResize");
        qRegisterMetaType<ShapeProperties>("ShapeProperties");
        qRegisterMetaType<QList<QUuid>>("QList<QUuid>");
        qRegisterMetaType<QList<ShapeTransform>>("QList<ShapeTransform>");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

IShape::IShape(QQuickItem* parent)
    : QQuickItem(parent)
{
    registerShapeMetaTypes();
}

IShape::~IShape() = default;

// Called from the Shape constructor rather than from IShape's own: model() is pure virtual until
// the Shape part is being built, and ensureOutlinePen needs the stored model.
void IShape::initialise(bool hasModel)
{
    if (hasModel) {
        setFlag(ItemHasContents);
        ensureOutlinePen();
    } else {
        // Above everything until the model's creation date gives the real order.
        setZ(kUnset);
    }
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::AllButtons);
    setTransformOrigin(Center);
    Q_EMIT typeChanged();
    Q_EMIT currentStateChanged();
    Q_EMIT minRotationChanged();
    Q_EMIT maxRotationChanged();
}

void IShape::ensureOutlinePen()
{
    if (m_outlinePen || !model())
        return;
    m_outlinePen = QPen(QBrush(model()->lineColor(), Qt::SolidPattern), model()->lineWidth(), Qt::SolidLine,
                        Qt::RoundCap, Qt::RoundJoin);
}

QString IShape::shapeId() const
{
    return QString::fromLatin1(id());
}

// qFuzzyCompare is relative to the smaller value, so it would reject 0 against 1e-13. When either
// side is exactly 0, both are tested with qFuzzyIsNull instead, which accepts that pair.
bool IShape::fuzzyEqual(double a, double b)
{
    if (a == 0.0 || b == 0.0)
        return qFuzzyIsNull(a) && qFuzzyIsNull(b);
    return qFuzzyCompare(a, b);
}

bool IShape::fuzzyEqual(const QPointF& a, const QPointF& b)
{
    return fuzzyEqual(a.x(), b.x()) && fuzzyEqual(a.y(), b.y());
}

QRectF IShape::hitSquare(const QPointF& point, int tolerance)
{
    // Tolerance is an int, so the division drops the remainder: 5 gives a half side of 2 and a 4
    // by 4 square, while -1 gives 72 by 72.
    const double half = tolerance == -1 ? 36 : tolerance / 2;
    return QRectF(point.x() - half, point.y() - half, 2 * half, 2 * half);
}

// Compares with the last gesture values, which start at kUnset so that a first resize counts as a
// change. The drag position is shared with dragFinished, so a drag ending where the resize left
// the shape is ignored. Going from 100 by 50 to 100 by 60 at the same position returns moved false
// and sized true.
IShape::ResizeStep IShape::applyResize(const QPointF& position, const QSizeF& size)
{
    ResizeStep step;
    if (!model())
        return step;
    if (!fuzzyEqual(position, m_lastDragPosition)) {
        m_lastDragPosition = position;
        model()->setPosition(position);
        step.moved = true;
    }
    if (!fuzzyEqual(size.width(), m_lastResizeSize.width()) || !fuzzyEqual(size.height(), m_lastResizeSize.height())) {
        m_lastResizeSize = size;
        model()->setSize(size);
        step.sized = true;
    }
    return step;
}

void IShape::addPoint(const QPointF&) {}

void IShape::finishShape()
{
    Q_EMIT shapeEnded();
}

void IShape::setDrawingSurface(IShape*) {}

IShape* IShape::takeDrawingSurface()
{
    return nullptr;
}

QByteArray IShape::id() const
{
    return model() ? model()->id() : QByteArray();
}

QByteArray IShape::externalId() const
{
    return model() ? model()->externalId() : QByteArray();
}

QuivraTypes::ShapeType IShape::type() const
{
    return model() ? QuivraTypes::ShapeType(model()->type()) : QuivraTypes::None;
}

void IShape::setType(const QuivraTypes::ShapeType& type)
{
    if (model())
        model()->setType(type);
}

bool IShape::createByUser() const
{
    return m_createdByUser;
}

void IShape::setCreateByUser(bool byUser)
{
    m_createdByUser = byUser;
}

void IShape::setSmoothParameters(const double& factor, const int& stretchSize, const int& backwardMatch)
{
    if (model())
        model()->setSmoothParameters(factor, stretchSize, backwardMatch);
}

QColor IShape::lineColor() const
{
    return model() ? model()->lineColor() : QColor();
}

QRgb IShape::lineColorRgba() const
{
    return lineColor().rgba();
}

void IShape::setLineColor(const QColor& color)
{
    if (model())
        model()->setLineColor(color);
}

int IShape::lineWidth() const
{
    return model() ? model()->lineWidth() : 0;
}

void IShape::setLineWidth(const int& width)
{
    if (model())
        model()->setLineWidth(width);
}

QColor IShape::brushColor() const
{
    return model() ? model()->brushColor() : QColor();
}

QRgb IShape::brushColorRgba() const
{
    return brushColor().rgba();
}

void IShape::setBrushColor(const QColor& color)
{
    if (model())
        model()->setBrushColor(color);
}

int IShape::alphaLevel() const
{
    return lineColor().alpha();
}

void IShape::setAlphaLevel(int alpha)
{
    if (!model())
        return;
    QColor color = model()->lineColor();
    if (alpha == color.alpha())
        return;
    color.setAlpha(alpha);
    model()->setLineColor(color);
}

QPen IShape::pen() const
{
    return m_outlinePen ? *m_outlinePen : QPen();
}

ShapeProperties IShape::properties() const
{
    return model() ? model()->shapeProperties() : ShapeProperties();
}

void IShape::setCurrentState(QuivraTypes::ShapeState state)
{
    if (model())
        model()->setCurrentState(state);
}

QuivraTypes::ShapeState IShape::currentState() const
{
    return model() ? QuivraTypes::ShapeState(model()->currentState()) : QuivraTypes::Drawing;
}

void IShape::setUploadingPercent(double percent)
{
    if (model())
        model()->setUploadingPercent(percent);
}

void IShape::setDownloadingPercent(double percent)
{
    if (model())
        model()->setDownloadingPercent(percent);
}

double IShape::uploadingPercent() const
{
    return model() ? model()->uploadingPercent() : 0.0;
}

double IShape::downloadingPercent() const
{
    return model() ? model()->downloadingPercent() : 0.0;
}

double IShape::minRotation() const
{
    return -std::numeric_limits<double>::infinity();
}

double IShape::maxRotation() const
{
    return std::numeric_limits<double>::infinity();
}

void IShape::setBlurContour(bool blur)
{
    m_blurContour = blur;
}

bool IShape::pinchEnabled() const
{
    return true;
}

// Expects the group's parent to be the canvas. The member's size is multiplied by factor before
// the group's scale and rotation are worked in. The result is 2a - b, the mirror of b about a: a =
// (10, 10) and b = (12, 9) give (8, 11).
QPointF IShape::memberCanvasPosition(double factor) const
{
    QQuickItem* group = parentItem();
    if (!group)
        return position();
    QQuickItem* canvas = group->parentItem();
    const QPointF q = group->mapToItem(canvas, position());
    const double w = width() * factor;
    const double h = height() * factor;
    const QPointF a = unscalePositionAboutCentre(q, QSizeF(w, h), group->scale());
    const QPointF b = rotateCorner(a, QRectF(a, QSizeF(w, h)), group->rotation());
    return a - (b - a);
}

// A shape marked for removal ends its gesture with removed and stores nothing. For a group member
// the position argument is ignored and the canvas position is computed instead; the model is
// updated, but trasformed is not emitted.
void IShape::dragFinished(QPointF position, bool notifyPersistence)
{
    if (m_markedForRemoval) {
        Q_EMIT removed();
        return;
    }
    const bool grouped = currentState() == QuivraTypes::Grouped;
    const QPointF p = grouped ? memberCanvasPosition(scale()) : position;
    if (fuzzyEqual(p, m_lastDragPosition))
        return;
    m_lastDragPosition = p;
    if (!model())
        return;
    model()->setGeometry(p, model()->rotation(), scale(), false);
    if (!grouped)
        Q_EMIT trasformed(shapeId(), ShapeTransform{scale(), model()->rotation(), p}, notifyPersistence);
}

void IShape::pinchFinished(double scaleFactor, double rotationAngle, bool notifyPersistence)
{
    if (m_markedForRemoval) {
        Q_EMIT removed();
        return;
    }
    if (scaleFactor == m_lastPinchScale && rotationAngle == m_lastPinchRotation)
        return;
    const bool grouped = currentState() == QuivraTypes::Grouped;
    QPointF p;
    double r;
    if (!grouped) {
        p = position();
        r = rotation();
    } else {
        // Scaling spreads members from the group's origin: at factor 1.5 a member at (20, 10)
        // moves to (30, 15). This must precede memberCanvasPosition, which reads position() and
        // applies the factor to the width and height itself.
        setPosition(position() * scaleFactor);
        p = memberCanvasPosition(scaleFactor);
        r = rotation() + rotationAngle;
    }
    m_lastPinchScale = scaleFactor;
    m_lastPinchRotation = r;
    setScale(1.0);
    // A member keeps its position: it is relative to the group.
    if (model())
        model()->setGeometry(p, r, scaleFactor, grouped);
    if (!grouped)
        Q_EMIT trasformed(shapeId(), ShapeTransform{scaleFactor, r, p}, notifyPersistence);
    rebuildHitPath();
}

void IShape::markSaved()
{
    setCurrentState(QuivraTypes::Saved);
}

void IShape::markDrawn()
{
    setCurrentState(QuivraTypes::Drawed);
}

void IShape::joinGroup(QQuickItem* group)
{
    setCurrentState(QuivraTypes::Grouped);
    // Must come before setParentItem, since position() still refers to the old parent. The model
    // is not written: it keeps the canvas position while the item takes the relative one.
    setPosition(group->mapFromItem(parentItem(), position()));
    setParentItem(group);
}

void IShape::leaveGroup(QQuickItem* newParent)
{
    // The state changes first so that moveTo uses the model's canvas position as it is instead of
    // mapping it into the group, which is still the parent. The group's scale is read before the
    // parent changes: group scale 2 and own scale 1.5 leave the shape at 3.
    setCurrentState(QuivraTypes::Drawed);
    const double groupScale = parentItem() ? parentItem()->scale() : 1.0;
    const double newScale = groupScale * scale();
    if (model()) {
        moveTo(model()->position());
        setRotation(model()->rotation());
        model()->setRotation(model()->rotation());
    }
    setScale(newScale);
    setParentItem(newParent);
}

QRectF IShape::frameRect() const
{
    const QRectF bounds = boundingRect();
    QRectF frame(0, 0, bounds.right() * scale(), bounds.bottom() * scale());
    if (model())
        return frame.translated(model()->position());
    // Without a model the origin moves back by half the growth, because items scale about their
    // centre: a width of 100 at scale 1.5 grows by 50, so the left edge moves 25 to the left.
    return frame.translated(position()
                            - QPointF((scale() - 1) * width() / 2, (scale() - 1) * height() / 2));
}

void IShape::createModel() {}

// Position and rotation are not followed for group members, whose item position is relative to the
// group, while size is followed in every state.
void IShape::bindGeometry()
{
    ShapeModel* m = model();
    connect(m, &ShapeModel::currentStateChanged, this, [this] { Q_EMIT currentStateChanged(); });
    connect(m, &ShapeModel::positionChanged, this, [this] {
        if (model() && currentState() != QuivraTypes::Grouped)
            setPosition(model()->position());
    });
    connect(m, &ShapeModel::rotationChanged, this, [this] {
        if (model() && currentState() != QuivraTypes::Grouped)
            setRotation(model()->rotation());
    });
    connect(m, &ShapeModel::sizeChanged, this, [this] {
        if (model())
            setSize(model()->size());
    });
    // Later shapes lie above earlier ones.
    connect(m, &ShapeModel::creationDateChanged, this, [this] {
        if (model())
            setZ(double(model()->creationDate()));
    });
}

void IShape::bindStyle()
{
    ShapeModel* m = model();
    connect(m, &ShapeModel::typeChanged, this, [this] { Q_EMIT typeChanged(); });
    connect(m, &ShapeModel::lineColorChanged, this, &IShape::followOutline);
    connect(m, &ShapeModel::lineWidthChanged, this, &IShape::followOutline);
    connect(m, &ShapeModel::brushColorChanged, this, [this] {
        update();
        Q_EMIT updated(shapeId(), properties(), true);
    });
}

void IShape::followOutline()
{
    if (!model())
        return;
    // An item built without a model has no pen yet, as initialise creates it only when a model is
    // passed in, and the lines below dereference the optional.
    ensureOutlinePen();
    m_outlinePen->setColor(model()->lineColor());
    m_outlinePen->setWidth(model()->lineWidth());
    update();
    Q_EMIT updated(shapeId(), properties(), true);
}

void IShape::bindProgress()
{
    ShapeModel* m = model();
    connect(m, &ShapeModel::uploadingPercentChanged, this, [this] { Q_EMIT uploadingPercentChanged(); });
    connect(m, &ShapeModel::downloadingPercentChanged, this, [this] { Q_EMIT downloadingPercentChanged(); });
}

void IShape::bindModel()
{
    if (!model())
        return;
    bindStyle();
    bindGeometry();
    bindProgress();
}

// Takes p in canvas coordinates. For a member the item gets the mapped position while the model
// stores p itself; the resulting positionChanged does not overwrite the mapped value because
// bindGeometry skips members.
void IShape::moveTo(const QPointF& p)
{
    if (currentState() == QuivraTypes::Grouped && parentItem())
        setPosition(parentItem()->mapFromItem(parentItem()->parentItem(), p));
    else
        setPosition(p);
    if (model())
        model()->setPosition(p);
}

// The other coordinate comes from the model because a member's item position is relative to its
// group.
void IShape::setShapeX(double x)
{
    moveTo(QPointF(x, model() ? model()->position().y() : position().y()));
}

void IShape::setShapeY(double y)
{
    moveTo(QPointF(model() ? model()->position().x() : position().x(), y));
}

// The order is stored as the creation date, cut to a whole number (7.9 becomes 7), and reaches z
// through creationDateChanged once the model is bound.
void IShape::setStackingOrder(double order)
{
    if (model())
        model()->setCreationDate(qint64(order));
}

void IShape::setShapeSize(const QSizeF& size)
{
    if (model())
        model()->setSize(size);
}

void IShape::setShapeWidth(double w)
{
    if (model())
        model()->setSize(QSizeF(w, model()->size().height()));
}

void IShape::setShapeHeight(double h)
{
    if (model())
        model()->setSize(QSizeF(model()->size().width(), h));
}

bool IShape::isValid() const
{
    return false;
}

bool IShape::hasContent() const
{
    return true;
}

QString IShape::text() const
{
    return QStringLiteral("Shape");
}

void IShape::setText(const QString&, bool) {}

bool IShape::isInHitArea(const QPointF&, int)
{
    return false;
}

void IShape::setCreationDate(const double& date)
{
    if (model())
        model()->setCreationDate(qint64(date));
}

void IShape::setModificationDate(const double& date)
{
    if (model())
        model()->setModificationDate(qint64(date));
}

// Only sets the flag; removed is emitted when the next drag or pinch ends.
void IShape::markForRemoval()
{
    m_markedForRemoval = true;
}

bool IShape::isMarkedForRemoval() const
{
    return m_markedForRemoval;
}

void IShape::clearStroke() {}

bool IShape::isAreaSelectable() const
{
    return m_areaSelectable;
}

void IShape::setAreaSelectable(bool selectable)
{
    m_areaSelectable = selectable;
}

void IShape::rebuildHitPath() {}
