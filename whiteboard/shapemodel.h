/*
 * Base for the whiteboard's shape kinds; it cannot be created by itself, because addPoint() is
 * left to the subclass. The plain getters read members inline, the style ones by way of
 * ShapeProperties. The map and JSON methods are virtual so that a kind can add keys of its own; an
 * override that drops the base call loses the common fields. The setters are not virtual, so a
 * kind follows changes through the signals.
 */
#pragma once

#include "whiteboard/quivratypes.h"
#include "whiteboard/shapeproperties.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QUuid>
#include <QVariantMap>

#include <limits>

// Identity, geometry, style, state and dates of one whiteboard shape, and its
// shape JSON. Lives on the GUI thread. Readers (JSON, variant map) assign
// fields without change signals; setters signal only on a real change.
class ShapeModel : public QObject
{
    Q_OBJECT
public:
    // Both coordinates hold this while a point or size is not set yet.
    static constexpr double kUnset = std::numeric_limits<double>::max();

    explicit ShapeModel(QObject* parent = nullptr);
    ~ShapeModel() override;

    virtual void addPoint(const QPointF& point) = 0;
    virtual void setSmoothParameters(const double& factor, const int& stretchSize, const int& backwardMatch);
    virtual QColor defaultBrushColor() const;
    virtual void toVariantMap(QVariantMap& map) const;
    virtual void fromVariantMap(const QVariantMap& map, bool* ok = nullptr);
    virtual void toJson(QJsonObject& json) const;
    virtual void fromJson(const QJsonObject& json);
    virtual void emitAllChanged();
    virtual QString text() const;
    virtual void applyScale(const double& scale, bool keepPosition);

    QUuid uuid() const { return m_uuid; }
    // The uuid as text with braces, the form setId() takes back.
    QByteArray id() const { return m_uuid.toByteArray(); }
    QByteArray externalId() const { return m_externalId; }
    int type() const { return m_type; }
    QPointF position() const { return m_position; }
    QSizeF size() const { return m_size; }
    double rotation() const { return m_rotation; }
    double scale() const { return m_scale; }
    int currentState() const { return m_currentState; }
    QColor lineColor() const { return m_shapeProperties.lineColor(); }
    QColor brushColor() const { return m_shapeProperties.brushColor(); }
    // Reads as 0 while no width was set, so applyScale() does not multiply a -1.
    int lineWidth() const { return m_shapeProperties.lineWidth(); }
    // A copy: changing it leaves the model as it was.
    ShapeProperties shapeProperties() const { return m_shapeProperties; }
    qint64 creationDate() const { return m_creationDate; }
    qint64 modificationDate() const { return m_modificationDate; }
    double uploadingPercent() const { return m_uploadingPercent; }
    double downloadingPercent() const { return m_downloadingPercent; }

    void setPosition(const QPointF& position);
    void setSize(const QSizeF& size);
    void setType(int type);
    void setCurrentState(int state);
    void setLineColor(const QColor& color);
    void setBrushColor(const QColor& color);
    void setLineWidth(int width);
    void setRotation(double rotation);
    void setCreationDate(qint64 date);
    void setModificationDate(qint64 date);
    void setUploadingPercent(double percent);
    void setDownloadingPercent(double percent);
    void setExternalId(const QByteArray& id);
    void setId(const QByteArray& id);
    // scale is a factor on the current size, not a target size.
    void setGeometry(const QPointF& position, const double& rotation, const double& scale, bool keepPosition);

Q_SIGNALS:
    void positionChanged();
    void sizeChanged();
    void typeChanged();
    void currentStateChanged();
    void lineColorChanged();
    void brushColorChanged();
    void lineWidthChanged();
    void rotationChanged();
    void creationDateChanged();
    void modificationDateChanged();
    void uploadingPercentChanged();
    void downloadingPercentChanged();

private:
    QUuid m_uuid;
    // Separate from m_uuid, and not written by this class's JSON or variant map.
    QByteArray m_externalId;
    int m_type = QuivraTypes::None;
    QPointF m_position{kUnset, kUnset};
    // Both sides start at kUnset, so the first real size differs and is signalled.
    QSizeF m_size{kUnset, kUnset};
    ShapeProperties m_shapeProperties;
    int m_currentState = QuivraTypes::Drawing;
    double m_rotation = 0.0;
    // The factor last applied or read. After applyScale() m_size already has it multiplied in, so
    // it must not be applied again on loading.
    double m_scale = 1.0;
    // Milliseconds since the epoch. Must stay declared ahead of m_modificationDate, whose initial
    // value is copied from it in the constructor.
    qint64 m_creationDate = 0;
    qint64 m_modificationDate = 0;
    double m_uploadingPercent = 0.0;
    double m_downloadingPercent = 0.0;
};
