#pragma once

#include "whiteboard/quivratypes.h"
#include "whiteboard/shapeproperties.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QPen>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QUuid>

#include <limits>
#include <optional>

class ShapeModel;

// Scale, rotation and position of a shape after a gesture.
struct ShapeTransform
{
    double scale = 1.0;
    double rotation = 0.0;
    QPointF position;
};
Q_DECLARE_METATYPE(ShapeTransform)

struct ShapeResize
{
    QPointF position;
    QSizeF size;
};
Q_DECLARE_METATYPE(ShapeResize)
Q_DECLARE_METATYPE(ShapeProperties)

// A shape on the whiteboard: a scene-graph item owning one shape model. The
// behaviour every kind shares lives here and reaches the model through
// model(); Shape<T> holds the model with its own type.
class IShape : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QuivraTypes::ShapeType type READ type NOTIFY typeChanged)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor)
    Q_PROPERTY(int lineWidth READ lineWidth WRITE setLineWidth)
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor)
    Q_PROPERTY(bool createByUser READ createByUser WRITE setCreateByUser)
    Q_PROPERTY(QuivraTypes::ShapeState currentState READ currentState WRITE setCurrentState NOTIFY currentStateChanged)
    Q_PROPERTY(double minRotation READ minRotation NOTIFY minRotationChanged)
    Q_PROPERTY(double maxRotation READ maxRotation NOTIFY maxRotationChanged)
    Q_PROPERTY(double uploadingPercent READ uploadingPercent WRITE setUploadingPercent NOTIFY uploadingPercentChanged)
    Q_PROPERTY(double downloadingPercent READ downloadingPercent WRITE setDownloadingPercent NOTIFY downloadingPercentChanged)
public:
    static constexpr double kUnset = std::numeric_limits<double>::max();

    explicit IShape(QQuickItem* parent = nullptr);
    ~IShape() override;

    virtual void addPoint(const QPointF& point);
    virtual void finishShape();
    virtual void setDrawingSurface(IShape* surface);
    virtual IShape* takeDrawingSurface();
    Q_INVOKABLE virtual QByteArray id() const;
    Q_INVOKABLE virtual QByteArray externalId() const;
    virtual QuivraTypes::ShapeType type() const;
    virtual void setType(const QuivraTypes::ShapeType& type);
    virtual bool createByUser() const;
    virtual void setCreateByUser(bool byUser);
    virtual void setSmoothParameters(const double& factor, const int& stretchSize, const int& backwardMatch);
    virtual QColor lineColor() const;
    virtual QRgb lineColorRgba() const;
    virtual void setLineColor(const QColor& color);
    virtual int lineWidth() const;
    virtual void setLineWidth(const int& width);
    virtual QColor brushColor() const;
    virtual QRgb brushColorRgba() const;
    virtual void setBrushColor(const QColor& color);
    Q_INVOKABLE virtual int alphaLevel() const;
    Q_INVOKABLE virtual void setAlphaLevel(int alpha);
    virtual ShapeModel* model() const = 0;
    virtual QPen pen() const;
    virtual ShapeProperties properties() const;
    virtual void setCurrentState(QuivraTypes::ShapeState state);
    virtual QuivraTypes::ShapeState currentState() const;
    Q_INVOKABLE virtual void setUploadingPercent(double percent);
    Q_INVOKABLE virtual void setDownloadingPercent(double percent);
    Q_INVOKABLE virtual double uploadingPercent() const;
    Q_INVOKABLE virtual double downloadingPercent() const;
    virtual double minRotation() const;
    virtual double maxRotation() const;
    virtual void setBlurContour(bool blur);
    Q_INVOKABLE virtual bool pinchEnabled() const;
    Q_INVOKABLE virtual void pinchFinished(double scale, double rotation, bool notifyPersistence);
    Q_INVOKABLE void pinchFinished(double scale, double rotation) { pinchFinished(scale, rotation, true); }
    Q_INVOKABLE virtual void dragFinished(QPointF position, bool notifyPersistence);
    Q_INVOKABLE void dragFinished(QPointF position) { dragFinished(position, true); }
    virtual void markSaved();
    virtual void markDrawn();
    virtual void joinGroup(QQuickItem* group);
    virtual void leaveGroup(QQuickItem* newParent);
    virtual QRectF frameRect() const;
    virtual void createModel();
    virtual void bindModel();
    virtual void moveTo(const QPointF& position);
    virtual void setShapeX(double x);
    virtual void setShapeY(double y);
    virtual void setStackingOrder(double order);
    virtual void setShapeSize(const QSizeF& size);
    virtual void setShapeWidth(double width);
    virtual void setShapeHeight(double height);
    virtual bool isValid() const;
    Q_INVOKABLE virtual bool hasContent() const;
    Q_INVOKABLE virtual QString text() const;
    Q_INVOKABLE virtual void setText(const QString& text, bool notifyPersistence);
    // Point in item coordinates; tolerance -1 takes the kind's default.
    Q_INVOKABLE virtual bool isInHitArea(const QPointF& point, int tolerance);
    Q_INVOKABLE bool isInHitArea(const QPointF& point) { return isInHitArea(point, -1); }
    Q_INVOKABLE virtual void setCreationDate(const double& date);
    Q_INVOKABLE virtual void setModificationDate(const double& date);
    virtual void markForRemoval();
    virtual bool isMarkedForRemoval() const;
    virtual void clearStroke();
    virtual bool isAreaSelectable() const;
    virtual void setAreaSelectable(bool selectable);
    virtual void rebuildHitPath();

    bool blurContour() const { return m_blurContour; }

Q_SIGNALS:
    void clicked(IShape* item);
    void unlocked();
    void typeChanged();
    void currentStateChanged();
    void pinchEnabled(bool enabled);
    void minRotationChanged();
    void maxRotationChanged();
    void updated(QString shapeId, ShapeProperties properties, bool notifyPersistence);
    void trasformed(QString shapeId, ShapeTransform properties, bool notifyPersistence);
    void multipleTrasformed(QList<QUuid> shapeIds, QList<ShapeTransform> properties, bool notifyPersistence);
    void resized(QString shapeId, ShapeResize resize, bool notifyPersistence);
    void textChanged(QString shapeId, bool notifyPersistence);
    void shapeEnded();
    void removed();
    void uploadingPercentChanged();
    void downloadingPercentChanged();

protected:
    // The construction steps shared by every kind, run once the model is stored.
    void initialise(bool hasModel);
    // Builds the outline pen from the model's colour and width when missing.
    void ensureOutlinePen();
    QString shapeId() const;
    // The canvas position of a grouped item whose size is scaled by factor.
    QPointF memberCanvasPosition(double factor) const;
    // The hit square around point: half side 36 for tolerance -1, else tolerance / 2.
    static QRectF hitSquare(const QPointF& point, int tolerance);
    static bool fuzzyEqual(const QPointF& a, const QPointF& b);
    static bool fuzzyEqual(double a, double b);
    // The end of a resize gesture: stores a new position or size in the
    // model and says which of them changed.
    struct ResizeStep
    {
        bool moved = false;
        bool sized = false;
    };
    ResizeStep applyResize(const QPointF& position, const QSizeF& size);

    // Connections of the model's geometry and state to the item.
    void bindGeometry();
    void bindStyle();
    void bindProgress();

    QPointF m_lastDragPosition{kUnset, kUnset};
    double m_lastPinchScale = kUnset;
    double m_lastPinchRotation = kUnset;
    QSizeF m_lastResizeSize{kUnset, kUnset};

private:
    // The outline pen takes the model's new line colour and width.
    void followOutline();

    std::optional<QPen> m_outlinePen;
    bool m_blurContour = false;
    bool m_markedForRemoval = false;
    bool m_areaSelectable = true;
    bool m_createdByUser = true;
};

// Implements IShape for models of kind T. The item owns its model.
template <typename T>
class Shape : public IShape
{
public:
    explicit Shape(QQuickItem* parent = nullptr, T* model = nullptr)
        : IShape(parent)
        , m_model(model)
    {
        initialise(model != nullptr);
    }
    ~Shape() override
    {
        if (m_model) {
            m_model->disconnect(this);
            m_model->deleteLater();
        }
    }

    ShapeModel* model() const override { return m_model; }
    T* shapeModel() const { return m_model; }

protected:
    // createModel: adopts a new model when the item has none.
    void adoptModel(T* model)
    {
        if (!m_model)
            m_model = model;
        else
            delete model;
    }

private:
    T* m_model;
};
