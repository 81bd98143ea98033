#pragma once

#include "services/credentialsmanager.h"

#include <QAbstractListModel>
#include <QList>

namespace nuvel {
namespace teacher {

// A verified teacher: the credentials manager's five strings.
using Teacher = credentials::SessionInfo;

// The teachers whose tokens were accepted, one record per user id, for QML's
// teacher lists. GUI thread only.
class TeachersModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Roles { EmailRole = Qt::UserRole + 1, NameRole, UserIdRole, AvatarUrlRole };

    explicit TeachersModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return m_teachers.size(); }

    // False, with a debug line, when the user id is already listed.
    bool addTeacher(const Teacher& teacher);
    void removeTeacherAt(int row);
    // The first record of that user id; nothing when there is none.
    void removeTeacher(const QString& userId);
    QString avatarUrlOf(const QString& userId) const;
    QString tokenOf(const QString& userId) const;

Q_SIGNALS:
    void countChanged();

private:
    int rowOf(const QString& userId) const;

    QList<Teacher> m_teachers;
};

} // namespace teacher
} // namespace nuvel
