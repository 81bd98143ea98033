#pragma once

#include <QSortFilterProxyModel>

namespace nuvel {

// A filter over the sessions model that publishes how many rows pass, for
// QML's counters and visibility bindings. Subclasses decide the filter.
class CountingProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int numItems READ numItems NOTIFY numItemsChanged)
public:
    explicit CountingProxyModel(QObject* parent = nullptr);

    // Recounts whenever the source's rows or data change.
    void setSourceModel(QAbstractItemModel* sourceModel) override;
    int numItems() const { return rowCount(QModelIndex()); }

Q_SIGNALS:
    void numItemsChanged();

public Q_SLOTS:
    virtual void onNumItemsChanged();
    virtual void onDataChanged();
};

} // namespace nuvel
