#pragma once

#include <QList>
#include <QSortFilterProxyModel>

namespace nuvel::media {

// The media list filtered to a group of kinds (videos, links, other files);
// an empty group shows nothing. The filter role is the item type's.
class FilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int numItems READ rowCountForQml NOTIFY numItemsChanged)
public:
    explicit FilterProxyModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model) override;
    Q_INVOKABLE void setFilterMediaType(const QList<int>& types);

Q_SIGNALS:
    void numItemsChanged();

public Q_SLOTS:
    void onNumItemsChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int rowCountForQml() const { return rowCount(); }

    QList<int> m_types;
};

} // namespace nuvel::media
