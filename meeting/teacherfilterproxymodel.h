#pragma once

#include <QSortFilterProxyModel>

namespace nuvel {
namespace teacher {

// Sessions whose filter role holds one integer (the active teachers), counted
// for QML. Re-filters on every change of the source's data.
class TeacherFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int numItems READ numItems NOTIFY numItemsChanged)
public:
    explicit TeacherFilterProxyModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* sourceModel) override;
    void setFilterValue(int value);
    int filterValue() const { return m_filterValue; }

    int numItems() const { return rowCount(QModelIndex()); }

Q_SIGNALS:
    void numItemsChanged();

public Q_SLOTS:
    void onNumItemsChanged();
    void onDataChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_filterValue = 0; // the owner sets it right after construction
};

} // namespace teacher
} // namespace nuvel
