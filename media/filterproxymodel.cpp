/*
 * Shows only the source rows whose type number is in a chosen list, and keeps an item count for
 * QML in step with them. Rows inserted, moved or removed in the source, like a new type list, end
 * in numItemsChanged, which makes a bound count read itself again.
 */
#include "media/filterproxymodel.h"

namespace nuvel::media {

FilterProxyModel::FilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void FilterProxyModel::setSourceModel(QAbstractItemModel* model)
{
    QSortFilterProxyModel::setSourceModel(model);
    if (!model)
        return;
    // A change of data does not re-run the filter; a change of rows does.
    connect(model, &QAbstractItemModel::rowsInserted, this, &FilterProxyModel::onNumItemsChanged);
    connect(model, &QAbstractItemModel::rowsMoved, this, &FilterProxyModel::onNumItemsChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &FilterProxyModel::onNumItemsChanged);
}

void FilterProxyModel::setFilterMediaType(const QList<int>& types)
{
    m_types = types;
    // Must come before the signal: a binding reads rowCount() while the signal is delivered and
    // would get the old count.
    invalidateFilter();
    Q_EMIT numItemsChanged();
}

void FilterProxyModel::onNumItemsChanged()
{
    invalidate();
    Q_EMIT numItemsChanged();
}

bool FilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* model = sourceModel();
    if (!model)
        return false;
    const QModelIndex index = model->index(sourceRow, 0, sourceParent);
    return m_types.contains(model->data(index, filterRole()).toInt());
}

} // namespace nuvel::media
