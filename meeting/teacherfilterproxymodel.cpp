/*
 * Accepts the rows whose filter role, read as an integer, equals the stored value.
 */
#include "meeting/teacherfilterproxymodel.h"

namespace nuvel {
namespace teacher {

TeacherFilterProxyModel::TeacherFilterProxyModel(QObject* parent)
    : CountingProxyModel(parent)
{
}

void TeacherFilterProxyModel::setFilterValue(int value)
{
    m_filterValue = value;
    invalidate();
    Q_EMIT numItemsChanged();
}

bool TeacherFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    // toInt() turns missing data into 0, so a filter value of 0 also accepts rows without data for
    // the role.
    return sourceModel()->data(index, filterRole()).toInt() == m_filterValue;
}

} // namespace teacher
} // namespace nuvel
