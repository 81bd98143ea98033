#pragma once

#include "meeting/countingproxymodel.h"

namespace nuvel {
namespace teacher {

// Sessions whose filter role holds one integer (the active teachers). The
// proxy's dynamic filtering re-checks only the rows that change.
class TeacherFilterProxyModel : public CountingProxyModel
{
    Q_OBJECT
public:
    explicit TeacherFilterProxyModel(QObject* parent = nullptr);

    void setFilterValue(int value);
    int filterValue() const { return m_filterValue; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_filterValue = 0; // the owner sets it right after construction
};

} // namespace teacher
} // namespace nuvel
