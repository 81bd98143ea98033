#include "meeting/teacherfilterproxymodel.h"

namespace nuvel {
namespace teacher {

TeacherFilterProxyModel::TeacherFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void TeacherFilterProxyModel::setSourceModel(QAbstractItemModel* sourceModel)
{
    QSortFilterProxyModel::setSourceModel(sourceModel);
    if (!sourceModel)
        return;
    connect(sourceModel, &QAbstractItemModel::rowsInserted, this, &TeacherFilterProxyModel::onNumItemsChanged);
    connect(sourceModel, &QAbstractItemModel::rowsMoved, this, &TeacherFilterProxyModel::onNumItemsChanged);
    connect(sourceModel, &QAbstractItemModel::rowsRemoved, this, &TeacherFilterProxyModel::onNumItemsChanged);
    connect(sourceModel, &QAbstractItemModel::dataChanged, this, &TeacherFilterProxyModel::onDataChanged);
}

void TeacherFilterProxyModel::setFilterValue(int value)
{
    m_filterValue = value;
    invalidate();
    Q_EMIT numItemsChanged();
}

void TeacherFilterProxyModel::onNumItemsChanged()
{
    invalidate();
    Q_EMIT numItemsChanged();
}

void TeacherFilterProxyModel::onDataChanged()
{
    invalidate();
    Q_EMIT numItemsChanged();
}

bool TeacherFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return sourceModel()->data(index, filterRole()).toInt() == m_filterValue;
}

} // namespace teacher
} // namespace nuvel
