/*
 * Turns changes in the source model into one signal, numItemsChanged, so that bindings read the
 * filtered row count again; the count itself is not cached.
 */
#include "meeting/countingproxymodel.h"

namespace nuvel {

CountingProxyModel::CountingProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void CountingProxyModel::setSourceModel(QAbstractItemModel* sourceModel)
{
    // Must come first: slots run in connection order, so the base has refiltered by the time
    // numItemsChanged is emitted.
    QSortFilterProxyModel::setSourceModel(sourceModel);
    if (!sourceModel)
        return;
    connect(sourceModel, &QAbstractItemModel::rowsInserted, this, &CountingProxyModel::onNumItemsChanged);
    connect(sourceModel, &QAbstractItemModel::rowsMoved, this, &CountingProxyModel::onNumItemsChanged);
    connect(sourceModel, &QAbstractItemModel::rowsRemoved, this, &CountingProxyModel::onNumItemsChanged);
    connect(sourceModel, &QAbstractItemModel::dataChanged, this, &CountingProxyModel::onDataChanged);
}

void CountingProxyModel::onNumItemsChanged()
{
    Q_EMIT numItemsChanged();
}

void CountingProxyModel::onDataChanged()
{
    Q_EMIT numItemsChanged();
}

} // namespace nuvel
