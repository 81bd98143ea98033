/*
 * Runs the Linux update checker and the version manager against local HTTPS servers that run as
 * child processes. A test puts an answer in a folder shared with the server, triggers a check or a
 * download through the singleton version manager, waits for its signals, then reads back the
 * server's request log and the lines a stub installer wrote. The environment must be set up before
 * the singleton is used, as it supplies the configuration, the trusted CA and the temporary
 * folder. State in the singleton outlives a test, so the fixture resets it after each one. The
 * suites for runs with and without a token key skip themselves according to one environment
 * variable.
 */
#include "app/core/appconfigurationmanager.h"
#include "app/system/systemmanager.h"
#include "services/updatecheckerlinux.h"
#include "services/versionmanager.h"

#include "logcapture.h"
#include "testtools.h"
#include "updateserver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using nuvel::SystemManager;
using nuvel::UpdateChecker;
using nuvel::UpdateCheckerLinux;
using nuvel::VersionManager;

namespace {

// Given both to the servers and, when the run has a key, to the client's configuration, so the two
// sides agree on it.
const QString kKey = QStringLiteral("k3Y#lumaro-2025!");
// The version inside this path must equal the one passed to check() in the first test; the version
// manager's own requests use the shorter 2.25.0.
const QString kInfoPath =
    QStringLiteral("/api/marquel/rest/pub/releases/generic/default-appId/2.25.0.27456/update/info");
// Behaviour deadlines: a local request or a small download, under asan on busy cores.
constexpr int kAnswerMs = 20000;
// How long to keep watching for a second, unwanted signal.
constexpr int kQuietMs = 500;

// Everything a test process shares: the servers, the configuration and a
// private temporary folder for the packages.
struct Environment
{
    // Declared first and so destroyed last: the servers below are stopped before the folder they
    // work in is removed.
    QTemporaryDir base;
    QString serverFolder;
    QString tmpFolder;
    QString runsFile;
    QString stubMd5;
    qint64 stubSize = 0;
    std::unique_ptr<UpdateServer> server;
    std::unique_ptr<UpdateServer> otherName;
    // False when the run is meant to have no token key; the fixtures choose between running and
    // skipping by it.
    bool withKey = true;
};

Environment& env()
{
    // Built on the first call, not at load time, so no temporary folder exists until a test suite
    // asks for it.
    static Environment environment;
    return environment;
}

QString md5sumOf(const QString& path)
{
    // The tool prints the digest, then the path, so the first 32 characters are the digest alone.
    // It comes from a separate program, not from the code under test.
    return QString::fromLatin1(testing_tools::runTool(QStringLiteral("md5sum"), {path}).left(32));
}

QByteArray announcement(const QString& tag, const QString& url, qint64 size, const QString& md5, bool forced)
{
    // The version code is fixed at 123, which is where the package name App.123.run in the
    // download test comes from. The tag, address, size, digest and forced flag vary by test.
    return QJsonDocument(QJsonObject{{QStringLiteral("downloadUrl"), url},
                                     {QStringLiteral("downloadSize"), size},
                                     {QStringLiteral("md5Sum"), md5},
                                     {QStringLiteral("appVersionCode"), 123},
                                     {QStringLiteral("appVersionTag"), tag},
                                     {QStringLiteral("updateMethod"), QStringLiteral("installer")},
                                     {QStringLiteral("releaseNotes"), QStringLiteral("Fixes")},
                                     {QStringLiteral("forced"), forced}})
        .toJson(QJsonDocument::Compact);
}

QStringList filesBelow(const QString& folder)
{
    // Folders and hidden entries are listed too, so an empty package folder left behind also
    // counts as a leftover.
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QStringList stubRuns()
{
    // A file that can't be opened gives an empty list, which the tests read as "the installer has
    // not run", since SetUp removes it. One run of the stub adds six lines.
    QFile file(env().runsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class UpdateTest : public ::testing::Test
{
protected:
    // GoogleTest calls this before the first test of a suite. The order matters: folders, TMPDIR,
    // servers, CA, stub, and the configuration last, because it needs the server's port.
    static void SetUpTestSuite()
    {
        Environment& e = env();
        ASSERT_TRUE(e.base.isValid());
        // An unset or empty variable means a run with a key; any other value means a run without
        // one.
        e.withKey = qEnvironmentVariableIsEmpty("LUMARO_UPDATE_TEST_NO_KEY");
        e.serverFolder = e.base.filePath(QStringLiteral("server"));
        e.tmpFolder = e.base.filePath(QStringLiteral("tmp"));
        QDir().mkpath(e.serverFolder);
        QDir().mkpath(e.tmpFolder);
        QDir().mkpath(e.base.filePath(QStringLiteral("config")));
        // Qt takes its temporary folder from TMPDIR on Unix. The base folder already exists by
        // now, so what later appears below tmp is not mixed with the server's files.
        qputenv("TMPDIR", QFile::encodeName(e.tmpFolder));

        e.server = std::make_unique<UpdateServer>(e.serverFolder, kKey);
        e.otherName = std::make_unique<UpdateServer>(e.serverFolder, kKey, QStringLiteral("other.invalid"));
        // Reads the CA file at this moment, so it has to follow the constructors, which block
        // until the server's port file exists.
        e.server->trustCa();

        // The installer: records how it was started and what it is.
        e.runsFile = e.base.filePath(QStringLiteral("runs"));
        QFile stub(e.serverFolder + QStringLiteral("/stub.run"));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        // Six lines per run: the word run, the script's own path, its argument count, the mode of
        // the file, the mode of its folder, and the digest line. They are appended, so a second
        // start would show as twelve lines. The %a is left alone by arg(), which replaces numbered
        // places only.
        stub.write(QStringLiteral("#!/bin/sh\n{ echo run; echo \"$0\"; echo \"$#\"; stat -c %a \"$0\" \"$(dirname \"$0\")\"; "
                                  "md5sum \"$0\"; } >> '%1'\nexit 0\n")
                       .arg(e.runsFile)
                       .toLocal8Bit());
        // Closed before measuring, so that md5sum, a separate process, reads the complete script.
        stub.close();
        e.stubSize = stub.size();
        e.stubMd5 = md5sumOf(stub.fileName());

        QList<QPair<QString, QString>> values{{QStringLiteral("rest/updatehost"), e.server->base()},
                                              {QStringLiteral("app/name"), QStringLiteral("App")}};
        // Without a key the entry is left out altogether, not written with an empty value.
        if (e.withKey)
            values.append({QStringLiteral("rest/clienttokenkey"), kKey});
        testing_tools::setUpConfiguration(e.base.filePath(QStringLiteral("config")), values);
    }

    void SetUp() override
    {
        // With no answer stored the server replies 204, so a test starts with "no update" until it
        // calls setInfo.
        env().server->clearInfo();
        env().server->clearRequests();
        QFile::remove(env().runsFile);
    }

    void TearDown() override
    {
        // The scheduler is stopped first, so that no periodic check is started by it while the
        // values are being reset. The interval is put back because the scheduler test shortens it
        // to 400 ms.
        VersionManager* version = VersionManager::instance();
        version->shutdown();
        version->setCurrentVersion(QString());
        version->setForcedUpdate(false);
        version->setUpdateAvailable(false);
        version->setDownloadSize(0);
        version->setDownloadBytesReceived(0);
        version->setUpdateCheckInterval(VersionManager::kUpdateCheckInterval);
    }

    static UpdateServer& server() { return *env().server; }

    // The version manager after init, with the start's own request (answered 204) done.
    static VersionManager* startedVersion()
    {
        VersionManager* version = VersionManager::instance();
        // The spy exists before init so the signal can't be missed. A 204 arrives as updateError,
        // so the wait ends on an error by design; a test must therefore call setInfo after this
        // method, not before.
        QSignalSpy errors(version, &VersionManager::updateError);
        version->init(SystemManager::instance());
        EXPECT_TRUE(errors.wait(kAnswerMs));
        // Removes the start's request from the log, so that the first entry a test sees is its
        // own.
        server().clearRequests();
        return version;
    }

    // The mode is a path segment that selects how the server delivers the stub: ok, truncate,
    // stall, redirect or refuse.
    static QString packageUrl(const QString& mode) { return server().url(QStringLiteral("/pkg/%1/stub.run").arg(mode)); }

    // Announces a release and lets the version manager learn it.
    static void learnRelease(VersionManager* version, const QByteArray& body)
    {
        // The answer must be in place before the request goes out. The wait ends on
        // lastVersionChanged, and the tests that loop over releases give each case a tag of its
        // own.
        server().setInfo(200, body);
        QSignalSpy changed(version, &VersionManager::lastVersionChanged);
        version->getUpdateInfo();
        EXPECT_TRUE(changed.wait(kAnswerMs));
    }
};

// Runs only as services_update_test.
class UpdateWithKeyTest : public UpdateTest
{
protected:
    void SetUp() override
    {
        // Skipping here returns before the base SetUp and keeps the test body from running;
        // GoogleTest still calls TearDown.
        if (!env().withKey)
            GTEST_SKIP() << "runs with a token key";
        UpdateTest::SetUp();
    }
};

// Uses a checker directly, without the version manager, to see the raw request and the arguments
// of the signal.
TEST_F(UpdateWithKeyTest, CheckAsksWithTokenAndHeadersAndLearnsTheRelease)
{
    UpdateCheckerLinux checker;
    QSignalSpy announced(&checker, &UpdateChecker::newUpdateAvailable);
    // 3000000000 fits an unsigned 32-bit integer but is above the signed limit of 2147483647, so
    // the 0 expected below pins the signed limit.
    server().setInfo(200, announcement(QStringLiteral("2.26.0"), packageUrl(QStringLiteral("ok")), 3000000000LL,
                                       QStringLiteral("abc"), true));
    ASSERT_TRUE(checker.check(QStringLiteral("2.25.0.27456")));
    ASSERT_TRUE(announced.wait(kAnswerMs));
    const QList<QJsonObject> requests = server().requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].value(QStringLiteral("path")).toString(), kInfoPath);
    // The token text of a check is the application id and the running version, joined by a slash.
    EXPECT_EQ(requests[0].value(QStringLiteral("token_text")).toString(), QStringLiteral("default-appId/2.25.0.27456"));
    EXPECT_EQ(requests[0].value(QStringLiteral("flavour")).toString(), QStringLiteral("oem"));
    EXPECT_EQ(requests[0].value(QStringLiteral("channel")).toString(), QStringLiteral("released"));
    // A size beyond the 32-bit range reads as 0.
    EXPECT_EQ(announced[0], (QList<QVariant>{QStringLiteral("2.26.0"), QStringLiteral("Fixes"), 0LL, true}));

    LogCapture log;
    EXPECT_FALSE(checker.check(QString()));
    EXPECT_TRUE(log.contains(QStringLiteral("[Update checker] Empty version to check")));
    // This checker has heard of 2.26.0 only, so it has no download address for 9.9.9 and returns
    // false at once.
    EXPECT_FALSE(checker.UpdateApp(QStringLiteral("9.9.9")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Update checker] FATAL: Cannot provide right download url for updates")));
}

// First a good announcement sets the state, then ten answers that carry no usable release must
// each give one plain error and leave 2.26.0 in place.
TEST_F(UpdateWithKeyTest, AnnouncementSetsTheStateAndRefusalsAreErrors)
{
    VersionManager* version = startedVersion();
    learnRelease(version, announcement(QStringLiteral("2.26.0"), packageUrl(QStringLiteral("ok")), env().stubSize,
                                       env().stubMd5, true));
    EXPECT_EQ(version->lastVersion(), QStringLiteral("2.26.0"));
    EXPECT_TRUE(version->updateAvailable());
    EXPECT_TRUE(version->forcedUpdate());
    EXPECT_EQ(version->downloadSize(), env().stubSize);
    EXPECT_FALSE(version->downloading());

    // "No update" is in the list because a 204 is reported through the same error signal as a
    // failure. The last body carries 71680 bytes of notes, above the 65536 of 64 KiB.
    const struct {
        const char* name;
        int status;
        QByteArray body;
    } cases[] = {
        {"no update", 204, QByteArray()},
        {"malformed", 400, "{}"},
        {"token mismatch", 403, "{}"},
        {"unknown release", 404, "{}"},
        {"server error", 500, "oops"},
        {"redirect", 302, "moved"},
        {"empty body", 200, QByteArray()},
        {"not JSON", 200, "<html>"},
        {"empty object", 200, "{}"},
        {"larger than 64 KiB", 200, "{\"releaseNotes\": \"" + QByteArray(70 * 1024, 'n') + "\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().setInfo(c.status, c.body);
        // New spies in each pass, so the counts below belong to this case alone.
        QSignalSpy errors(version, &VersionManager::updateError);
        QSignalSpy forcedErrors(version, &VersionManager::forceUpdateError);
        QSignalSpy changed(version, &VersionManager::lastVersionChanged);
        EXPECT_TRUE(version->getUpdateInfo());
        EXPECT_TRUE(errors.wait(kAnswerMs));
        // wait() returns at the first signal; the further half second is what makes "exactly one"
        // a real check.
        QTest::qWait(kQuietMs);
        EXPECT_EQ(errors.size(), 1);
        // The known release is marked forced, yet a plain getUpdateInfo must not answer through
        // the forced signals.
        EXPECT_EQ(forcedErrors.size(), 0);
        EXPECT_EQ(changed.size(), 0);
        EXPECT_EQ(version->lastVersion(), QStringLiteral("2.26.0"));
    }
}

// Follows one good download to its end: state flags, progress, package location and modes, a
// single installer start, and the clean-up.
TEST_F(UpdateWithKeyTest, UpdateAppStoresChecksAndStartsTheInstallerOnce)
{
    VersionManager* version = startedVersion();
    learnRelease(version, announcement(QStringLiteral("2.26.0"), packageUrl(QStringLiteral("ok")), env().stubSize,
                                       env().stubMd5, false));
    QSignalSpy progress(version, &VersionManager::downloadBytesReceivedChanged);
    QSignalSpy success(version, &VersionManager::updateSuccess);
    QSignalSpy errors(version, &VersionManager::updateError);
    qlonglong largestReceived = 0;
    QObject context;
    // Keeps the highest value seen, so a later reset of the counter can't hide that the full size
    // was reached. The connection ends with the context object, before the captured locals go
    // away.
    QObject::connect(version, &VersionManager::downloadBytesReceivedChanged, &context,
                     [&] { largestReceived = qMax(largestReceived, version->downloadBytesReceived()); });

    ASSERT_TRUE(version->updateApp());
    // updateApp returns while the download is still under way; the result comes later through
    // updateSuccess.
    EXPECT_TRUE(version->downloading());
    ASSERT_TRUE(success.wait(kAnswerMs));
    EXPECT_FALSE(version->downloading());
    EXPECT_EQ(largestReceived, env().stubSize);
    // The installer ran, then file and folder went.
    ASSERT_TRUE(QTest::qWaitFor([] { return !stubRuns().isEmpty() && filesBelow(env().tmpFolder).isEmpty(); },
                                kAnswerMs))
        << filesBelow(env().tmpFolder).join(QLatin1Char(' ')).toStdString();
    // Leaves time for a second start or a second signal before the counts are taken.
    QTest::qWait(kQuietMs);
    const QStringList runs = stubRuns();
    ASSERT_EQ(runs.size(), 6) << runs.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(runs[0], QStringLiteral("run"));
    const QString path = runs[1];
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("App.123.run"));
    const QString folder = QFileInfo(path).absolutePath();
    // The package lies in a folder of its own, one level below the temporary folder.
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QDir(env().tmpFolder).absolutePath());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("update-")));
    EXPECT_EQ(runs[2], QStringLiteral("0")) << "started with its own path only";
    EXPECT_EQ(runs[3], QStringLiteral("700"));
    EXPECT_EQ(runs[4], QStringLiteral("700"));
    EXPECT_EQ(runs[5].left(32), env().stubMd5);
    EXPECT_EQ(errors.size(), 0);
    EXPECT_EQ(success.size(), 1);
    // Nothing at the fixed name in the temporary folder.
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    for (const QString& name : {QStringLiteral("App.123.run"), QStringLiteral("App.123.exe")})
        EXPECT_FALSE(QFileInfo::exists(temp + QLatin1Char('/') + name));
    // The download's token names the release being fetched, 2.26.0, whereas a check's token names
    // the running version.
    EXPECT_EQ(server().requests().last().value(QStringLiteral("token_text")).toString(),
              QStringLiteral("default-appId/2.26.0"));

    // The running version itself is no update.
    version->setCurrentVersion(version->currentVersion());
    EXPECT_FALSE(version->updateApp());
    EXPECT_FALSE(version->downloading());
}

// Eleven ways a download can go wrong. Each must end in one updateError, no success, no forced
// error, a zeroed byte counter, no files and no installer start.
TEST_F(UpdateWithKeyTest, FaultyDownloadsLeaveNothingAndGiveOneError)
{
    VersionManager* version = startedVersion();
    auto* checker = qobject_cast<UpdateCheckerLinux*>(version->checker());
    // The size cases move the announcement, not the body: one byte more makes the full stub too
    // short, one byte less makes it too long. The upper-case digest has the right value, so this
    // row fixes that the comparison is case-sensitive.
    const struct {
        const char* name;
        QString url;
        qint64 size;
        QString md5;
    } cases[] = {
        {"wrong digest", packageUrl(QStringLiteral("ok")), env().stubSize, QString(32, QLatin1Char('0'))},
        {"upper-case digest", packageUrl(QStringLiteral("ok")), env().stubSize, env().stubMd5.toUpper()},
        {"announced larger", packageUrl(QStringLiteral("ok")), env().stubSize + 1, env().stubMd5},
        {"body larger than announced", packageUrl(QStringLiteral("ok")), env().stubSize - 1, env().stubMd5},
        {"truncated", packageUrl(QStringLiteral("truncate")), env().stubSize, env().stubMd5},
        {"stalled", packageUrl(QStringLiteral("stall")), env().stubSize, env().stubMd5},
        {"redirect", packageUrl(QStringLiteral("redirect")), env().stubSize, env().stubMd5},
        {"refused", packageUrl(QStringLiteral("refuse")), env().stubSize, env().stubMd5},
        {"missing", packageUrl(QStringLiteral("ok")) + QStringLiteral("x"), env().stubSize, env().stubMd5},
        {"http address", packageUrl(QStringLiteral("ok")).replace(QStringLiteral("https:"), QStringLiteral("http:")),
         env().stubSize, env().stubMd5},
        {"certificate for another name",
         QStringLiteral("https://127.0.0.1:%1/pkg/ok/stub.run").arg(env().otherName->port()), env().stubSize,
         env().stubMd5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the array is the case's index, giving the tags 2.26.0 to
        // 2.26.10. This relies on c being a reference into the array.
        learnRelease(version, announcement(QStringLiteral("2.26.%1").arg(&c - cases), c.url, c.size, c.md5, false));
        // 1.5 seconds is well inside the 20-second wait, so the stalled download gives up in time.
        // The pointer is tested here and asserted after the loop, so the cases still run if the
        // cast fails.
        if (checker)
            checker->setDownloadStallTimeout(std::chrono::milliseconds(1500));
        QSignalSpy errors(version, &VersionManager::updateError);
        QSignalSpy success(version, &VersionManager::updateSuccess);
        QSignalSpy forced(version, &VersionManager::forceUpdateError);
        version->updateApp();
        // The error may already have been emitted inside updateApp, and wait() notices only
        // signals that come after it is called, so the count is looked at first.
        EXPECT_TRUE(errors.size() == 1 || errors.wait(kAnswerMs));
        QTest::qWait(kQuietMs);
        EXPECT_EQ(errors.size(), 1);
        EXPECT_EQ(success.size(), 0);
        EXPECT_EQ(forced.size(), 0);
        EXPECT_FALSE(version->downloading());
        EXPECT_EQ(version->downloadBytesReceived(), 0);
        EXPECT_TRUE(filesBelow(env().tmpFolder).isEmpty()) << filesBelow(env().tmpFolder).join(' ').toStdString();
        EXPECT_TRUE(stubRuns().isEmpty());
    }
    ASSERT_NE(checker, nullptr);
}

// With no release known, a forced update has to ask the server first. The success signal answers
// that question and arrives while the download is still running.
TEST_F(UpdateWithKeyTest, ForcedRequestBeforeAnyAnnouncement)
{
    VersionManager* version = startedVersion();
    server().setInfo(200, announcement(QStringLiteral("2.26.0"), packageUrl(QStringLiteral("ok")), env().stubSize,
                                       env().stubMd5, true));
    QSignalSpy answered(version, &VersionManager::forceUpdateSuccess);
    QSignalSpy failed(version, &VersionManager::forceUpdateError);
    QSignalSpy errors(version, &VersionManager::updateError);
    QSignalSpy downloading(version, &VersionManager::downloadingChanged);
    version->forceUpdate();
    ASSERT_TRUE(answered.wait(kAnswerMs));
    // The version manager sends its own current version, 2.25.0, without the build number used in
    // the checker test.
    EXPECT_EQ(server().requests().first().value(QStringLiteral("path")).toString(),
              QStringLiteral("/api/marquel/rest/pub/releases/generic/default-appId/2.25.0/update/info"));
    EXPECT_EQ(server().requests().first().value(QStringLiteral("token_text")).toString(),
              QStringLiteral("default-appId/2.25.0"));
    EXPECT_TRUE(version->downloading());
    ASSERT_TRUE(QTest::qWaitFor([] { return !stubRuns().isEmpty(); }, kAnswerMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !version->downloading(); }, kAnswerMs));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(answered.size(), 1);
    EXPECT_EQ(failed.size(), 0);
    EXPECT_EQ(errors.size(), 0);
    // At least one change to true and one back to false.
    EXPECT_GE(downloading.size(), 2);
}

// No setInfo call here: the server's default 204 is the answer, and it must come out as
// forceUpdateError alone, not also as updateError.
TEST_F(UpdateWithKeyTest, ForcedRequestAnsweredNoUpdate)
{
    VersionManager* version = startedVersion();
    QSignalSpy answered(version, &VersionManager::forceUpdateSuccess);
    QSignalSpy failed(version, &VersionManager::forceUpdateError);
    QSignalSpy errors(version, &VersionManager::updateError);
    version->forceUpdate();
    ASSERT_TRUE(failed.wait(kAnswerMs));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(answered.size(), 0);
    EXPECT_EQ(errors.size(), 0);
}

// With a release already known the download starts inside forceUpdate, and its outcome decides
// between the success and the error signal.
TEST_F(UpdateWithKeyTest, ForcedRequestWithKnownReleaseIsAnsweredByTheDownload)
{
    VersionManager* version = startedVersion();
    // The failing case comes first because the stub's log is not cleared between cases; after a
    // good run the "no installer started" check could not hold.
    const struct {
        const char* name;
        QString md5;
        bool succeeds;
    } cases[] = {
        {"bad digest", QString(32, QLatin1Char('f')), false},
        {"good package", env().stubMd5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bool becomes 0 or 1, so the two cases use the tags 2.27.0 and 2.27.1.
        learnRelease(version, announcement(QStringLiteral("2.27.%1").arg(c.succeeds), packageUrl(QStringLiteral("ok")),
                                           env().stubSize, c.md5, true));
        QSignalSpy answered(version, &VersionManager::forceUpdateSuccess);
        QSignalSpy failed(version, &VersionManager::forceUpdateError);
        QSignalSpy errors(version, &VersionManager::updateError);
        version->forceUpdate();
        EXPECT_TRUE(version->downloading());
        // Waits for either signal, so a wrong outcome shows in the counts below and not as a
        // timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() + failed.size() > 0; }, kAnswerMs));
        QTest::qWait(kQuietMs);
        EXPECT_EQ(answered.size(), c.succeeds ? 1 : 0);
        EXPECT_EQ(failed.size(), c.succeeds ? 0 : 1);
        EXPECT_EQ(errors.size(), 0);
        EXPECT_FALSE(version->downloading());
        if (c.succeeds)
            EXPECT_TRUE(QTest::qWaitFor([] { return !stubRuns().isEmpty(); }, kAnswerMs));
        else
            EXPECT_TRUE(stubRuns().isEmpty());
    }
}

// Calls init itself, without startedVersion, because the short interval is set before the start
// and both start requests are to be counted.
TEST_F(UpdateWithKeyTest, OneSchedulerThatRepeats)
{
    VersionManager* version = VersionManager::instance();
    constexpr int kIntervalMs = 400;
    version->setUpdateCheckInterval(std::chrono::milliseconds(kIntervalMs));
    QElapsedTimer clock;
    clock.start();
    version->init(SystemManager::instance());
    version->init(SystemManager::instance());
    // Two requests come from the init calls, so five prove at least three periodic ones.
    ASSERT_TRUE(QTest::qWaitFor([] { return server().requests().size() >= 5; }, kAnswerMs));
    QTest::qWait(kIntervalMs * 3);
    const qint64 elapsed = clock.elapsed();
    // With 2400 ms elapsed the bound is 2 + 6 + 1 = 9, as 2400 / 380 rounds down to 6. One
    // scheduler sends about 8 requests by then, two would send about 14. The final 1 leaves room
    // for a request logged after the clock was read.
    const int requests = server().requests().size();
    // Two from the init calls, then one per interval (a coarse timer fires at
    // most 5 % early); a second scheduler would double the rest.
    EXPECT_LE(requests, 2 + int(elapsed / (kIntervalMs * 0.95)) + 1) << elapsed << " ms";
    version->shutdown();
    // A request sent just before may still reach the server's log.
    QTest::qWait(kIntervalMs);
    // The baseline is taken after the late request has had time to land; three further intervals
    // must then add nothing.
    const int afterShutdown = server().requests().size();
    QTest::qWait(kIntervalMs * 3);
    EXPECT_EQ(server().requests().size(), afterShutdown);
    EXPECT_EQ(version->currentVersion(), QStringLiteral("2.25.0"));
}

TEST_F(UpdateWithKeyTest, OnlineChangeMattersOnlyForForcedUpdates)
{
    VersionManager* version = startedVersion();
    SystemManager* system = SystemManager::instance();
    QSignalSpy available(version, &VersionManager::updateAvailableChanged);
    // Emitted by hand, so no real network change is needed. The counts are read with no wait, so
    // the reaction has to happen within the emit.
    Q_EMIT system->onlineChanged();
    EXPECT_EQ(available.size(), 0);

    version->setForcedUpdate(true);
    // A non-zero value, so that the 0 expected below shows a reset and not an untouched counter.
    version->setDownloadBytesReceived(10);
    Q_EMIT system->onlineChanged();
    // The signal is sent although updateAvailable reads false afterwards, so listeners can't take
    // it to mean that an update appeared.
    EXPECT_EQ(available.size(), 1);
    EXPECT_EQ(version->downloadBytesReceived(), 0);
    EXPECT_FALSE(version->updateAvailable());
}

// The counterpart for runs without a key: checks and forced updates must fail on the client,
// before a request is sent.
TEST_F(UpdateTest, WithoutTokenKeyNothingReachesTheServer)
{
    if (env().withKey)
        GTEST_SKIP() << "runs without a token key";
    VersionManager* version = VersionManager::instance();
    LogCapture log;
    QSignalSpy failed(version, &VersionManager::forceUpdateError);
    version->init(SystemManager::instance());
    version->forceUpdate();
    // Read straight after the call, with no event loop in between, so the failure is reported
    // synchronously.
    EXPECT_EQ(failed.size(), 1);
    UpdateCheckerLinux checker;
    EXPECT_FALSE(checker.check(QStringLiteral("2.25.0.27456")));
    QTest::qWait(kQuietMs);
    EXPECT_TRUE(server().requests().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("The client token key is not provisioned")));
}

} // namespace
