#pragma once

#include "meeting/lifecycle/teachersmodel.h"
#include "meeting/session.h"
#include "meeting/teacherfilterproxymodel.h"
#include "services/credentialsmanager.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace nuvel {

class MeetingSignaling;
class SessionsModel;

namespace teacher {

// Decides which client of a classroom meeting is the active teacher: checks
// the cloud token a client claims the teacher role with, asks the display to
// confirm a teacher it has not seen before, remembers confirmed teachers in
// "allowed.data" in the data folder, tells every client each session's teacher
// status, and answers whether a client may act on other clients.
// GUI thread only; the credentials manager's replies arrive queued.
class TeacherManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(nuvel::Session* teacherToConfirm READ teacherToConfirm NOTIFY teacherToConfirmChanged)
public:
    static constexpr int kActiveTeacherFilterRole = Qt::UserRole + 12;

    // Reads the allowed list from the data folder.
    explicit TeacherManager(QObject* parent = nullptr);
    ~TeacherManager() override;

    void setSessionsModel(SessionsModel* sessionsModel);
    void setMeetingSignaling(MeetingSignaling* meetingSignaling) { m_meetingSignaling = meetingSignaling; }

    // Whether a joining client may connect with the teacher role it claims.
    bool checkTeacher(Session* session, const QString& token);
    // Whether a request that only an active teacher may make for other clients
    // may be carried out; on false, reason says why.
    bool canTeacherRequest(const QString& requesterUid, QString& reason) const;
    void setActiveTeacher(Session* session);
    void setInactiveTeacher(Session* session);
    void clearTeachers();
    QString teacherAvatarUrl(const QString& uid) const;
    void writeAllowedTeachersToFile();

    Session* teacherToConfirm() const { return m_teacherToConfirm.data(); }
    TeachersModel* teachers() { return &m_teachers; }
    QStringList allowedTeachers() const { return m_allowedTeachers; }
    QString allowedFilePath() const { return m_allowedFilePath; }

Q_SIGNALS:
    void teacherToConfirmChanged();

public Q_SLOTS:
    void onSessionConnected(nuvel::Session* session);
    void onSessionDisconnected(nuvel::Session* session);
    void onSessionTeacherStatusChanged(nuvel::Session* session);
    void onCredentialsCreateSessionFinished(nuvel::credentials::SessionInfo session);

private:
    void readAllowedTeachers();
    void setTeacherToConfirm(Session* session);

    QPointer<SessionsModel> m_sessionsModel; // the meeting's; not owned
    // Sessions leave the meeting while waiting, hence the guard.
    QPointer<Session> m_teacherToConfirm;
    MeetingSignaling* m_meetingSignaling = nullptr; // the meeting's; not owned
    credentials::CredentialsManager m_credentials;
    TeachersModel m_teachers;
    TeacherFilterProxyModel m_activeTeachers;
    QStringList m_allowedTeachers;
    // Session uid to the user id of its verified token; one entry per session.
    QMap<QString, QString> m_userIds;
    QString m_allowedFilePath;
};

} // namespace teacher
} // namespace nuvel
