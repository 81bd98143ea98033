#pragma once

#include "media/media.h"

#include <QAbstractListModel>
#include <QList>
#include <QMutex>

namespace nuvel::media {

// The meeting's media items in row order, for QML and as the media manager's
// store. The model becomes the parent of every item appended to it; removing
// or clearing drops only the handle, so whoever removes an item decides when
// it is deleted. GUI thread only; the mutex serialises the structural changes.
class MediaListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Roles {
        IdRole = Qt::UserRole + 1,
        NameRole,
        TypeRole,
        StatusRole,
        ErrorRole,
        OwnerRole,
        OwnerIdRole,
        IsDownloadingRole,
        IsCancelingRole,
        SequenceRole,
        LocalUrlRole,
        FilesizeRole,
        UrlRole
    };
    Q_ENUM(Roles)

    explicit MediaListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    void append(const MediaPtr& media);
    void clear();
    void removeAt(int row);
    void remove(const MediaPtr& media);
    MediaPtr findById(const QString& id) const;
    QList<MediaPtr> items() const { return m_items; }
    bool contains(const MediaPtr& media) const;

Q_SIGNALS:
    void countChanged();

public Q_SLOTS:
    void onStatusChanged();
    void onErrorChanged();
    void onDownloadingChanged();
    void onCancelingChanged();

private:
    int rowOf(const QObject* media) const;
    void notifyRow(const QObject* sender, int role);

    QList<MediaPtr> m_items;
    QMutex m_mutex;
};

} // namespace nuvel::media
