/*
 * Compares column 0 of each source row with a stored QVariant, so one class can filter on any
 * role, and orders the rows by name on request.
 */
#include "meeting/sessionsfilterproxymodel.h"

namespace nuvel {

namespace {

// The sessions model's "name" role, and a role it has no data for.
constexpr int kNameRole = Qt::UserRole + 2;
constexpr int kNoDataRole = Qt::UserRole;

} // namespace

SessionsFilterProxyModel::SessionsFilterProxyModel(QObject* parent)
    : CountingProxyModel(parent)
{
}

void SessionsFilterProxyModel::setSourceModel(QAbstractItemModel* sourceModel)
{
    CountingProxyModel::setSourceModel(sourceModel);
    // The proxy needs a sort column before setSortRole can reorder anything; rows that have no
    // data for the role compare as equal and keep the source order.
    sort(0, Qt::AscendingOrder);
}

void SessionsFilterProxyModel::setFilterValue(const QVariant& value)
{
    m_filterValue = value;
    invalidate();
    Q_EMIT numItemsChanged();
}

void SessionsFilterProxyModel::setSortByName(bool sortByName)
{
    if (m_sortByName == sortByName)
        return;
    m_sortByName = sortByName;
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setSortRole(sortByName ? kNameRole : kNoDataRole);
}

bool SessionsFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!m_filterValue.isValid())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return sourceModel()->data(index, filterRole()) == m_filterValue;
}

} // namespace nuvel
