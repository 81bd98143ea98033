// Crash reports end to end within one test program: children that crash for
// real leave reports, and the uploader sends them to the envelope receiver peer.
#include "analytics/crashreport.h"
#include "analytics/crashreportuploader.h"
#include "analytics/sentrycontroller.h"
#include "analytics/sentrydsn.h"
#include "app/core/hardwareidentifier.h"
#include "../services/localport.h"
#include "envelopereceiver.h"
#include "logcapture.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// The receiver is built with this key and the DSN carries it, so the "auth" checks compare both
// ends of the same value.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
// Configured as crashreport/placeholderserial: setUser() given this serial is expected to log the
// machine's GUID instead.
const QString kPlaceholder = QStringLiteral("PLACEHOLDER000000000");

// Volatile, so the compiler cannot work out where the recursion ends. No int exceeds INT_MAX, so
// the stack runs out before the limit stops deepen().
volatile int g_depthLimit = INT_MAX;
// Read at run time, so the compiler cannot see a constant bad pointer. Address 8 lies in the first
// page, which a normal process does not have mapped, so the write faults.
volatile std::uintptr_t g_badAddress = 8;

// Uses up the stack by recursion: each call holds at least 4096 bytes, so a stack of 8 MiB is gone
// after about 2000 calls.
int deepen(int depth)
{
    volatile char frame[4096];
    frame[0] = char(depth);
    if (depth > g_depthLimit)
        return 0;
    // The read of the volatile frame comes after the inner call, so the call is not a tail call
    // and cannot become a loop that reuses one frame.
    return deepen(depth + 1) + frame[0];
}

// Segfault and RaisedSegv both end in SIGSEGV, the first through a real bad memory access, the
// second through raise() with no faulting address.
enum class Crash { Segfault, Abort, StackOverflow, RaisedSegv };

void crash(Crash kind)
{
    switch (kind) {
    case Crash::Segfault: *reinterpret_cast<volatile int*>(g_badAddress) = 1; break;
    // No break is needed, as abort() does not return.
    case Crash::Abort: std::abort();
    case Crash::StackOverflow: deepen(0); break;
    case Crash::RaisedSegv: std::raise(SIGSEGV); break;
    }
}

// One receiver, one configuration and one data folder serve the whole suite. What keeps the tests
// apart is SetUp(), which empties the report folder, resets the receiver's answer and notes how
// many envelopes it already holds.
class SentryControllerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_base = new QTemporaryDir();
        s_receiver = new EnvelopeReceiver(kKey);
        // The port is known once the receiver exists, so the receiver comes before the DSN and the
        // DSN before the configuration. The 42 is the project, which returns in the request path
        // as /api/42/envelope/.
        s_dsn = QStringLiteral("http://%1@127.0.0.1:%2/42").arg(kKey).arg(s_receiver->port());
        // The configuration is read once per process: every test shares it.
        testing_tools::setUpConfiguration(s_base->path(),
            {{QStringLiteral("app/channel"), QStringLiteral("beta")},
             {QStringLiteral("app/serial"), QStringLiteral("SER-1")},
             {QStringLiteral("app/release"), QStringLiteral("edu")},
             {QStringLiteral("crashreport/dsn"), QLatin1Char('"') + s_dsn + QLatin1Char('"')},
             {QStringLiteral("crashreport/placeholderserial"), kPlaceholder}});
    }
    static void TearDownTestSuite()
    {
        delete s_receiver;
        delete s_base;
    }

    void SetUp() override
    {
        // fork() style: the children share this test's data folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        // Reports left by an earlier test would be counted and uploaded by this one.
        QDir(folder()).removeRecursively();
        // An earlier test may have left the receiver answering with a refusal such as "400".
        s_receiver->answer("200");
        // The receiver keeps its envelopes across tests, so newEnvelopes() skips this many and the
        // waits ask for m_seen plus the number expected.
        m_seen = s_receiver->envelopes().size();
    }

    static QString folder()
    {
        return nuvel::AppEnvironment::instance()->dataFolder().filePath(QStringLiteral(".sentry_native"));
    }

    // The default pattern takes in the finished .txt reports and the .tmp leftovers alike, so an
    // empty list means that both are gone. A missing folder also gives an empty list.
    static QStringList files(const QString& pattern = QStringLiteral("crash-*"))
    {
        return QDir(folder()).entryList({pattern}, QDir::Files, QDir::Name);
    }

    // A file that cannot be opened reads as empty, which then fails the caller's comparison or its
    // check of the event id.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // Empty when the text does not parse as a report; callers assert on that before they use the
    // id.
    static QString eventIdOf(const QByteArray& text)
    {
        const auto report = nuvel::CrashReport::parse(text);
        return report ? report->eventId() : QString();
    }

    // ASSERT_TRUE needs a function returning void and leaves just this helper, so the calling test
    // goes on after a failure here. The file is closed on return, before the caller touches it
    // again.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A child process that sets the user and crashes; `signal` is what kills it.
    static void crashChild(Crash kind, int signal, const QString& logPath, const QString& serial = QStringLiteral("SER-2"),
                           const QString& segment = QStringLiteral("seg-b"))
    {
        // The block runs in a forked child, so the test process itself gets no controller from it.
        // The child must die of the signal itself: a handler that wrote the report and then exited
        // normally would fail here. The empty pattern accepts whatever the child prints.
        EXPECT_EXIT(
            {
                nuvel::SentryController controller(logPath);
                controller.setUser(serial, segment);
                controller.reinstallBackend();
                crash(kind);
            },
            ::testing::KilledBySignal(signal), "");
    }

    // Runs an uploader over the report folder until it is done.
    static void upload(const nuvel::SentryDsn& dsn, int timeoutMs = 60000)
    {
        nuvel::CrashReportUploader uploader(folder(), dsn);
        // The spy is attached before start(), since an uploader may finish inside that call.
        // wait() sees just later signals, which is why the count is looked at first.
        QSignalSpy finished(&uploader, &nuvel::CrashReportUploader::finished);
        uploader.start();
        EXPECT_TRUE(finished.count() > 0 || finished.wait(timeoutMs));
    }
    static void upload() { upload(*nuvel::SentryDsn::parse(s_dsn)); }

    // One line for each envelope, its status and event id, as text for failure messages.
    static std::string describe(const QList<QJsonObject>& envelopes)
    {
        QStringList lines;
        for (const QJsonObject& envelope : envelopes)
            lines << envelope[QStringLiteral("status")].toString() + QLatin1Char(' ')
                    + envelope[QStringLiteral("header")][QStringLiteral("event_id")].toString();
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    // Envelopes that arrived since the test began.
    QList<QJsonObject> newEnvelopes() const { return s_receiver->envelopes().mid(m_seen); }

    static QTemporaryDir* s_base;
    static EnvelopeReceiver* s_receiver;
    static QString s_dsn;
    int m_seen = 0;
};

QTemporaryDir* SentryControllerTest::s_base = nullptr;
EnvelopeReceiver* SentryControllerTest::s_receiver = nullptr;
QString SentryControllerTest::s_dsn;

TEST_F(SentryControllerTest, EachCrashLeavesOneReportThatArrivesAsOneEnvelope)
{
    // More than the attachment takes, so only its tail goes, from a line start.
    const QString logPath = s_base->filePath(QStringLiteral("run.log"));
    QByteArray log;
    // The running number makes each line different, so an attachment cut at the wrong place cannot
    // match the expected tail.
    for (int i = 0; log.size() < 1300 * 1024; ++i)
        log += QStringLiteral("2026-12-17 10:00:00.000|DEBUG|main|line %1 of the crashed run\n").arg(i).toUtf8();
    write(logPath, log);

    crashChild(Crash::Segfault, SIGSEGV, logPath);
    crashChild(Crash::Abort, SIGABRT, logPath);
    // The overflow leaves no room on the normal stack, so a report from this child shows that the
    // signal handler runs on a stack of its own.
    crashChild(Crash::StackOverflow, SIGSEGV, logPath);

    const QStringList reports = files();
    ASSERT_EQ(reports.size(), 3) << reports.join(QLatin1Char(' ')).toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: the folder, like each report
    // in it, is open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    QSet<QString> eventIds;
    QStringList signalNames;
    for (const QString& name : reports) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(::stat(QFile::encodeName(QDir(folder()).filePath(name)).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const QByteArray text = read(QDir(folder()).filePath(name));
        const auto report = nuvel::CrashReport::parse(text);
        ASSERT_TRUE(report) << text.toStdString();
        const QJsonObject event = report->event();
        EXPECT_EQ(event[QStringLiteral("release")].toString(), QStringLiteral("lumaro-cast@2.25.0+27456"));
        EXPECT_EQ(event[QStringLiteral("environment")].toString(), QStringLiteral("beta"));
        EXPECT_EQ(event[QStringLiteral("user")][QStringLiteral("id")].toString(), QStringLiteral("SER-2"));
        EXPECT_EQ(event[QStringLiteral("tags")][QStringLiteral("segment")].toString(), QStringLiteral("seg-b"));
        eventIds.insert(report->eventId());
        signalNames << event[QStringLiteral("exception")][QStringLiteral("values")][0][QStringLiteral("type")].toString();
    }
    EXPECT_EQ(eventIds.size(), 3);
    // The files come in name order, not in the order of the crashes, so the names are sorted
    // before they are compared.
    signalNames.sort();
    EXPECT_EQ(signalNames, (QStringList{QStringLiteral("SIGABRT"), QStringLiteral("SIGSEGV"), QStringLiteral("SIGSEGV")}));

    // The next start: the controller takes the quoted DSN from the configuration.
    {
        nuvel::SentryController controller(s_base->filePath(QStringLiteral("next.log")));
        controller.uploadPendingReports();
        // An envelope reaches the receiver before the uploader has dealt with the answer, so the
        // deletion of the files is awaited separately. The controller has to live through both
        // waits.
        ASSERT_TRUE(s_receiver->waitForEnvelopes(m_seen + 3, 60000));
        EXPECT_TRUE(QTest::qWaitFor([] { return files().isEmpty(); }, 30000)) << files().join(' ').toStdString();
    }

    const QByteArray window = log.right(1024 * 1024);
    const QByteArray tail = window.mid(window.indexOf('\n') + 1);
    const QList<QJsonObject> envelopes = newEnvelopes();
    ASSERT_EQ(envelopes.size(), 3);
    for (const QJsonObject& envelope : envelopes) {
        EXPECT_TRUE(envelope[QStringLiteral("auth")].toBool());
        EXPECT_EQ(envelope[QStringLiteral("path")].toString(), QStringLiteral("/api/42/envelope/"));
        EXPECT_EQ(envelope[QStringLiteral("contentType")].toString(), QStringLiteral("application/x-sentry-envelope"));
        const QJsonObject header = envelope[QStringLiteral("header")].toObject();
        EXPECT_TRUE(eventIds.contains(header[QStringLiteral("event_id")].toString()));
        // The configured value has quotes around it and s_dsn has none, so equality shows that
        // they were removed.
        EXPECT_EQ(header[QStringLiteral("dsn")].toString(), s_dsn);
        const QJsonArray items = envelope[QStringLiteral("items")].toArray();
        ASSERT_EQ(items.size(), 2) << QJsonDocument(envelope).toJson().toStdString();

        const QJsonObject event = items[0][QStringLiteral("json")].toObject();
        EXPECT_EQ(items[0][QStringLiteral("header")][QStringLiteral("type")].toString(), QStringLiteral("event"));
        EXPECT_EQ(event[QStringLiteral("event_id")], header[QStringLiteral("event_id")]);
        EXPECT_EQ(event[QStringLiteral("level")].toString(), QStringLiteral("fatal"));
        EXPECT_EQ(event[QStringLiteral("platform")].toString(), QStringLiteral("native"));
        EXPECT_EQ(event[QStringLiteral("release")].toString(), QStringLiteral("lumaro-cast@2.25.0+27456"));
        EXPECT_EQ(event[QStringLiteral("environment")].toString(), QStringLiteral("beta"));
        // The uploading process is configured with SER-1; the envelope must still name the user
        // the crashed child had set.
        EXPECT_EQ(event[QStringLiteral("user")][QStringLiteral("id")].toString(), QStringLiteral("SER-2"));
        EXPECT_EQ(event[QStringLiteral("tags")][QStringLiteral("segment")].toString(), QStringLiteral("seg-b"));
        EXPECT_FALSE(event[QStringLiteral("timestamp")].toString().isEmpty());
        const QJsonObject exception = event[QStringLiteral("exception")][QStringLiteral("values")][0].toObject();
        EXPECT_EQ(exception[QStringLiteral("mechanism")][QStringLiteral("type")].toString(), QStringLiteral("signalhandler"));
        // Compared as a JSON value because toBool() would also give false if the field were
        // absent.
        EXPECT_EQ(exception[QStringLiteral("mechanism")][QStringLiteral("handled")], QJsonValue(false));
        const QJsonArray frames = exception[QStringLiteral("stacktrace")][QStringLiteral("frames")].toArray();
        // An assertion, since last() below needs an element. Sentry lists frames from the oldest
        // call to the newest, so the last is where the crash happened.
        ASSERT_GE(frames.size(), 1);
        EXPECT_TRUE(frames.last()[QStringLiteral("instruction_addr")].toString().startsWith(QStringLiteral("0x")));

        EXPECT_EQ(items[1][QStringLiteral("header")][QStringLiteral("type")].toString(), QStringLiteral("attachment"));
        // The log of the crashed run, not next.log, which belongs to the controller that uploads.
        EXPECT_EQ(items[1][QStringLiteral("header")][QStringLiteral("filename")].toString(), QStringLiteral("run.log"));
        // A plain truth check keeps a mismatch from printing about a megabyte of bytes.
        EXPECT_TRUE(QByteArray::fromBase64(items[1][QStringLiteral("base64")].toString().toLatin1()) == tail);
    }
    EXPECT_LE(tail.size(), 1024 * 1024);
    EXPECT_EQ(log.at(log.size() - tail.size() - 1), '\n');
}

TEST_F(SentryControllerTest, AReportTheServiceCannotTakeNowStaysAndLaterGoesWithItsEventId)
{
    crashChild(Crash::RaisedSegv, SIGSEGV, s_base->filePath(QStringLiteral("run.log")));
    ASSERT_EQ(files().size(), 1);
    const QString path = QDir(folder()).filePath(files().first());
    const QByteArray kept = read(path);
    const QString eventId = eventIdOf(kept);
    ASSERT_FALSE(eventId.isEmpty()) << kept.toStdString();

    // "down": nothing listens at the DSN's port. "none": no answer until the 30 s time-out.
    const QByteArray modes[] = {"500", "429", "down", "none"};
    for (const QByteArray& mode : modes) {
        SCOPED_TRACE(mode.toStdString());
        // A fresh capture for each mode, so a warning from an earlier round cannot satisfy this
        // one.
        LogCapture capture;
        if (mode == "down") {
            upload(*nuvel::SentryDsn::parse(QStringLiteral("http://%1@127.0.0.1:%2/42").arg(kKey).arg(freeLocalPort())));
        } else {
            s_receiver->answer(mode);
            // The limit is well above the 30 s time-out, so in mode "none" the uploader ends by
            // itself before the helper gives up.
            upload(*nuvel::SentryDsn::parse(s_dsn), 120000);
        }
        // After each failed attempt the report must have the same name and the same bytes.
        EXPECT_EQ(read(path), kept);
        EXPECT_TRUE(capture.contains(QStringLiteral("WARN|Crash report %1 not sent").arg(eventId)));
    }
    s_receiver->answer("200");
    upload();
    EXPECT_TRUE(files().isEmpty());

    // The result is not checked because the count below reports a shortfall together with what did
    // arrive. Mode "down" adds nothing, as its request goes to another port.
    s_receiver->waitForEnvelopes(m_seen + 4, 10000);
    const QList<QJsonObject> envelopes = newEnvelopes();
    ASSERT_EQ(envelopes.size(), 4) << describe(envelopes); // 500, 429, none, 200
    for (const QJsonObject& envelope : envelopes)
        EXPECT_EQ(envelope[QStringLiteral("header")][QStringLiteral("event_id")].toString(), eventId);
}

TEST_F(SentryControllerTest, ARefusedReportIsDeletedAndLogged)
{
    crashChild(Crash::RaisedSegv, SIGSEGV, s_base->filePath(QStringLiteral("run.log")));
    // value(0) gives an empty name when there is no file; the path is then the folder, which reads
    // as empty, and the assertion on the id stops the test.
    const QString eventId = eventIdOf(read(QDir(folder()).filePath(files().value(0))));
    ASSERT_FALSE(eventId.isEmpty());
    // Unlike 500 and 429, which keep the report for a later try, 400 is final: the report is
    // deleted after one request.
    s_receiver->answer("400");
    LogCapture capture;
    upload();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(capture.contains(QStringLiteral("ERROR|Crash report %1 refused with HTTP 400; deleted").arg(eventId)));
    s_receiver->waitForEnvelopes(m_seen + 1, 10000);
    EXPECT_EQ(newEnvelopes().size(), 1);
}

// 25 reports, one cut, one oversized and a temporary file left by a run that
// died while writing: the 5 oldest and the broken ones go unsent, the rest go.
TEST_F(SentryControllerTest, OnlyTheNewestCompleteReportsAreSent)
{
    crashChild(Crash::RaisedSegv, SIGSEGV, s_base->filePath(QStringLiteral("run.log")));
    const QString original = QDir(folder()).filePath(files().value(0));
    const QByteArray text = read(original);
    const QString originalId = eventIdOf(text);
    ASSERT_FALSE(originalId.isEmpty());
    // The real report serves as the template for the copies and must not count as a 26th.
    QFile::remove(original);

    const QDateTime now = QDateTime::currentDateTime();
    QSet<QString> expected;
    for (int i = 0; i < 25; ++i) {
        // The number padded to 32 digits, so 7 becomes 31 zeros and a 7. Decimal digits are also
        // valid hexadecimal ones, so the result still has the form of an event id.
        const QString id = QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0'));
        QByteArray copy = text;
        copy.replace(originalId.toLatin1(), id.toLatin1());
        if (i == 3)
            copy.chop(copy.size() / 2); // cut
        // 300 KiB is 307200 bytes, above the limit of 262144 that the log line below names.
        if (i == 7)
            copy.append(QByteArray(300 * 1024, 'x')); // oversized
        const QString path = QDir(folder()).filePath(QStringLiteral("crash-%1.txt").arg(id));
        write(path, copy);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        // Age comes from the modification time, here one minute apart, while the names rise with
        // age. The time is set after write() has closed the file, as writing would renew it.
        file.setFileTime(now.addSecs(-60 * i), QFileDevice::FileModificationTime); // 0 is the newest
        // The 20 newest are 0 to 19; without the broken 3 and 7, 18 remain. The broken ones still
        // take up places among the 20, so 20 to 24 are the five deleted for age.
        if (i < 20 && i != 3 && i != 7)
            expected.insert(id);
    }
    // The leftover is newer than the reports but takes none of the 20 places, or six reports would
    // be deleted for age instead of five.
    write(QDir(folder()).filePath(QStringLiteral("crash-%1.tmp").arg(QString(32, QLatin1Char('f')))), text.left(40));

    LogCapture capture;
    upload();
    s_receiver->waitForEnvelopes(m_seen + 18, 10000);
    QSet<QString> sent;
    for (const QJsonObject& envelope : newEnvelopes())
        sent.insert(envelope[QStringLiteral("header")][QStringLiteral("event_id")].toString());
    EXPECT_TRUE(sent == expected) << describe(newEnvelopes());
    // The set above would hide a report sent twice; the count does not.
    EXPECT_EQ(newEnvelopes().size(), 18);
    EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();
    EXPECT_TRUE(capture.contains(QStringLiteral("Deleted 5 crash reports beyond the 20 newest")));
    EXPECT_TRUE(capture.contains(QStringLiteral("Deleted the crash report crash-%1.txt: it is not a complete report")
                                     .arg(QStringLiteral("%1").arg(3, 32, 10, QLatin1Char('0')))));
    EXPECT_TRUE(capture.contains(QStringLiteral("Deleted the crash report crash-%1.txt: larger than 262144 bytes")
                                     .arg(QStringLiteral("%1").arg(7, 32, 10, QLatin1Char('0')))));
    EXPECT_TRUE(capture.contains(QStringLiteral("Deleted the incomplete crash report")));
}

TEST_F(SentryControllerTest, SetUserFallsBackToTheMachineAndLogsOnlyChanges)
{
    const QString guid = nuvel::HardwareIdentifier().GUID();
    nuvel::SentryController controller(s_base->filePath(QStringLiteral("run.log"))); // SER-1, "edu" from the configuration
    // The rows run in order on one controller, so what a row logs depends on the user the row
    // before it left.
    struct Case {
        QString serial;
        QString segment;
        QString loggedId; // empty: nothing logged
    } const cases[] = {
        {QStringLiteral("SER-1"), QStringLiteral("edu"), {}},
        {{}, QStringLiteral("edu"), guid},
        {QStringLiteral("SER-3"), QStringLiteral("edu"), QStringLiteral("SER-3")},
        {kPlaceholder, QStringLiteral("edu"), guid},
        {kPlaceholder, QStringLiteral("edu"), {}},
        {{}, QStringLiteral("edu"), {}},
        {QStringLiteral("SER-3"), QStringLiteral("edu"), QStringLiteral("SER-3")},
        {QStringLiteral("SER-3"), QStringLiteral("corp"), QStringLiteral("SER-3")},
    };
    // The comparison is made on the resolved id: after the placeholder has given the GUID, an
    // empty serial gives the same GUID and logs nothing. In the last row just the segment changes
    // from "edu" to "corp", and both lines are logged again.
    for (const Case& c : cases) {
        SCOPED_TRACE((c.serial + QLatin1Char('/') + c.segment).toStdString());
        LogCapture capture;
        controller.setUser(c.serial, c.segment);
        if (c.loggedId.isEmpty()) {
            EXPECT_FALSE(capture.contains(QStringLiteral("Setting up Sentry user")));
        } else {
            EXPECT_EQ(capture.count(QStringLiteral("DEBUG|Setting up Sentry user Id: \"%1\"").arg(c.loggedId)), 1)
                << capture.lines().join('\n').toStdString();
            EXPECT_EQ(capture.count(QStringLiteral("DEBUG|Setting up Sentry user segment: \"%1\"").arg(c.segment)), 1);
        }
    }
}

} // namespace
