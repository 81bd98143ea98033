/*
 * Holds the teacher records in a flat list and announces each insertion and removal to attached
 * views. Lookups go through rowOf, a linear search by user id whose -1 result the callers turn
 * into an empty string or no action. The token has no role, so views cannot read it through data;
 * tokenOf hands it out.
 */
#include "meeting/lifecycle/teachersmodel.h"

#include <QDebug>

namespace nuvel {
namespace teacher {

TeachersModel::TeachersModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int TeachersModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this list, and rows have no children.
    return parent.isValid() ? 0 : m_teachers.size();
}

QVariant TeachersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_teachers.size())
        return {};
    const Teacher& teacher = m_teachers.at(index.row());
    switch (role) {
    case EmailRole: return teacher.email;
    case NameRole: return teacher.name;
    case UserIdRole: return teacher.userId;
    case AvatarUrlRole: return teacher.avatarUrl;
    default: return {};
    }
}

bool TeachersModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_teachers.size())
        return false;
    Teacher& teacher = m_teachers[index.row()];
    switch (role) {
    case EmailRole: teacher.email = value.toString(); break;
    case NameRole: teacher.name = value.toString(); break;
    case UserIdRole: teacher.userId = value.toString(); break;
    case AvatarUrlRole: teacher.avatarUrl = value.toString(); break;
    default: break;
    }
    Q_EMIT dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> TeachersModel::roleNames() const
{
    // QML delegates bind to these exact spellings, including the capitals in avatarURL.
    return {{EmailRole, "email"}, {NameRole, "name"}, {UserIdRole, "userId"}, {AvatarUrlRole, "avatarURL"}};
}

int TeachersModel::rowOf(const QString& userId) const
{
    for (int row = 0; row < m_teachers.size(); ++row)
        if (m_teachers.at(row).userId == userId)
            return row;
    return -1;
}

bool TeachersModel::addTeacher(const Teacher& teacher)
{
    if (rowOf(teacher.userId) >= 0) {
        qDebug() << "teacher already exists";
        return false;
    }
    // The new row's index equals the current size, so with two records the insertion is announced
    // as row 2. The append must stay between the begin and end calls, or attached views lose track
    // of the rows.
    beginInsertRows(QModelIndex(), m_teachers.size(), m_teachers.size());
    m_teachers.append(teacher);
    endInsertRows();
    Q_EMIT countChanged();
    return true;
}

void TeachersModel::removeTeacherAt(int row)
{
    // This check also catches the -1 that removeTeacher passes on for an unknown user id, so
    // neither a row change nor countChanged is announced then.
    if (row < 0 || row >= m_teachers.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_teachers.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
}

void TeachersModel::removeTeacher(const QString& userId)
{
    removeTeacherAt(rowOf(userId));
}

QString TeachersModel::avatarUrlOf(const QString& userId) const
{
    const int row = rowOf(userId);
    return row < 0 ? QString() : m_teachers.at(row).avatarUrl;
}

QString TeachersModel::tokenOf(const QString& userId) const
{
    const int row = rowOf(userId);
    return row < 0 ? QString() : m_teachers.at(row).token;
}

} // namespace teacher
} // namespace nuvel
