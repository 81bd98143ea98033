#pragma once

#include "media/storageiteminfo.h"

#include <QAbstractListModel>
#include <QList>

namespace nuvel {

// The removable volumes of the file browser, in the order found. Owns its
// entries: clear() deletes them.
class StorageItemsListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { NameRole = Qt::UserRole + 2, PathRole };

    explicit StorageItemsListModel(QObject* parent = nullptr);
    ~StorageItemsListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes ownership of entry.
    void append(StorageItemInfo* entry);
    void clear();

Q_SIGNALS:
    void countChanged();

private:
    QList<StorageItemInfo*> m_items;
};

} // namespace nuvel
