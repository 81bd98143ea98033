/*
 * Offers the volume entries to views under two roles, which QML reads as "name" and "path". Rows
 * enter through append and leave together through clear. Both wrap the change in the begin and end
 * calls that views need to stay in step with the list.
 */
#include "media/storageitemslistmodel.h"

namespace nuvel {

StorageItemsListModel::StorageItemsListModel(QObject* parent) : QAbstractListModel(parent) {}

StorageItemsListModel::~StorageItemsListModel()
{
    qDeleteAll(m_items);
}

int StorageItemsListModel::rowCount(const QModelIndex& parent) const
{
    // A list: rows have no children.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant StorageItemsListModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // An invalid index has row -1 and is caught here too.
    if (row < 0 || row >= m_items.size())
        return {};
    switch (role) {
    case NameRole:
        return m_items.at(row)->displayName();
    case PathRole:
        return m_items.at(row)->rootPath();
    default:
        return {};
    }
}

bool StorageItemsListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row();
    if (row < 0 || row >= m_items.size())
        return false;
    if (role == NameRole)
        m_items.at(row)->setDisplayName(value.toString());
    else if (role == PathRole)
        m_items.at(row)->setRootPath(value.toString());
    Q_EMIT dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> StorageItemsListModel::roleNames() const
{
    return {{NameRole, "name"}, {PathRole, "path"}};
}

void StorageItemsListModel::append(StorageItemInfo* entry)
{
    const int row = m_items.size();
    // Announced before the list grows; first and last are the same row, since one entry is added.
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(entry);
    endInsertRows();
}

void StorageItemsListModel::clear()
{
    beginResetModel();
    // Deleting inside the reset keeps views from reading rows whose entries are gone.
    qDeleteAll(m_items);
    m_items.clear();
    endResetModel();
}

} // namespace nuvel
