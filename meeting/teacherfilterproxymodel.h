#pragma once

#include "meeting/countingproxymodel.h"

namespace nuvel {
namespace teacher {

// Sessions whose filter role holds one integer (the active teachers).
// Re-filters on every change of the source's rows or data.
class TeacherFilterProxyModel : public CountingProxyModel
{
    Q_OBJECT
public:
    explicit TeacherFilterProxyModel(QObject* parent = nullptr);

    void setFilterValue(int value);
    int filterValue() const { return m_filterValue; }

public Q_SLOTS:
    void onNumItemsChanged() override;
    void onDataChanged() override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_filterValue = 0; // the owner sets it right after construction
};

} // namespace teacher
} // namespace nuvel
