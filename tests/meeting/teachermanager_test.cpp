// The teacher manager over a real sessions model and meeting signalling on the
// signalling thread (test messenger), with tokens minted by PyJWT
// (tests/peers/mint_token.py) and the session activation answered by
// tests/peers/activation_server.py.
#include "meeting/lifecycle/teachermanager.h"

#include "app/core/appenvironment.h"
#include "app/core/settingsmanager.h"
#include "meeting/sessionsmodel.h"
#include "signaling/meetingsignaling.h"
#include "signaling/signalinginterfaceprivate.h"

#include "logcapture.h"
#include "testmessenger.h"
#include "testsupport.h"
#include "tests/app/testtools.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using nuvel::Session;
using nuvel::SessionsModel;
using nuvel::teacher::TeacherManager;

namespace {

// Goes into the settings as the expected issuer and into each minted token as "iss", so the two
// agree.
const char kIssuer[] = "auth.marquel.test";

// Builds the same 64 bytes on each call, because the settings and the minting tool must share one
// key. Values wrap at 256: i = 0 gives 5, i = 1 gives 18 and i = 20 gives 265, which is stored as
// 9. 64 bytes is also the length of an HS512 digest, the minimum for that algorithm's key.
QByteArray tokenKey()
{
    QByteArray key;
    for (int i = 0; i < 64; ++i)
        key.append(char(i * 13 + 5));
    return key;
}

// Shares one temporary folder and one activation server across the suite, while signalling, model
// and manager are new for each test. A test usually mints a token, calls join() and then
// connect(), and reads the outcome from the session, the sent messages, the allowed file or the
// server's request log.
class TeacherManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        // Set before the first use of the settings below, so that the run works in the temporary
        // folder.
        qputenv("LUMARO_SETTINGS_DIR", folder->filePath(QStringLiteral("settings")).toLocal8Bit());
        server = new QProcess;
        // Lets the server's error output through to the test log, where a Python traceback would
        // explain a failed start.
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/activation_server.py"), folder->path()});
        const QString portFile = folder->filePath(QStringLiteral("port"));
        // The server picks its port and writes it to this file, so the file's appearance is the
        // sign that the address can be configured.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(portFile); }, 60000)) << "server did not start";
        QFile file(portFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        testing_tools::setUpConfiguration(
            folder->path(),
            {{QStringLiteral("rest/authhost"), QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(file.readAll().trimmed())},
             {QStringLiteral("rest/authkey"), QString::fromLatin1(tokenKey().toBase64())},
             {QStringLiteral("rest/authissuer"), QLatin1String(kIssuer)}});
        nuvel::SettingsManager::instance()->setLobbyMode(false);
        nuvel::SettingsManager::instance()->setModeratorMode(false);
    }
    static void TearDownTestSuite()
    {
        server->kill();
        // Waits for the process to end before the folder it writes to is deleted.
        server->waitForFinished(10000);
        delete server;
        qunsetenv("LUMARO_SETTINGS_DIR");
        delete folder;
    }

    void SetUp() override
    {
        // The allowed list and the request log live in files that outlast a test. They are removed
        // before makeManager(), because a new manager reads the allowed list.
        QFile::remove(allowedPath());
        QFile::remove(folder->filePath(QStringLiteral("requests")));
        // The factory must be in place before the signalling object is created, or that object
        // would not get the test messenger.
        nuvel::SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<TestMessenger>(); });
        signaling = std::make_unique<nuvel::MeetingSignaling>();
        ASSERT_TRUE(waitFor([] { return TestMessenger::current() != nullptr; }));
        // The signalling object attaches from the event loop.
        QTest::qWait(50);
        makeManager();
    }
    void TearDown() override
    {
        // The manager holds plain pointers to the model and the signalling, so it goes first. The
        // factory is reset only after the shutdown, when no messenger of this test is in use any
        // more.
        manager.reset();
        model.reset();
        signaling.reset();
        nuvel::SignalingInterfacePrivate::shutdown();
        nuvel::SignalingInterfacePrivate::setMessengerFactory({});
        // The settings object is shared by all tests, so a moderator mode left on would make the
        // next test refuse its teachers.
        nuvel::SettingsManager::instance()->setModeratorMode(false);
    }

    // Replaces model and manager together. A test calls it again after preparing the allowed file,
    // so that the new manager loads that file; sessions of the previous model are gone afterwards.
    // The old manager is dropped before the model it points to.
    void makeManager()
    {
        manager.reset();
        model = std::make_unique<SessionsModel>();
        manager = std::make_unique<TeacherManager>();
        manager->setSessionsModel(model.get());
        manager->setMeetingSignaling(signaling.get());
    }

    static QString allowedPath()
    {
        return nuvel::AppEnvironment::instance()->dataFolder().filePath(QStringLiteral("allowed.data"));
    }

    // Signs a token that is valid for ten minutes (600 seconds) from now. The user id identifies
    // the teacher, whatever the uid of the session that presents the token. Passing an empty
    // e-mail gives a correctly signed token that the manager still refuses. The tool's output is
    // trimmed, since a line feed would become part of the token.
    static QString mint(const QString& userId, const QString& email = QStringLiteral("t@school.test"))
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QJsonObject payload {{"iss", kIssuer}, {"iat", now}, {"exp", now + 600},
                                   {"mql-ud", QJsonObject {{"email", email}, {"name", "Teacher " + userId},
                                                           {"avatar_url", "https://img.test/" + userId},
                                                           {"user_id", userId}}}};
        return QString::fromLatin1(
            testing_tools::runTool(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/mint_token.py"),
                                    QStringLiteral("HS512"), QString::fromLatin1(tokenKey().toBase64()),
                                    QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))})
                .trimmed());
    }

    // A client that joined with the claim and passed the check; owned by the model.
    Session* join(const QString& uid, int teacher, const QString& token)
    {
        auto* session = new Session(QJsonObject {{"uid", uid}, {"name", uid}, {"deviceType", "webapp"},
                                                 {"teacher", teacher}});
        // The check comes before addSession(), so a teacher's record exists by the time the model
        // reports the session. EXPECT is used because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(manager->checkTeacher(session, token)) << uid.toStdString();
        model->addSession(session);
        return session;
    }
    // Reaching the connected status is what makes the manager decide between asking the display,
    // activating the teacher and leaving it inactive.
    static void connect(Session* session) { session->setStatus(Session::SessionConnected); }
    void leave(Session* session)
    {
        model->closeSession(session);
        // Removal may finish later from the event loop. The pointer is only compared and not
        // followed, as the session may already be deleted. A failed ASSERT here leaves this
        // helper, not the calling test.
        ASSERT_TRUE(waitFor([&] { return !model->sessions().contains(session); }));
    }

    // The "set-teacher" messages sent since the last call, as uid -> status in order.
    QList<QPair<QString, int>> teacherMessages()
    {
        // Messages are sent on the signalling thread, so they get a moment to arrive before the
        // list is read.
        QTest::qWait(100);
        QList<QPair<QString, int>> result;
        const QList<QJsonValue> sent = TestMessenger::current()->sentMessages();
        for (int i = seenMessages; i < sent.size(); ++i) {
            const QJsonObject message = sent.at(i).toObject();
            if (message.value("subject").toString() == QLatin1String("set-teacher")) {
                EXPECT_EQ(message.value("to").toString(), QStringLiteral("all"));
                result.append({message.value("target").toString(), message.value("teacher").toInt()});
            }
        }
        // Moves past all messages, not just the matching ones, so the next call starts with what
        // is sent after this point. Calling the method and ignoring its result therefore discards
        // earlier traffic.
        seenMessages = sent.size();
        return result;
    }
    // Reads the server's log, which holds one JSON object per line. A missing file means that no
    // request has come in yet, and empty lines are skipped so that a final line feed adds no
    // entry.
    static QList<QJsonObject> activations()
    {
        QList<QJsonObject> result;
        QFile file(folder->filePath(QStringLiteral("requests")));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    result.append(QJsonDocument::fromJson(line).object());
        return result;
    }

    static QTemporaryDir* folder;
    static QProcess* server;
    // Declared in order of dependence, so that even without TearDown() the manager would be
    // destroyed before the model and the signalling.
    std::unique_ptr<nuvel::MeetingSignaling> signaling;
    std::unique_ptr<SessionsModel> model;
    std::unique_ptr<TeacherManager> manager;
    int seenMessages = 0;
};

QTemporaryDir* TeacherManagerTest::folder = nullptr;
QProcess* TeacherManagerTest::server = nullptr;

TEST_F(TeacherManagerTest, OnlyAClaimedRoleWithAValidTokenMayJoinAsTeacher)
{
    const QString valid = mint(QStringLiteral("u-1"));
    struct Case
    {
        const char* name;
        int teacher;
        QString token;
        bool moderator;
        bool allowed;
        const char* log;
    };
    // Status 0 must come without a token, 1 and 2 need a valid one, and 3 or an unknown number is
    // refused even with one, so a client cannot declare itself active. The forged token has its
    // last four characters replaced; they belong to the signature, so the payload stays readable
    // and only the signature check can reject it.
    const Case cases[] = {
        {"student", 0, QString(), false, true, nullptr},
        {"student with a token", 0, valid, false, false, "Unexpected teacher status value provided"},
        {"waiting with a valid token", 1, valid, false, true, nullptr},
        {"inactive with a valid token", 2, valid, false, true, nullptr},
        {"waiting with a forged token", 1, valid.left(valid.size() - 4) + "AAAA", false, false, "Token is not valid."},
        {"waiting without e-mail", 1, mint(QStringLiteral("u-2"), QString()), false, false, "Token is not valid."},
        {"claims to be active", 3, valid, false, false, "Unexpected teacher status value provided"},
        {"unknown status", 7, valid, false, false, "Unexpected teacher status value provided"},
        {"moderator mode", 1, valid, true, false, "Meeting in moderator mode."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, so that none inherits the mode of the one before.
        nuvel::SettingsManager::instance()->setModeratorMode(c.moderator);
        Session session(QJsonObject {{"uid", "c"}, {"deviceType", "webapp"}, {"teacher", c.teacher}});
        LogCapture log;
        EXPECT_EQ(manager->checkTeacher(&session, c.token), c.allowed);
        if (c.log)
            EXPECT_TRUE(log.contains(QStringLiteral("client: 'c' not allowed to connect as a teacher. ")
                                     + QLatin1String(c.log)))
                << log.lines().join('\n').toStdString();
    }
    EXPECT_FALSE(manager->checkTeacher(nullptr, QString()));
    // One record for the user, however often it was checked.
    EXPECT_EQ(manager->teachers()->count(), 1);
    // The lookup goes by session uid, "c", but the picture comes from the token of user u-1.
    EXPECT_EQ(manager->teacherAvatarUrl(QStringLiteral("c")), QStringLiteral("https://img.test/u-1"));
}

TEST_F(TeacherManagerTest, AConfirmedTeacherIsActivatedAndRemembered)
{
    // Kept in a variable because the activation request has to carry this very token.
    const QString tokenA = mint(QStringLiteral("u-a"));
    Session* a = join(QStringLiteral("a"), Session::TeacherStatusWaitingConfirmation, tokenA);
    Session* b = join(QStringLiteral("b"), Session::TeacherStatusInactive, mint(QStringLiteral("u-b")));
    QSignalSpy toConfirm(manager.get(), &TeacherManager::teacherToConfirmChanged);

    connect(a);
    EXPECT_EQ(manager->teacherToConfirm(), a);
    // While a waits, a second teacher becomes inactive at once.
    connect(b);
    EXPECT_EQ(manager->teacherToConfirm(), a);
    EXPECT_EQ(b->teacherStatus(), Session::TeacherStatusInactive);
    EXPECT_TRUE(activations().isEmpty());
    // Drops what was sent while the two connected, so the next call shows only the effect of the
    // confirmation.
    teacherMessages();

    // The display confirms a.
    manager->setActiveTeacher(a);
    EXPECT_EQ(a->teacherStatus(), Session::TeacherStatusActive);
    EXPECT_EQ(manager->teacherToConfirm(), nullptr);
    // One change when a started waiting and one back to null when it was confirmed.
    EXPECT_EQ(toConfirm.size(), 2);
    EXPECT_EQ(teacherMessages(), (QList<QPair<QString, int>> {{"a", 3}}));
    QFile allowed(allowedPath());
    ASSERT_TRUE(allowed.open(QIODevice::ReadOnly));
    // The file stores the user id from the token, not the session uid "a", so the user is
    // recognised in a later session.
    EXPECT_EQ(allowed.readAll(), QByteArray("u-a"));
    EXPECT_EQ(allowed.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // The request to the server runs asynchronously, so its arrival has to be awaited.
    ASSERT_TRUE(waitFor([] { return activations().size() == 1; }));
    EXPECT_EQ(activations().at(0).value("authorization").toString(), QStringLiteral("Bearer ") + tokenA);

    // Making b active turns a inactive.
    manager->setActiveTeacher(b);
    EXPECT_EQ(a->teacherStatus(), Session::TeacherStatusInactive);
    EXPECT_EQ(b->teacherStatus(), Session::TeacherStatusActive);
    // The order counts: a goes to 2 before b goes to 3, so a client that follows the messages does
    // not see two active teachers at once.
    EXPECT_EQ(teacherMessages(), (QList<QPair<QString, int>> {{"a", 2}, {"b", 3}}));

    QString reason;
    EXPECT_TRUE(manager->canTeacherRequest(QStringLiteral("b"), reason));
}

TEST_F(TeacherManagerTest, AnAllowedTeacherBecomesActiveWithoutAsking)
{
    {
        // The inner block closes the file, and so writes it out, before makeManager() has it read.
        QFile file(allowedPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a\nb\n");
    }
    makeManager();
    // The text is split at each line feed, so the one after b yields a third, empty entry.
    EXPECT_EQ(manager->allowedTeachers(), (QStringList {"a", "b", ""}));

    // The session is called s-b while the token's user is b, so the match with the allowed list
    // rests on the user id.
    Session* b = join(QStringLiteral("s-b"), Session::TeacherStatusWaitingConfirmation, mint(QStringLiteral("b")));
    connect(b);
    EXPECT_EQ(b->teacherStatus(), Session::TeacherStatusActive);
    EXPECT_EQ(manager->teacherToConfirm(), nullptr);

    // Another allowed teacher finds b active and stays inactive.
    Session* a = join(QStringLiteral("s-a"), Session::TeacherStatusWaitingConfirmation, mint(QStringLiteral("a")));
    connect(a);
    EXPECT_EQ(a->teacherStatus(), Session::TeacherStatusInactive);

    // A new user confirmed by the display is appended without a final line feed.
    Session* c = join(QStringLiteral("s-c"), Session::TeacherStatusInactive, mint(QStringLiteral("c")));
    connect(c);
    manager->setActiveTeacher(c);
    QFile file(allowedPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The list a, b, empty, c is joined with line feeds; the empty entry from the loaded file
    // becomes the blank line before c.
    EXPECT_EQ(file.readAll(), QByteArray("a\nb\n\nc"));
}

TEST_F(TeacherManagerTest, ATeacherRecordLivesUntilTheLastSessionOfItsUserLeaves)
{
    const QString token = mint(QStringLiteral("u-1"));
    // Both sessions present the same token, so they share the single record of user u-1.
    Session* first = join(QStringLiteral("one"), Session::TeacherStatusInactive, token);
    Session* second = join(QStringLiteral("two"), Session::TeacherStatusInactive, token);
    connect(first);
    connect(second);
    EXPECT_EQ(manager->teacherToConfirm(), first);
    EXPECT_EQ(manager->teachers()->count(), 1);

    leave(first);
    // Only the waiting session is cleared. The second session does not take its place, but it
    // keeps the record alive, so the count stays at 1.
    EXPECT_EQ(manager->teacherToConfirm(), nullptr);
    EXPECT_EQ(manager->teachers()->count(), 1);
    leave(second);
    EXPECT_EQ(manager->teachers()->count(), 0);
}

TEST_F(TeacherManagerTest, TeacherRequestsNeedAnActiveTeacherOutsideModeratorMode)
{
    Session* student = join(QStringLiteral("student"), Session::TeacherStatusNone, QString());
    Session* teacher = join(QStringLiteral("teacher"), Session::TeacherStatusInactive, mint(QStringLiteral("u-t")));
    connect(student);
    connect(teacher);
    manager->setActiveTeacher(teacher);
    // A student is never made a teacher.
    manager->setActiveTeacher(student);
    EXPECT_EQ(student->teacherStatus(), Session::TeacherStatusNone);

    struct Case
    {
        const char* requester;
        bool moderator;
        const char* reason; // nullptr: allowed
    };
    // The first and last cases use the same active teacher, so only the moderator mode makes the
    // difference between them.
    const Case cases[] = {
        {"teacher", false, nullptr},
        {"nobody", false, "requester client not in meeting"},
        {"student", false, "requester client is not an active teacher"},
        {"teacher", true, "feature not supported when moderator mode is enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requester);
        nuvel::SettingsManager::instance()->setModeratorMode(c.moderator);
        QString reason;
        EXPECT_EQ(manager->canTeacherRequest(QLatin1String(c.requester), reason), c.reason == nullptr);
        // An allowed request leaves the reason empty.
        EXPECT_EQ(reason, c.reason ? QLatin1String(c.reason) : QString());
    }
    // A manager that was given no model refuses with a reason of its own, even for a uid that is
    // active elsewhere.
    TeacherManager unattached;
    QString reason;
    EXPECT_FALSE(unattached.canTeacherRequest(QStringLiteral("teacher"), reason));
    EXPECT_EQ(reason, QStringLiteral("No sessions model available"));
}

TEST_F(TeacherManagerTest, AnUnwritableAllowedFileKeepsTheTeacherAllowedForTheRun)
{
    // A folder where the file should be: opening it for writing fails.
    ASSERT_TRUE(QDir().mkpath(allowedPath()));
    // The rebuilt manager meets the folder when it loads the list as well as when it saves it.
    makeManager();
    Session* a = join(QStringLiteral("a"), Session::TeacherStatusInactive, mint(QStringLiteral("u-a")));
    connect(a);
    LogCapture log;
    manager->setActiveTeacher(a);
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR|Error opening file to write:")));
    // The user is added to the list in memory although saving failed, so the permission holds
    // until the manager goes away.
    EXPECT_TRUE(manager->allowedTeachers().contains(QStringLiteral("u-a")));
    // SetUp() uses QFile::remove(), which does not delete folders, so a folder left here would
    // block the file for later tests.
    QDir(allowedPath()).removeRecursively();
}

} // namespace
