/*
 * Vets clients that claim the teacher role and moves the active status between them. checkTeacher
 * has to run before a session connects: it ties the session's uid to the user id from its token,
 * and later steps use that pairing to reach the allowed list, the token and the avatar. On
 * connecting, a teacher becomes active, waits for confirmation or goes inactive; activation adds a
 * new user to the list and its file. Status changes go out through signaling, and a disconnect
 * drops the pairing and, with the user's last session, the record.
 */
#include "meeting/lifecycle/teachermanager.h"

#include "app/core/appenvironment.h"
#include "app/core/settingsmanager.h"
#include "meeting/sessionsmodel.h"
#include "signaling/meetingsignaling.h"
#include "signaling/signalingvocabulary.h"

#include <QDebug>
#include <QFile>

namespace nuvel {
namespace teacher {

namespace {

const char kAllowedFileName[] = "allowed.data";

void logRefusedTeacher(const Session* session, const char* why)
{
    qDebug().noquote() << QStringLiteral("client: '%1' not allowed to connect as a teacher.").arg(session->uid())
                       << why;
}

} // namespace

TeacherManager::TeacherManager(QObject* parent)
    : QObject(parent)
    , m_allowedFilePath(AppEnvironment::instance()->dataFolder().filePath(QLatin1String(kAllowedFileName)))
{
    connect(&m_credentials, &credentials::CredentialsManager::createSessionFinished, this,
            &TeacherManager::onCredentialsCreateSessionFinished);
    // With this filter, a row count of zero tells onSessionConnected that nobody is active.
    m_activeTeachers.setFilterRole(kActiveTeacherFilterRole);
    m_activeTeachers.setFilterValue(Session::TeacherStatusActive);
    readAllowedTeachers();
}

TeacherManager::~TeacherManager() = default;

void TeacherManager::setSessionsModel(SessionsModel* sessionsModel)
{
    if (sessionsModel == m_sessionsModel)
        return;
    // Cut the old model's signals before switching, or its sessions would still reach these slots.
    // A null model leaves the manager unconnected and the filter without a source.
    if (m_sessionsModel)
        m_sessionsModel->disconnect(this);
    m_sessionsModel = sessionsModel;
    m_activeTeachers.setSourceModel(sessionsModel);
    if (!sessionsModel)
        return;
    connect(sessionsModel, &SessionsModel::sessionConnected, this, &TeacherManager::onSessionConnected);
    connect(sessionsModel, &SessionsModel::sessionDisconnected, this, &TeacherManager::onSessionDisconnected);
    connect(sessionsModel, &SessionsModel::teacherStatusChanged, this, &TeacherManager::onSessionTeacherStatusChanged);
}

bool TeacherManager::checkTeacher(Session* session, const QString& token)
{
    if (!session)
        return false;
    const Session::TeacherStatus status = session->teacherStatus();
    // A client that claims no role and brings no token passes here, before the moderator mode
    // check, so that mode refuses only teacher claims.
    if (status == Session::TeacherStatusNone && token.isEmpty())
        return true;
    if (SettingsManager::instance()->moderatorMode()) {
        logRefusedTeacher(session, "Meeting in moderator mode.");
        return false;
    }
    if (status == Session::TeacherStatusWaitingConfirmation || status == Session::TeacherStatusInactive) {
        const credentials::UserInfo user = m_credentials.parseUserInfo(token);
        if (user.email.isEmpty() || user.name.isEmpty() || user.userId.isEmpty()) {
            logRefusedTeacher(session, "Token is not valid.");
            return false;
        }
        // The fields are filled by position, so their order must match SessionInfo. The user id is
        // known to be non-empty here, which lets an empty lookup in m_userIds mean that no token
        // was accepted for that session.
        m_teachers.addTeacher({user.email, user.name, user.avatarUrl, user.userId, token});
        m_userIds.insert(session->uid(), user.userId);
        return true;
    }
    logRefusedTeacher(session, "Unexpected teacher status value provided");
    return false;
}

void TeacherManager::setTeacherToConfirm(Session* session)
{
    m_teacherToConfirm = session;
    Q_EMIT teacherToConfirmChanged();
}

// Picks the starting state of a connecting teacher. With nobody active, a user on the allowed list
// is activated at once. Otherwise the first unknown teacher takes the single confirmation place,
// and a second one arriving meanwhile becomes inactive. While somebody is active, every newcomer
// becomes inactive, even one on the list.
void TeacherManager::onSessionConnected(Session* session)
{
    if (!session || session->teacherStatus() == Session::TeacherStatusNone)
        return;
    const QString userId = m_userIds.value(session->uid());
    if (m_activeTeachers.rowCount() == 0) {
        // The allowed file may hold empty lines; they stand for nobody.
        if (!userId.isEmpty() && m_allowedTeachers.contains(userId)) {
            setActiveTeacher(session);
            return;
        }
        if (!m_teacherToConfirm) {
            setTeacherToConfirm(session);
            return;
        }
    }
    setInactiveTeacher(session);
}

void TeacherManager::setActiveTeacher(Session* session)
{
    if (!session)
        return;
    if (session->teacherStatus() == Session::TeacherStatusNone) {
        qDebug() << "Client" << session->uid() << "is a student and can't become a teacher.";
        return;
    }
    // Demote the current active teacher before promoting the new one, so that two sessions are not
    // active at the same time. If the session itself was already active, it is demoted here too
    // and set active again below.
    if (m_sessionsModel) {
        for (Session* other : m_sessionsModel->sessions())
            if (other->teacherStatus() == Session::TeacherStatusActive)
                setInactiveTeacher(other);
    }
    session->setTeacherStatus(Session::TeacherStatusActive);
    const QString userId = m_userIds.value(session->uid());
    // A user is remembered only on first activation, so the file is not rewritten each time. A
    // session without a recorded user id can still be active but leaves no entry.
    if (!userId.isEmpty() && !m_allowedTeachers.contains(userId)) {
        m_allowedTeachers.append(userId);
        writeAllowedTeachersToFile();
    }
    m_credentials.activateUser(m_teachers.tokenOf(userId));
}

void TeacherManager::setInactiveTeacher(Session* session)
{
    if (!session)
        return;
    if (session->teacherStatus() == Session::TeacherStatusNone) {
        qDebug() << "Client" << session->uid() << "is a student.";
        return;
    }
    session->setTeacherStatus(Session::TeacherStatusInactive);
}

void TeacherManager::onSessionTeacherStatusChanged(Session* session)
{
    if (!m_meetingSignaling || !session)
        return;
    // The pending confirmation is settled when any session becomes active or when the waiting
    // session itself changes status. If A waits and B is activated, A stops being the one to
    // confirm.
    if ((session->teacherStatus() == Session::TeacherStatusActive || session == m_teacherToConfirm)
        && m_teacherToConfirm)
        setTeacherToConfirm(nullptr);
    m_meetingSignaling->sendTeacherStatus(session->uid(), session->teacherStatus(),
                                          QString::fromLatin1(signaling::Value::All));
}

void TeacherManager::onSessionDisconnected(Session* session)
{
    if (!session)
        return;
    if (session == m_teacherToConfirm)
        setTeacherToConfirm(nullptr);
    // Taking the entry out first means the loop sees only other sessions. If user 42 is connected
    // from two devices, the first to leave finds the other entry and the record stays; the second
    // finds none and the record goes.
    const QString userId = m_userIds.take(session->uid());
    for (const QString& other : qAsConst(m_userIds))
        if (other == userId)
            return;
    m_teachers.removeTeacher(userId);
}

void TeacherManager::onCredentialsCreateSessionFinished(credentials::SessionInfo session)
{
    m_teachers.addTeacher(session);
}

void TeacherManager::clearTeachers()
{
    // Removing row by row lets views follow each removal; the uid pairings in m_userIds are kept.
    while (m_teachers.rowCount() > 0)
        m_teachers.removeTeacherAt(0);
}

QString TeacherManager::teacherAvatarUrl(const QString& uid) const
{
    return m_teachers.avatarUrlOf(m_userIds.value(uid));
}

// The reason is written only on refusal and keeps the caller's text on success. Moderator mode is
// tested last, so it refuses even the active teacher.
bool TeacherManager::canTeacherRequest(const QString& requesterUid, QString& reason) const
{
    if (!m_sessionsModel) {
        reason = QStringLiteral("No sessions model available");
        return false;
    }
    const Session* requester = m_sessionsModel->sessionByUid(requesterUid);
    if (!requester) {
        reason = QStringLiteral("requester client not in meeting");
        return false;
    }
    if (requester->teacherStatus() != Session::TeacherStatusActive) {
        reason = QStringLiteral("requester client is not an active teacher");
        return false;
    }
    if (SettingsManager::instance()->moderatorMode()) {
        reason = QStringLiteral("feature not supported when moderator mode is enabled");
        return false;
    }
    return true;
}

void TeacherManager::readAllowedTeachers()
{
    m_allowedTeachers.clear();
    QFile file(m_allowedFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "File not found" << m_allowedFilePath;
        return;
    }
    // The split keeps empty parts, so an empty file gives a list with one empty string. Appending
    // user 42 to that and joining again writes an empty line followed by 42.
    m_allowedTeachers = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

void TeacherManager::writeAllowedTeachersToFile()
{
    QFile file(m_allowedFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical() << "Error opening file to write:" << m_allowedFilePath;
        return;
    }
    // Who may teach here is the receiver's own business.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(m_allowedTeachers.join(QLatin1Char('\n')).toUtf8());
}

} // namespace teacher
} // namespace nuvel
