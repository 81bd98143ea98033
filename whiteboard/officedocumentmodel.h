/*
 * Declares the data of a document shape. The url is a property that announces its changes, while
 * the path is plain data that is only stored and saved, without a signal.
 */
#pragma once

#include "whiteboard/shapemodel.h"

// A document placed on the board; the item draws it from `url`.
class OfficeDocumentModel : public ShapeModel
{
    Q_OBJECT
    Q_PROPERTY(QString url READ url NOTIFY urlChanged)
public:
    explicit OfficeDocumentModel(QObject* parent = nullptr);

    void addPoint(const QPointF& point) override;
    void toJson(QJsonObject& json) const override;
    void fromJson(const QJsonObject& json) override;

    QString url() const { return m_url; }
    void setUrl(const QString& url);
    QString path() const { return m_path; }
    void setPath(const QString& path);

Q_SIGNALS:
    void urlChanged();

private:
    QString m_path;
    QString m_url;
};
