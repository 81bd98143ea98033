// Runs the real program: single instance, crash release of the lock, log file
// layout, the failed-load path, and a local meeting from start to an orderly exit.
#include "avahipeer.h"
#include "networktools.h"
#include "programfixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

class StartupTest : public ProgramTest
{
};

TEST_F(StartupTest, SecondInstanceIsRefusedAndACrashReleasesTheLock)
{
    auto first = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("Application engine loaded."))) << allLogs().toStdString();

    auto second = start(LUMARO_PROGRAM);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 255);
    // The banner read the configuration, which names the application: without a
    // configuration file that is its default name.
    EXPECT_TRUE(QString::fromLocal8Bit(second->readAllStandardError()).contains(QStringLiteral("Marquel is already running.")));
    EXPECT_TRUE(allLogs().contains(
        QStringLiteral("Marquel is running. You can not have two instances of Marquel running")));
    EXPECT_EQ(allLogs().count(QStringLiteral("Loading application engine...")), 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(pid_t(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(10000));

    auto third = start(LUMARO_PROGRAM);
    EXPECT_TRUE(waitForLog(QStringLiteral("Application engine loaded."), 2)) << allLogs().toStdString();
    third->terminate();
    third->waitForFinished(10000);
}

TEST_F(StartupTest, EveryRecordFollowsTheLogPattern)
{
    // No certificates at the given place: the program says so and goes on.
    auto run = start(LUMARO_PROGRAM, {QStringLiteral("--cert-dir"), m_data->filePath(QStringLiteral("nowhere"))});
    ASSERT_TRUE(waitForLog(QStringLiteral("Application engine loaded."))) << allLogs().toStdString();
    run->terminate();
    run->waitForFinished(10000);

    const QDir logs(m_dataFolder + QStringLiteral("/log"));
    const QStringList files = logs.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Lumaro Cast\\d{14}\\.log$")).match(files.first()).hasMatch())
        << files.first().toStdString();
    EXPECT_TRUE(QDir(m_dataFolder + QStringLiteral("/media")).exists());

    const QString log = allLogs();
    const QRegularExpression record(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\|(DEBUG|INFO|WARN|ERROR|FATAL)\\|[^|]+\\|"));
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("    ")))
            continue; // continuation of a multi-line message
        EXPECT_TRUE(record.match(line).hasMatch()) << line.toStdString();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("\"2.25.0.27456            \""))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("    App start... ")));
    EXPECT_FALSE(log.contains(QStringLiteral("DataFolder:")));
    EXPECT_FALSE(log.contains(QStringLiteral("LogFolder:")));
    EXPECT_TRUE(log.contains(QStringLiteral("|ERROR|main|[App environment] Cannot read the server private key")));
    EXPECT_TRUE(log.contains(QStringLiteral("Initializing Sentry.")));
}

TEST_F(StartupTest, BrokenMainQmlEndsWithMinusOne)
{
    auto run = start(LUMARO_BROKEN_PROGRAM);
    ASSERT_TRUE(run->waitForFinished(60000));
    EXPECT_EQ(run->exitCode(), 255);
    EXPECT_TRUE(allLogs().contains(QStringLiteral("|ERROR|main|Application engine load failed."))) << allLogs().toStdString();
    EXPECT_FALSE(allLogs().contains(QStringLiteral("Application engine loaded.")));
}

TEST_F(StartupTest, UnwritableDataFolderEndsWithMinusOneAndSaysWhy)
{
    // As root, permissions do not stop a write: a file in the folder's place and
    // a read-only mount do.
    QFile blocker(m_data->filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir().mkpath(m_dataFolder);
    const QString remountReadOnly = QStringLiteral(
        "mount --bind \"$D\" \"$D\" && mount -o remount,bind,ro \"$D\" && shift && exec \"$@\"");

    struct Case {
        const char* name;
        QString dataDirs;
        QStringList wrapper;
        QString lock;
        QString reason;
    } const cases[] = {
        {"folder not creatable", blocker.fileName(), {},
         blocker.fileName() + QStringLiteral("/QuorvelTechnologiesLtd/LumaroCast/LumaroCast.lock"),
         QStringLiteral("Not a directory")},
        {"read-only folder", m_data->path(),
         {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
          QStringLiteral("env"), QStringLiteral("D=") + m_dataFolder, QStringLiteral("sh"), QStringLiteral("-c"),
          remountReadOnly, QStringLiteral("sh"), QStringLiteral("--")},
         m_dataFolder + QStringLiteral("/LumaroCast.lock"), QStringLiteral("Read-only file system")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = start(LUMARO_PROGRAM, {}, c.dataDirs, c.wrapper);
        ASSERT_TRUE(run->waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        EXPECT_EQ(run->exitCode(), 255) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("Marquel cannot start: cannot write ") + c.lock + QStringLiteral(": ")
                                    + c.reason))
            << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("is already running")));
        EXPECT_FALSE(QString::fromLocal8Bit(run->readAllStandardOutput()).contains(QStringLiteral("Loading application engine")));
    }
}

// The program's main window as the window manager sees it: the visible one with the application's name.
QString mainWindowId()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Marquel$")});
    search.waitForFinished(10000);
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

// Runs tests/peers/ws_client.py on the avahi rig's peer side; returns the frames it printed.
QList<QJsonObject> runPeerClient(const QString& url, const QString& caFile, const QJsonArray& steps)
{
    QProcess client;
    client.start(qEnvironmentVariable("LUMARO_PEER"),
                 {QStringLiteral("/usr/bin/python3"), QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/ws_client.py"), url,
                  caFile, QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))});
    EXPECT_TRUE(client.waitForFinished(90000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    QList<QJsonObject> frames;
    for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
        const QJsonObject printed = QJsonDocument::fromJson(line).object();
        if (printed.value(QStringLiteral("kind")) == QStringLiteral("text"))
            frames.append(QJsonDocument::fromJson(printed.value(QStringLiteral("data")).toString().toUtf8()).object());
    }
    return frames;
}

QJsonArray textStep(const QJsonObject& message)
{
    return {QStringLiteral("text"), QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))};
}

TEST_F(StartupTest, LocalMeetingAcceptsAClientAndClosingTheWindowEndsInOrder)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url());

    // Left from an earlier run: opening starts with an empty media folder.
    const QString leftover = m_dataFolder + QStringLiteral("/media/left.pdf");
    ASSERT_TRUE(QDir().mkpath(m_dataFolder + QStringLiteral("/media")));
    QFile(leftover).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::exists(leftover));

    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("MeetingIdle"))) << allLogs().toStdString();
    for (int i = 0; i < 100 && QFile::exists(leftover); ++i)
        QThread::msleep(100);
    EXPECT_FALSE(QFile::exists(leftover));

    // The meeting is advertised with its identifier, which the client joins.
    QString meetingId;
    for (int i = 0; i < 60 && meetingId.isEmpty(); ++i) {
        for (const avahi_peer::Service& service : avahi_peer::browse(QStringLiteral("_marquel._tcp")))
            if (service.address == qEnvironmentVariable("LUMARO_RIG_ADDR"))
                meetingId = service.txt.value(QStringLiteral("meeting"));
        if (meetingId.isEmpty())
            QThread::msleep(1000);
    }
    ASSERT_FALSE(meetingId.isEmpty()) << allLogs().toStdString();

    const QJsonObject registration {{"subject", "local-subscription"},
                                    {"localSubscription", QJsonObject {{"uid", "laptop"}, {"channel", meetingId},
                                                                       {"pin", ""}, {"flavour", "Marquel"}}}};
    const QJsonObject join {{"subject", "connect"},
                            {"meetingId", meetingId},
                            {"pin", ""},
                            {"branding", "Marquel"},
                            {"to", "admin-receiver"},
                            {"body", QJsonObject {{"node", QJsonObject {{"uid", "laptop"}, {"name", "laptop"},
                                                                        {"deviceType", "webapp"}}}}}};
    const QString url = QStringLiteral("wss://%1:8443").arg(qEnvironmentVariable("LUMARO_RIG_ADDR"));
    const QList<QJsonObject> frames = runPeerClient(
        url, certificatePath(),
        {textStep(registration), QJsonArray {"recv"}, textStep(join), QJsonArray {"recv"}, QJsonArray {"recv"}});
    ASSERT_EQ(frames.size(), 3) << allLogs().toStdString();
    EXPECT_EQ(frames[0].value("localSubscription").toObject().value("state").toString(), "ok");
    EXPECT_EQ(frames[1].value("subject").toString(), "connect");
    EXPECT_EQ(frames[2].value("subject").toString(), "connected_to_marquel");

    // The window manager closes the main window as a user would.
    const QString window = mainWindowId();
    ASSERT_FALSE(window.isEmpty());
    testing_tools::runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    testing_tools::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                                       QStringLiteral("alt+F4")});
    ASSERT_TRUE(run->waitForFinished(60000)) << allLogs().toStdString();
    EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();

    // In order: the meeting closes for the application, the receiver hears it, the engine goes.
    const QString log = allLogs();
    const int closing = log.indexOf(QStringLiteral("restart =  false closing application =  true"));
    const int closed = log.indexOf(QStringLiteral("onClosed() - closingReceiver =  true"));
    EXPECT_GE(closing, 0) << log.toStdString();
    EXPECT_GT(closed, closing) << log.toStdString();
}

} // namespace
