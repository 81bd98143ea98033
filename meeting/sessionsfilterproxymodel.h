#pragma once

#include "meeting/countingproxymodel.h"

#include <QVariant>

namespace nuvel {

// Sessions whose filter role holds one value of any type. Rows keep the
// source order until sorting by name is on, because the sessions model has no
// data for the initial sort role.
class SessionsFilterProxyModel : public CountingProxyModel
{
    Q_OBJECT
public:
    explicit SessionsFilterProxyModel(QObject* parent = nullptr);

    // Sorted from then on, as rows change.
    void setSourceModel(QAbstractItemModel* sourceModel) override;
    // An invalid value lets every row through.
    void setFilterValue(const QVariant& value);
    QVariant filterValue() const { return m_filterValue; }
    void setSortByName(bool sortByName);
    bool sortByName() const { return m_sortByName; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QVariant m_filterValue;
    bool m_sortByName = false;
};

} // namespace nuvel
