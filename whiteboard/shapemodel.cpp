/*
 * Holds the state that the whiteboard's shape kinds have in common and moves it between memory, a
 * variant map and JSON. The two readers treat missing keys differently: the variant map form falls
 * back to the current values, while the JSON form reads without looking at them. Both assign
 * members directly, so listeners hear nothing until emitAllChanged() runs. Edits go through the
 * setters; setGeometry() and applyScale() are built from those, so one call can emit several
 * signals in a row.
 */
#include "whiteboard/shapemodel.h"

#include "whiteboard/shapegeometry.h"
#include "whiteboard/shapejson.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

// A random uuid makes the model identifiable before anything is loaded; setId() or a reader
// replaces it later.
ShapeModel::ShapeModel(QObject* parent)
    : QObject(parent)
    , m_uuid(QUuid::createUuid())
    // Two years ahead, so shapes made here stack above any dated by their items.
    , m_creationDate(QDateTime::currentDateTime().addYears(2).toMSecsSinceEpoch())
    , m_modificationDate(m_creationDate)
{
}

ShapeModel::~ShapeModel() = default;

// Does nothing here; a kind that smooths its input overrides it.
void ShapeModel::setSmoothParameters(const double&, const int&, const int&) {}

QColor ShapeModel::defaultBrushColor() const
{
    return QColor(Qt::transparent);
}

QString ShapeModel::text() const
{
    return QString();
}

// Style goes into a nested map under shapeProps, while toJson() writes the style keys beside the
// others. The state is included here, and the JSON leaves it out.
void ShapeModel::toVariantMap(QVariantMap& map) const
{
    map.insert(QStringLiteral("uuid"), m_uuid);
    map.insert(QStringLiteral("type"), m_type);
    map.insert(QStringLiteral("position"), m_position);
    map.insert(QStringLiteral("size"), m_size);
    QVariantMap props;
    m_shapeProperties.toVariantMap(props);
    map.insert(QStringLiteral("shapeProps"), props);
    map.insert(QStringLiteral("currentState"), m_currentState);
    map.insert(QStringLiteral("rotation"), m_rotation);
    map.insert(QStringLiteral("creationDate"), m_creationDate);
    map.insert(QStringLiteral("modificationDate"), m_modificationDate);
}

void ShapeModel::fromVariantMap(const QVariantMap& map, bool* ok)
{
    // A missing uuid falls back to id(), whose bytes parse back to the same uuid. The value may be
    // a QUuid, as toVariantMap() writes it, or text; text that does not parse gives a null uuid.
    const QVariant uuid = map.value(QStringLiteral("uuid"), id());
    m_uuid = uuid.userType() == QMetaType::QUuid ? uuid.toUuid() : QUuid::fromString(uuid.toString());
    m_type = map.value(QStringLiteral("type"), m_type).toInt();
    m_position = map.value(QStringLiteral("position"), m_position).toPointF();
    m_size = map.value(QStringLiteral("size"), m_size).toSizeF();
    m_shapeProperties.fromVariantMap(map.value(QStringLiteral("shapeProps")).toMap());
    m_currentState = map.value(QStringLiteral("currentState"), m_currentState).toInt();
    // No key here names a group, so a shape saved while grouped comes back as a plain finished
    // one.
    if (m_currentState == QuivraTypes::Grouped)
        m_currentState = QuivraTypes::Drawed;
    m_rotation = map.value(QStringLiteral("rotation"), m_rotation).toDouble();
    m_creationDate = map.value(QStringLiteral("creationDate"), m_creationDate).toLongLong();
    m_modificationDate = map.value(QStringLiteral("modificationDate"), m_modificationDate).toLongLong();
    if (ok)
        *ok = true;
}

void ShapeModel::toJson(QJsonObject& json) const
{
    json.insert(QStringLiteral("uuid"), m_uuid.toString());
    json.insert(QStringLiteral("type"), m_type);
    json.insert(QStringLiteral("position"), shapejson::pointToJson(m_position));
    json.insert(QStringLiteral("size"), shapejson::sizeToJson(m_size));
    m_shapeProperties.toJson(json);
    json.insert(QStringLiteral("rotation"), m_rotation);
    json.insert(QStringLiteral("scale"), m_scale);
    json.insert(QStringLiteral("creationDate"), m_creationDate);
    json.insert(QStringLiteral("modificationDate"), m_modificationDate);
}

// Replaces rather than merges: without a rotation key the shape gets 0, without scale 1, and
// without a readable uuid a null one. The external id and the percentages stay as they were.
void ShapeModel::fromJson(const QJsonObject& json)
{
    m_uuid = QUuid::fromString(json.value(QStringLiteral("uuid")).toString());
    m_type = shapejson::readInt(json.value(QStringLiteral("type")));
    m_position = shapejson::readPoint(json.value(QStringLiteral("position")));
    m_size = shapejson::readSize(json.value(QStringLiteral("size")));
    m_shapeProperties.fromJson(json);
    // The JSON holds no state, so this moves a loaded shape out of the Drawing state that a new
    // model starts in.
    m_currentState = QuivraTypes::Drawed;
    m_rotation = json.value(QStringLiteral("rotation")).toDouble(0.0);
    m_scale = json.value(QStringLiteral("scale")).toDouble(1.0);
    m_creationDate = shapejson::readDate(json.value(QStringLiteral("creationDate")));
    m_modificationDate = shapejson::readDate(json.value(QStringLiteral("modificationDate")));
}

// Lets listeners catch up after fromJson() or fromVariantMap(). Being virtual, it is also where a
// kind can add signals of its own.
void ShapeModel::emitAllChanged()
{
    Q_EMIT typeChanged();
    Q_EMIT positionChanged();
    Q_EMIT sizeChanged();
    Q_EMIT rotationChanged();
    Q_EMIT lineColorChanged();
    Q_EMIT lineWidthChanged();
    Q_EMIT brushColorChanged();
    Q_EMIT currentStateChanged();
    Q_EMIT creationDateChanged();
    Q_EMIT modificationDateChanged();
    Q_EMIT uploadingPercentChanged();
}

// Multiplies line width and size by scale, and moves the position unless keepPosition is set. The
// factor is relative to the current size: two calls with 2.0 make a shape four times as wide.
void ShapeModel::applyScale(const double& scale, bool keepPosition)
{
    m_scale = scale;
    // At least 2: width 3 at 0.5 gives 1.5 and becomes 2, while width 5 at 1.5 gives 7.5 and is
    // cut to 7. An unset width reads as 0 and also ends at 2.
    const double width = std::max(lineWidth() * scale, 2.0);
    // A huge factor saturates instead of overflowing the int.
    setLineWidth(width >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                           : static_cast<int>(width));
    // Must come before setSize(), because the helper is handed the size from before scaling.
    setPosition(keepPosition ? m_position : scalePositionAboutCentre(m_position, m_size, scale));
    setSize(QSizeF(m_size.width() * scale, m_size.height() * scale));
}

void ShapeModel::setPosition(const QPointF& position)
{
    // QPointF compares with a tolerance, so a move the size of a rounding error neither updates
    // nor signals.
    if (m_position == position)
        return;
    m_position = position;
    Q_EMIT positionChanged();
}

void ShapeModel::setSize(const QSizeF& size)
{
    // The tolerance is relative to the smaller value, so going from 0 to 0.001 still counts as a
    // change. Both sides must match for the call to be dropped.
    if (qFuzzyCompare(m_size.width(), size.width()) && qFuzzyCompare(m_size.height(), size.height()))
        return;
    m_size = size;
    Q_EMIT sizeChanged();
}

// Signals on each call, also when the type stays the same.
void ShapeModel::setType(int type)
{
    m_type = type;
    Q_EMIT typeChanged();
}

void ShapeModel::setCurrentState(int state)
{
    if (m_currentState == state)
        return;
    m_currentState = state;
    Q_EMIT currentStateChanged();
}

void ShapeModel::setLineColor(const QColor& color)
{
    // ShapeProperties does the comparing, and its result decides whether to signal. The brush and
    // width setters work the same way.
    if (m_shapeProperties.setLineColor(color))
        Q_EMIT lineColorChanged();
}

void ShapeModel::setBrushColor(const QColor& color)
{
    if (m_shapeProperties.setBrushColor(color))
        Q_EMIT brushColorChanged();
}

void ShapeModel::setLineWidth(int width)
{
    if (m_shapeProperties.setLineWidth(width))
        Q_EMIT lineWidthChanged();
}

void ShapeModel::setRotation(double rotation)
{
    if (m_rotation == rotation)
        return;
    m_rotation = rotation;
    Q_EMIT rotationChanged();
}

void ShapeModel::setCreationDate(qint64 date)
{
    if (m_creationDate == date)
        return;
    m_creationDate = date;
    Q_EMIT creationDateChanged();
}

void ShapeModel::setModificationDate(qint64 date)
{
    if (m_modificationDate == date)
        return;
    m_modificationDate = date;
    Q_EMIT modificationDateChanged();
}

// Stored as given, with no range applied.
void ShapeModel::setUploadingPercent(double percent)
{
    if (m_uploadingPercent == percent)
        return;
    m_uploadingPercent = percent;
    Q_EMIT uploadingPercentChanged();
}

void ShapeModel::setDownloadingPercent(double percent)
{
    if (m_downloadingPercent == percent)
        return;
    m_downloadingPercent = percent;
    Q_EMIT downloadingPercentChanged();
}

// Emits nothing, so whoever needs the new id has to ask for it.
void ShapeModel::setExternalId(const QByteArray& id)
{
    m_externalId = id;
}

// Takes the text form that id() returns; text that does not parse leaves a null uuid. Emits
// nothing.
void ShapeModel::setId(const QByteArray& id)
{
    m_uuid = QUuid::fromString(QLatin1String(id));
}

void ShapeModel::setGeometry(const QPointF& position, const double& rotation, const double& scale, bool keepPosition)
{
    // Comes first because applyScale() starts from this position when it moves the shape about its
    // centre.
    setPosition(position);
    setRotation(rotation);
    // Skipping 1.0 is more than a shortcut: applyScale(1.0) would still raise a line width of 1 to
    // its minimum of 2 and overwrite m_scale.
    if (scale != 1.0)
        applyScale(scale, keepPosition);
}
