#pragma once

#include <QSortFilterProxyModel>
#include <QVariant>

namespace nuvel {

// Sessions whose filter role holds one value, and how many there are, for
// QML's counters. Rows keep the source order until sorting by name is on,
// because the sessions model has no data for the initial sort role.
class SessionsFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int numItems READ numItems NOTIFY numItemsChanged)
public:
    explicit SessionsFilterProxyModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* sourceModel) override;
    // An invalid value lets every row through.
    void setFilterValue(const QVariant& value);
    QVariant filterValue() const { return m_filterValue; }
    void setSortByName(bool sortByName);
    bool sortByName() const { return m_sortByName; }

    int numItems() const { return rowCount(QModelIndex()); }

Q_SIGNALS:
    void numItemsChanged();

public Q_SLOTS:
    void onNumItemsChanged();
    void onDataChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QVariant m_filterValue;
    bool m_sortByName = false;
};

} // namespace nuvel
