/*
 * Stores a document's url and path on top of the common shape data and carries both through JSON
 * under the same two keys.
 */
#include "whiteboard/officedocumentmodel.h"

OfficeDocumentModel::OfficeDocumentModel(QObject* parent)
    : ShapeModel(parent)
{
    setType(QuivraTypes::OfficeDocument);
    setPosition(QPointF(0, 0));
    setSize(QSizeF(800, 600));
    setRotation(0);
    // There is no stroke to wait for, so the model starts out finished and addPoint ignores its
    // input.
    setCurrentState(QuivraTypes::Drawed);
}

void OfficeDocumentModel::addPoint(const QPointF&) {}

void OfficeDocumentModel::setUrl(const QString& url)
{
    if (m_url == url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
}

void OfficeDocumentModel::setPath(const QString& path)
{
    m_path = path;
}

void OfficeDocumentModel::toJson(QJsonObject& json) const
{
    ShapeModel::toJson(json);
    json.insert(QStringLiteral("path"), m_path);
    json.insert(QStringLiteral("url"), m_url);
}

void OfficeDocumentModel::fromJson(const QJsonObject& json)
{
    // The base reads its own fields first; a missing or non-string key here gives an empty string.
    ShapeModel::fromJson(json);
    m_path = json.value(QStringLiteral("path")).toString();
    m_url = json.value(QStringLiteral("url")).toString();
}
