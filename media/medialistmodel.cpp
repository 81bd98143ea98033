/*
 * Keeps a list of handles and presents each as a row whose roles are read from the item on demand,
 * so no field is copied into the model. Changes reach views in two ways: setData writes to the
 * item and announces the role itself, while an item's own status, error, downloading and canceling
 * signals go through a slot and notifyRow, which looks up the sender's current row. The structural
 * methods hold the mutex while they emit, and QMutex is not recursive, so a directly connected
 * slot must not call them again. The lookups take no lock.
 */
#include "media/medialistmodel.h"

#include <QDebug>
#include <QMutexLocker>

namespace nuvel::media {

MediaListModel::MediaListModel(QObject* parent) : QAbstractListModel(parent) {}

int MediaListModel::rowCount(const QModelIndex& parent) const
{
    // A list: rows have no children.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant MediaListModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_items.size())
        return {};
    // A row outlives its item: once the item is destroyed the handle is null, and the row stays,
    // with empty data, until it is removed.
    const Media* media = m_items.at(row).data();
    if (!media)
        return {};
    const bool web = media->type() == Media::TypeWeb || media->type() == Media::TypeWebVideo;
    switch (role) {
    case IdRole:
        return media->id();
    case NameRole:
        return media->name();
    case TypeRole:
        // The raw number, unlike the item's "type" property: a code of 42 reads as 42 here and as
        // TypeUnkown there. Status and error work the same way.
        return media->type();
    case StatusRole:
        return media->status();
    case ErrorRole:
        return media->error();
    case OwnerRole:
        return media->owner();
    case OwnerIdRole:
        return media->ownerId();
    case IsDownloadingRole:
        return media->downloading();
    case IsCancelingRole:
        return media->canceling();
    case SequenceRole:
        return media->sequence();
    case LocalUrlRole:
    case FilesizeRole: {
        // The type number can be changed during an item's life but its class cannot, so both are
        // checked. A WebMedia of type 8 gives a url and no filesize; a FileMedia whose type is set
        // to 3 gives neither.
        const auto* file = qobject_cast<const FileMedia*>(media);
        if (web || !file)
            return {};
        return role == LocalUrlRole ? QVariant(file->localUrl()) : QVariant(file->filesize());
    }
    case UrlRole: {
        const auto* link = qobject_cast<const WebMedia*>(media);
        return web && link ? QVariant(link->url()) : QVariant();
    }
    default:
        return {};
    }
}

// The result tells only whether the row is in range. The localUrl, filesize and url roles are not
// written here.
bool MediaListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row();
    if (row < 0 || row >= m_items.size())
        return false;
    if (Media* media = m_items.at(row).data()) {
        switch (role) {
        case IdRole:
            media->setId(value.toString());
            break;
        case NameRole:
            media->setName(value.toString());
            break;
        case TypeRole:
            media->setType(value.toInt());
            break;
        case StatusRole:
            media->setStatus(value.toInt());
            break;
        case ErrorRole:
            media->setError(value.toInt());
            break;
        case OwnerRole:
            media->setOwner(value.toString());
            break;
        case OwnerIdRole:
            media->setOwnerId(value.toString());
            break;
        case IsDownloadingRole:
            media->setDownloading(value.toBool());
            break;
        case IsCancelingRole:
            media->setCanceling(value.toBool());
            break;
        case SequenceRole:
            media->setSequence(value.toString());
            break;
        default:
            break;
        }
    }
    Q_EMIT dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> MediaListModel::roleNames() const
{
    return {{IdRole, "id"},
            {NameRole, "name"},
            {TypeRole, "type"},
            {StatusRole, "status"},
            {ErrorRole, "error"},
            {OwnerRole, "owner"},
            {OwnerIdRole, "ownerId"},
            {IsDownloadingRole, "isDownloading"},
            {IsCancelingRole, "isCanceling"},
            {SequenceRole, "sequence"},
            {LocalUrlRole, "localUrl"},
            {FilesizeRole, "filesize"},
            {UrlRole, "url"}};
}

// Adds a row at the end, so with three items the new row is 3. A null handle takes a row too, and
// an item appended twice takes two, of which rowOf finds the first.
void MediaListModel::append(const MediaPtr& media)
{
    QMutexLocker lock(&m_mutex);
    const int row = m_items.size();
    beginInsertRows(QModelIndex(), row, row);
    // Taking the item over also moves it out of any former parent, such as a temporary model. Qt
    // allows this only when the item lives in the model's thread.
    if (media)
        media->setParent(this);
    m_items.append(media);
    endInsertRows();
    if (media) {
        if (!connect(media, &Media::statusChanged, this, &MediaListModel::onStatusChanged))
            qDebug() << "Cannot connect Media::statusChanged signal";
        if (!connect(media, &Media::errorChanged, this, &MediaListModel::onErrorChanged))
            qDebug() << "Cannot connect Media::errorChanged signal";
        if (!connect(media, &Media::downloadingChanged, this, &MediaListModel::onDownloadingChanged))
            qDebug() << "Cannot connect Media::downloadingChanged signal";
        if (!connect(media, &Media::cancelingChanged, this, &MediaListModel::onCancelingChanged))
            qDebug() << "Cannot connect Media::cancelingChanged signal";
    }
    Q_EMIT countChanged();
}

void MediaListModel::clear()
{
    QMutexLocker lock(&m_mutex);
    // Clearing an empty list causes neither a reset nor countChanged.
    if (m_items.isEmpty())
        return;
    beginResetModel();
    // The items remain children of the model, so those that nobody deletes or reparents live until
    // the model is destroyed.
    m_items.clear();
    endResetModel();
    Q_EMIT countChanged();
}

void MediaListModel::removeAt(int row)
{
    QMutexLocker lock(&m_mutex);
    if (row < 0 || row >= m_items.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_items.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
}

void MediaListModel::remove(const MediaPtr& media)
{
    // Looked up before removeAt takes the lock. A null handle finds no row, so an item has to be
    // removed before it is deleted; afterwards only removeAt or clear can drop its row.
    const int row = rowOf(media.data());
    if (row >= 0)
        removeAt(row);
}

// The first match in row order, or a null handle. Rows of destroyed items are skipped.
MediaPtr MediaListModel::findById(const QString& id) const
{
    for (const MediaPtr& media : m_items) {
        if (media && media->id() == id)
            return media;
    }
    return {};
}

bool MediaListModel::contains(const MediaPtr& media) const
{
    return media && rowOf(media.data()) >= 0;
}

int MediaListModel::rowOf(const QObject* media) const
{
    // Without this test null would match the first row whose item is destroyed.
    if (!media)
        return -1;
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).data() == media)
            return row;
    }
    return -1;
}

void MediaListModel::notifyRow(const QObject* sender, int role)
{
    // A removed item keeps its connections while it lives; it has no row any more, so its signals
    // end here.
    const int row = rowOf(sender);
    if (row < 0)
        return;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {role});
}

void MediaListModel::onStatusChanged()
{
    // sender() is set only while a signal is being delivered. A plain call of this slot yields
    // null and notifies no row.
    notifyRow(sender(), StatusRole);
}

void MediaListModel::onErrorChanged()
{
    notifyRow(sender(), ErrorRole);
}

void MediaListModel::onDownloadingChanged()
{
    notifyRow(sender(), IsDownloadingRole);
}

void MediaListModel::onCancelingChanged()
{
    notifyRow(sender(), IsCancelingRole);
}

} // namespace nuvel::media
