// Runs the real program: single instance, crash release of the lock, log file
// layout, the failed-load path, and a local meeting from start to an orderly exit.
#include "avahipeer.h"
#include "chromiumpeer.h"
#include "localclient.h"
#include "networktools.h"
#include "programfixture.h"
#include "programscreen.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <QUuid>

#include <csignal>

namespace {

// From start to a created meeting: engine load, the welcome state and the
// first meeting, under ASan on a possibly busy machine.
constexpr int kMeetingReadyMs = 180000;

using StartupTest = ProgramTest;

// Three starts share one data folder. The refused one must end by itself while the first holds the
// lock. SIGKILL gives the holder no chance to clean up, so the third start shows that the lock
// does not outlive its process.
TEST_F(StartupTest, SecondInstanceIsRefusedAndACrashReleasesTheLock)
{
    auto first = start(LUMARO_PROGRAM);
    // The first program must be this far before the second starts; otherwise the two would race
    // for the lock and either could be refused.
    ASSERT_TRUE(waitForLog(QStringLiteral("Application engine loaded."))) << allLogs().toStdString();

    auto second = start(LUMARO_PROGRAM);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    // An exit status keeps the low eight bits of the returned value, so -1 arrives here as 255.
    EXPECT_EQ(second->exitCode(), 255);
    // The banner read the configuration, which names the application: without a
    // configuration file that is its default name.
    EXPECT_TRUE(QString::fromLocal8Bit(second->readAllStandardError()).contains(QStringLiteral("Marquel is already running.")));
    EXPECT_TRUE(allLogs().contains(
        QStringLiteral("Marquel is running. You can not have two instances of Marquel running")));
    // The log text spans both runs, so a single count means the refused start never reached the
    // engine.
    EXPECT_EQ(allLogs().count(QStringLiteral("Loading application engine...")), 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(pid_t(first->processId()), SIGKILL);
    // Waiting makes sure the killed process is gone, and its lock with it, before the next start.
    ASSERT_TRUE(first->waitForFinished(10000));

    auto third = start(LUMARO_PROGRAM);
    // The first run already logged this line once, so the wait must be for the second occurrence;
    // a wait for one would succeed at once.
    EXPECT_TRUE(waitForLog(QStringLiteral("Application engine loaded."), 2)) << allLogs().toStdString();
    third->terminate();
    third->waitForFinished(10000);
}

// The log is read only after the program was told to stop and given ten seconds to do so, so the
// records of its shutdown are checked as well.
TEST_F(StartupTest, EveryRecordFollowsTheLogPattern)
{
    // No certificates at the given place: the program says so and goes on.
    auto run = start(LUMARO_PROGRAM, {QStringLiteral("--cert-dir"), m_data->filePath(QStringLiteral("nowhere"))});
    ASSERT_TRUE(waitForLog(QStringLiteral("Application engine loaded."))) << allLogs().toStdString();
    run->terminate();
    run->waitForFinished(10000);

    const QDir logs(m_dataFolder + QStringLiteral("/log"));
    const QStringList files = logs.entryList(QDir::Files);
    // One run makes one log file. This has to be an ASSERT, since files.first() below needs a list
    // that is not empty.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Lumaro Cast\\d{14}\\.log$")).match(files.first()).hasMatch())
        << files.first().toStdString();
    EXPECT_TRUE(QDir(m_dataFolder + QStringLiteral("/media")).exists());

    const QString log = allLogs();
    // A record starts with a time to the millisecond, one of five levels and a non-empty field
    // without a bar, such as "|ERROR|main|". The pattern has no end anchor, so the message after
    // the third bar is free.
    const QRegularExpression record(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\|(DEBUG|INFO|WARN|ERROR|FATAL)\\|[^|]+\\|"));
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("    ")))
            continue; // continuation of a multi-line message
        EXPECT_TRUE(record.match(line).hasMatch()) << line.toStdString();
    }
    // The blanks and the quotes belong to the match, so a change in the padding fails here as much
    // as a change of the number.
    EXPECT_TRUE(log.contains(QStringLiteral("\"2.25.0.27456            \""))) << log.toStdString();
    // The four leading spaces make this a continuation line, which the loop above skips, so its
    // text is looked for separately.
    EXPECT_TRUE(log.contains(QStringLiteral("    App start... ")));
    EXPECT_FALSE(log.contains(QStringLiteral("DataFolder:")));
    EXPECT_FALSE(log.contains(QStringLiteral("LogFolder:")));
    EXPECT_TRUE(log.contains(QStringLiteral("|ERROR|main|[App environment] Cannot read the server private key")));
    EXPECT_TRUE(log.contains(QStringLiteral("Initializing Sentry.")));
}

// Nothing tells this program to stop: the wait succeeds only if it gives up by itself after the
// failed load. Its -1 is seen as 255.
TEST_F(StartupTest, BrokenMainQmlEndsWithMinusOne)
{
    auto run = start(LUMARO_BROKEN_PROGRAM);
    ASSERT_TRUE(run->waitForFinished(kProgramStopMs));
    EXPECT_EQ(run->exitCode(), 255);
    EXPECT_TRUE(allLogs().contains(QStringLiteral("|ERROR|main|Application engine load failed."))) << allLogs().toStdString();
    EXPECT_FALSE(allLogs().contains(QStringLiteral("Application engine loaded.")));
}

// Both cases go through the same checks. They read the process's own output and not the log files,
// because the place for those files is what cannot be written.
TEST_F(StartupTest, UnwritableDataFolderEndsWithMinusOneAndSaysWhy)
{
    // As root, permissions do not stop a write: a file in the folder's place and
    // a read-only mount do.
    QFile blocker(m_data->filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The folder has to exist before the second case starts, since the shell command mounts it
    // onto itself and cannot create it once it is read-only.
    QDir().mkpath(m_dataFolder);
    // Binding the folder onto itself makes it a mount of its own, which can then be made read-only
    // without touching the rest of the file system. "shift" drops the "--" that arrives as $1, and
    // exec puts the program in the shell's place, so the exit code seen is the program's. With
    // unshare and private propagation the mount stays within that process's namespace.
    const QString remountReadOnly = QStringLiteral(
        "mount --bind \"$D\" \"$D\" && mount -o remount,bind,ro \"$D\" && shift && exec \"$@\"");

    // dataDirs is the base below which the program makes its own folders, as the lock path of the
    // first case shows. wrapper is the command the program is started through, empty for a direct
    // start. lock and reason are the two parts of the expected message that differ.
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
        // Names the case in each failure message. A failed ASSERT in the loop ends the whole test,
        // so the second case then does not run.
        SCOPED_TRACE(c.name);
        auto run = start(LUMARO_PROGRAM, {}, c.dataDirs, c.wrapper);
        ASSERT_TRUE(run->waitForFinished(kProgramStopMs));
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        EXPECT_EQ(run->exitCode(), 255) << errors.toStdString();
        // The message must name the full path of the lock and end in the system's own error text,
        // here those of ENOTDIR and EROFS.
        EXPECT_TRUE(errors.contains(QStringLiteral("Marquel cannot start: cannot write ") + c.lock + QStringLiteral(": ")
                                    + c.reason))
            << errors.toStdString();
        // A lock that cannot be written must not be taken for a lock held by another instance,
        // although both end with 255.
        EXPECT_FALSE(errors.contains(QStringLiteral("is already running")));
        EXPECT_FALSE(QString::fromLocal8Bit(run->readAllStandardOutput()).contains(QStringLiteral("Loading application engine")));
    }
}

// The program's main window as the window manager sees it: the visible one with the application's name.
QString mainWindowId()
{
    QProcess search;
    // The name is a regular expression, so both anchors are needed to leave out windows whose
    // title merely contains the word.
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Marquel$")});
    search.waitForFinished(10000);
    // xdotool prints one identifier a line. The first is taken, and value(0) gives an empty string
    // when there was no match, which closeMainWindow() relies on.
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

// Alt+F4 on the program's main window, as a user closes it; false without the window.
bool closeMainWindow()
{
    const QString window = mainWindowId();
    if (window.isEmpty())
        return false;
    // The key press below names no window and goes to whichever has the focus. --sync therefore
    // waits until the main window is the active one.
    testing_tools::runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    testing_tools::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                                       QStringLiteral("alt+F4")});
    // True means that the keys were sent, not that the window has closed; callers still have to
    // wait for the program to end.
    return true;
}

// Runs tests/peers/ws_client.py on the avahi rig's peer side; returns the frames it printed.
QList<QJsonObject> runPeerClient(const QString& url, const QString& caFile, const QJsonArray& steps)
{
    QProcess client;
    // LUMARO_PEER holds a program that is given the real command as its arguments. The steps
    // travel as one argument of compact JSON.
    client.start(qEnvironmentVariable("LUMARO_PEER"),
                 {QStringLiteral("/usr/bin/python3"), QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/ws_client.py"), url,
                  caFile, QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))});
    // ASSERT macros need a function returning void, so failures are only recorded here and the
    // frames received so far are still returned. Callers check the number of frames before they
    // index the list.
    EXPECT_TRUE(client.waitForFinished(90000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    QList<QJsonObject> frames;
    // Each line is a JSON object whose "data" is itself JSON in a string, hence the two parses:
    // {"kind":"text","data":"{\"subject\":\"connect\"}"} yields a frame with the subject
    // "connect". A line that is not JSON parses to an empty object and is dropped for want of a
    // kind.
    for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
        const QJsonObject printed = QJsonDocument::fromJson(line).object();
        if (printed.value(QStringLiteral("kind")) == QStringLiteral("text"))
            frames.append(QJsonDocument::fromJson(printed.value(QStringLiteral("data")).toString().toUtf8()).object());
    }
    return frames;
}

TEST_F(StartupTest, LocalMeetingAcceptsAClientAndClosingTheWindowEndsInOrder)
{
    // Outside the rig the test fails instead of being skipped, as there would be no peer to run
    // the client on.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    check.start();
    // This has to come before the start, because the program reads its configuration while
    // starting.
    writeLocalMeetingConfiguration(check.url());

    // Left from an earlier run: opening starts with an empty media folder.
    const QString leftover = m_dataFolder + QStringLiteral("/media/left.pdf");
    ASSERT_TRUE(QDir().mkpath(m_dataFolder + QStringLiteral("/media")));
    // The temporary QFile is closed at the end of the statement and leaves an empty file behind.
    QFile(leftover).open(QIODevice::WriteOnly);
    // Without this check a file that was never made would later pass for one that the program
    // removed.
    ASSERT_TRUE(QFile::exists(leftover));

    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("MeetingIdle"), 1, kMeetingReadyMs)) << allLogs().toStdString();
    // The removal may come later than the log line, so it gets up to 100 times 100 ms, ten seconds
    // in all.
    for (int i = 0; i < 100 && QFile::exists(leftover); ++i)
        QThread::msleep(100);
    EXPECT_FALSE(QFile::exists(leftover));

    // The meeting is advertised with its identifier, which the client joins.
    const QString meetingId = advertisedMeetingId();
    ASSERT_FALSE(meetingId.isEmpty()) << allLogs().toStdString();

    const QString url = QStringLiteral("wss://%1:8443").arg(qEnvironmentVariable("LUMARO_RIG_ADDR"));
    const QList<QJsonObject> frames = runPeerClient(
        url, certificatePath(), joinSteps(meetingId));
    // The frames are indexed below, so a wrong number has to end the test here. They are expected
    // in this order: the answer to the registration, then the two messages of the connection.
    ASSERT_EQ(frames.size(), 3) << allLogs().toStdString();
    EXPECT_EQ(frames[0].value("localSubscription").toObject().value("state").toString(), "ok");
    EXPECT_EQ(frames[1].value("subject").toString(), "connect");
    EXPECT_EQ(frames[2].value("subject").toString(), "connected_to_marquel");
    // Closed while the client's session is still listed, the window would ask
    // whether to end the meeting.
    ASSERT_TRUE(waitForLog(QStringLiteral("\"Session Disconnected\""))) << allLogs().toStdString();

    // The window manager closes the main window as a user would.
    ASSERT_TRUE(closeMainWindow());
    // The clean stop and the leak check at exit: over a minute on two busy cores.
    ASSERT_TRUE(run->waitForFinished(120000)) << allLogs().toStdString();
    EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();

    // In order: the meeting closes for the application, the receiver hears it, the engine goes.
    const QString log = allLogs();
    // The double blanks are QDebug's: the text ends in a blank and the stream adds another before
    // the next value, giving "restart =  false".
    const int closing = log.indexOf(QStringLiteral("restart =  false closing application =  true"));
    const int closed = log.indexOf(QStringLiteral("onClosed() - closingReceiver =  true"));
    // indexOf gives -1 for a missing text. With closing at 0 or more and closed greater than it,
    // both were found and in the right order.
    EXPECT_GE(closing, 0) << log.toStdString();
    EXPECT_GT(closed, closing) << log.toStdString();
}

// Local clients that register and then never read while another broadcasts
// large messages: each is reset when what waits for it passes its limit, long
// before the keep-alive would notice, and a new client still registers.
TEST_F(StartupTest, StalledLocalClientsAreResetAndTheirSlotsFreed)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url());
    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("MeetingIdle"), 1, kMeetingReadyMs)) << allLogs().toStdString();
    const QString meetingId = advertisedMeetingId();
    ASSERT_FALSE(meetingId.isEmpty()) << allLogs().toStdString();
    // Builds the registration for a given uid, so that the stalled clients, the talker and the
    // late client differ only in that field and all join the same channel.
    const auto registration = [&meetingId](const QString& uid) {
        return QJsonObject {{"subject", "local-subscription"},
                            {"localSubscription", QJsonObject {{"uid", uid}, {"channel", meetingId}, {"pin", ""},
                                                               {"flavour", "Marquel"}}}};
    };

    // More than may wait for admission, so closing ones counted as waiting would lock out the next.
    constexpr int kStalled = 40;
    QProcess stalled;
    // One registration text serves all the stalled clients, with "{uid}" standing where the uid
    // goes.
    stalled.start(qEnvironmentVariable("LUMARO_PEER"),
                  {QStringLiteral("/usr/bin/python3"), QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/ws_stalled.py"),
                   qEnvironmentVariable("LUMARO_RIG_ADDR"), QStringLiteral("8443"), certificatePath(),
                   QString::number(kStalled),
                   QString::fromUtf8(QJsonDocument(registration("{uid}")).toJson(QJsonDocument::Compact))});
    ASSERT_TRUE(stalled.waitForReadyRead(120000)) << stalled.readAllStandardError().toStdString();
    // The flood may start only once the clients are registered. Reading the line here also takes
    // it out of the output, so the counts below see only what was printed afterwards.
    ASSERT_TRUE(stalled.readLine().contains("registered")) << allLogs().toStdString();

    // Paced within its budget, so that every message is forwarded.
    QJsonArray steps {textStep(registration("talker")), QJsonArray {"recv"}};
    // The pauses alone add up to 15 seconds, and 30 messages of a million bytes make about 30 MB
    // for each client that does not read.
    for (int i = 0; i < 30; ++i) {
        steps.append(QJsonArray {"flood", 1000 * 1000, 1});
        steps.append(QJsonArray {"sleep", 0.5});
    }
    QProcess talker;
    talker.start(qEnvironmentVariable("LUMARO_PEER"),
                 {QStringLiteral("/usr/bin/python3"), QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/ws_client.py"),
                  QStringLiteral("wss://%1:8443").arg(qEnvironmentVariable("LUMARO_RIG_ADDR")), certificatePath(),
                  QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))});
    // The end of this script, not that of the talker, marks the point where the results are
    // complete; the talker may still be sending.
    ASSERT_TRUE(stalled.waitForFinished(90000));
    const QByteArray printed = stalled.readAllStandardOutput();
    // One "reset" is due for each of the 40 clients and no orderly "closed". The program's log
    // must agree, with 40 lines giving the waiting bytes as the reason and none about keep-alive.
    EXPECT_EQ(printed.count("reset"), kStalled) << printed.toStdString();
    EXPECT_EQ(printed.count("closed"), 0) << printed.toStdString();
    EXPECT_EQ(allLogs().count(QStringLiteral("bytes wait to be sent to it")), kStalled);
    EXPECT_EQ(allLogs().count(QStringLiteral("keep-alive probes")), 0);

    // A client that comes after the 40 resets must get "ok", which shows that their places were
    // given back.
    const QList<QJsonObject> frames = runPeerClient(
        QStringLiteral("wss://%1:8443").arg(qEnvironmentVariable("LUMARO_RIG_ADDR")), certificatePath(),
        {textStep(registration("next")), QJsonArray {"recv"}});
    ASSERT_EQ(frames.size(), 1) << allLogs().toStdString();
    EXPECT_EQ(frames[0].value("localSubscription").toObject().value("state").toString(), "ok");
    // The talker may not be through its steps, and its result is not needed.
    talker.kill();
    talker.waitForFinished(10000);
    run->terminate();
    ASSERT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
}

// The splash gives way to the meeting being made, then to the home view; with
// no one connected the window closes at once and the program ends cleanly.
TEST_F(StartupTest, TheViewsFollowTheMeetingAndClosingWithoutSessionsEndsAtOnce)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url());

    auto run = start(LUMARO_PROGRAM);
    // Home is the last of the four lines compared below, so one copy of the log taken now is
    // enough for all of them.
    ASSERT_TRUE(waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) << allLogs().toStdString();
    const QString log = allLogs();
    const int entered = log.indexOf(QStringLiteral("------- QML main ENTER onCompleted: ---------"));
    const int loading = log.indexOf(QStringLiteral("States.state: Loading"));
    const int idle = log.indexOf(QStringLiteral("MeetingIdle"));
    const int home = log.indexOf(QStringLiteral("States.state: Home"));
    // Only the first position needs a test against zero. Each later one must exceed its
    // predecessor, and a missing line, at -1, could not.
    EXPECT_GE(entered, 0) << log.toStdString();
    EXPECT_GT(loading, entered) << log.toStdString();
    EXPECT_GT(idle, loading) << log.toStdString();
    EXPECT_GT(home, idle) << log.toStdString();

    ASSERT_TRUE(closeMainWindow());
    ASSERT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
    EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    // Exit code 0 does not tell why the program ended; this line shows that it was the closing of
    // the window.
    EXPECT_TRUE(allLogs().contains(QStringLiteral("Closing Application due to close signal."))) << allLogs().toStdString();
}

// The centre of the screen as x11grab sees it: the mean of a 32 x 32 square.
QColor screenCentre()
{
    QProcess grab;
    const QString display = qEnvironmentVariable("DISPLAY");
    // The offset is the upper left corner of the square: 624 + 16 and 496 + 16 give 640, 512, the
    // middle of a 1280 x 1024 screen. A screen of another size needs another offset.
    grab.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-f", "x11grab", "-video_size", "32x32", "-i",
                                          display + "+624,496", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                          "rgb24", "-"});
    // Every failure returns an invalid colour, which near() matches with nothing, so the caller
    // simply tries again.
    if (!grab.waitForFinished(20000))
        return {};
    const QByteArray pixels = grab.readAllStandardOutput();
    // One frame in rgb24 is 32 * 32 * 3 = 3072 bytes; any other size means that no complete
    // picture came.
    if (pixels.size() != 32 * 32 * 3)
        return {};
    long sum[3] = {0, 0, 0};
    // The bytes run red, green, blue, so i % 3 picks the channel: byte 4 is the green of the
    // second pixel. The cast matters where char is signed, as 255 would otherwise count as -1.
    for (int i = 0; i < pixels.size(); ++i)
        sum[i % 3] += static_cast<unsigned char>(pixels[i]);
    const int n = 32 * 32;
    return QColor(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
}

// Each channel may be off by 60, which leaves room for what video coding and scaling do to a
// colour. 200, 40, 30 still counts as red, with differences of 55, 40 and 30. Pure red, green and
// blue differ by 255 in two channels, so they cannot be confused.
bool near(const QColor& a, const QColor& b)
{
    return a.isValid() && std::abs(a.red() - b.red()) <= 60 && std::abs(a.green() - b.green()) <= 60
        && std::abs(a.blue() - b.blue()) <= 60;
}

TEST_F(StartupTest, AWebClientPresentsItsScreenAndLeavesWhenItsPageCloses)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url());
    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("MeetingIdle"), 1, kMeetingReadyMs)) << allLogs().toStdString();
    const QString meetingId = advertisedMeetingId();
    ASSERT_FALSE(meetingId.isEmpty()) << allLogs().toStdString();

    QUrlQuery query = localJoinQuery(QStringLiteral("presenting-page"), meetingId);
    // Held by pointer so that the page can be closed in the middle of the test, while the program
    // goes on running.
    auto page = std::make_unique<ChromiumPeer>(query, QStringList {qEnvironmentVariable("LUMARO_PEER")});
    // Searches all messages received so far, so an answer that came before the wait began is found
    // too.
    const auto message = [&page](const char* subject) {
        for (const QJsonObject& event : page->events("message"))
            if (event.value("subject").toString() == QLatin1String(subject))
                return true;
        return false;
    };
    // Each command goes out only after the effect of the one before has been seen: registered,
    // connected, channel open, display granted. The last two commands have no wait of their own;
    // the colours on the screen are their proof.
    ASSERT_TRUE(waitFor([&] { return !page->events("registered").isEmpty(); }, 90000)) << page->output().toStdString();
    page->command("connect");
    ASSERT_TRUE(waitFor([&] { return message("connected_to_marquel"); }, 30000)) << page->output().toStdString();
    page->command("call-up");
    ASSERT_TRUE(waitFor([&] { return !page->events("channel-open").isEmpty(); }, 60000)) << page->output().toStdString();
    page->command("active-display");
    ASSERT_TRUE(waitFor([&] { return message("active-display-response"); }, 30000)) << page->output().toStdString();
    page->command("add-screen");
    page->command("cycle");

    // Each colour of the cycle in turn on the receiver's screen.
    QElapsedTimer clock;
    // One clock serves all three colours, so the limit is 60 seconds together, and a slow first
    // colour leaves less time for the others.
    clock.start();
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (const QColor& colour : colours) {
        bool seen = false;
        while (!seen && clock.elapsed() < 20000 * 3) {
            seen = near(screenCentre(), colour);
            // A condition that is never true turns this into a pause of 100 ms between two grabs.
            if (!seen)
                waitFor([] { return false; }, 100);
        }
        // The text after << is evaluated only on failure, so the additional grab costs nothing
        // when the colour was seen.
        EXPECT_TRUE(seen) << colour.name().toStdString() << " never shown; last " << screenCentre().name().toStdString();
    }
    // A grab begun just before the limit can still find its colour after it; the test then fails
    // here.
    EXPECT_LT(clock.elapsed(), 20000 * 3);

    page.reset();
    // If the session hangs, the stacks of all threads are taken while the program still runs. The
    // failure is recorded without ending the test, so the closing below is tried as well.
    if (!waitForLog(QStringLiteral("\"Session Disconnected\""), 1, 60000)) {
        ADD_FAILURE() << "the session did not end; threads:\n"
                      << testing_tools::runTool(QStringLiteral("gdb"),
                                                {"-p", QString::number(run->processId()), "-batch", "-ex",
                                                 "thread apply all bt 30"})
                             .toStdString();
    }

    ASSERT_TRUE(closeMainWindow());
    ASSERT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
    // Reading empties the buffer, so the text is kept for both checks that use it.
    const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
    EXPECT_EQ(run->exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("AddressSanitizer"))) << errors.toStdString();
    EXPECT_FALSE(allLogs().contains(QStringLiteral("is not allow"))) << allLogs().toStdString();
}

} // namespace

