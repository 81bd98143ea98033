/*
 * Drives the PIN lock controller against a real file in a temporary directory and checks its
 * answers, its change signals, its log messages and the bytes it leaves on disk. The file is the
 * only state that passes from one controller to the next, so a restart is played by building a
 * second controller on the same path. Stored records are verified by a separate Python process,
 * and the back-off runs on a clock the test moves by hand. Where a message is expected more than
 * once, the log is cleared between steps so that an earlier one cannot satisfy a later check.
 */
#include "app/core/settingslockcontroller.h"
#include "logcapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

using namespace std::chrono_literals;
using nuvel::SettingsLockController;

namespace {

// Every test gets its own fixture object, so neither the directory nor the captured log carries
// over. The log capture exists before any controller does, which lets tests check messages written
// by the constructor.
class SettingsLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Only the name is made here. The file does not exist until a controller or writeFile
        // creates it.
        path = dir.filePath(QStringLiteral("mp"));
    }

    QByteArray fileContent() const
    {
        QFile file(path);
        // ASSERT_TRUE returns without a value, so it cannot be used in a function with a result;
        // EXPECT_TRUE is used instead, and a failed open also shows up as empty content.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    void writeFile(const QByteArray& content) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    LogCapture log;
    QTemporaryDir dir;
    QString path;
};

// Recomputes the stored hash with Python's hashlib, independently of OpenSSL's use here.
bool pythonAgrees(const QByteArray& record, const QString& pin)
{
    // The record has four fields separated by "$": scheme, iteration count, salt and digest, the
    // last two in base64. A wrong field count, another scheme or fewer than 100000 iterations
    // raises an exception, which ends Python with a non-zero code just as a differing digest does.
    const char* script = R"(
import base64, hashlib, hmac, sys
scheme, iterations, salt, digest = sys.argv[1].split("$")
assert scheme == "pbkdf2-sha256" and int(iterations) >= 100000
computed = hashlib.pbkdf2_hmac("sha256", sys.argv[2].encode(), base64.b64decode(salt), int(iterations))
sys.exit(0 if hmac.compare_digest(computed, base64.b64decode(digest)) else 1)
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), QString::fromLatin1(record), pin});
    // Also false when Python cannot be started, so a false result means disagreement only next to
    // a true one for the same record.
    if (!python.waitForFinished(60000))
        return false;
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

TEST_F(SettingsLockTest, FirstStartHasNoLock)
{
    ASSERT_FALSE(QFileInfo::exists(path));
    SettingsLockController controller(path);
    EXPECT_FALSE(controller.hasLock());
    EXPECT_FALSE(controller.locked());
    // Constructing the controller already writes the marker for "no PIN".
    EXPECT_EQ(fileContent(), QByteArray("none"));
    EXPECT_FALSE(controller.checkPin(QStringLiteral("1234")));
    EXPECT_TRUE(log.contains(QStringLiteral("Pin not set. Impossible to check.")));
}

TEST_F(SettingsLockTest, PinSurvivesRestartAndIsStoredAsSaltedHash)
{
    {
        SettingsLockController controller(path);
        QSignalSpy lockedChanged(&controller, &SettingsLockController::lockedChanged);
        QSignalSpy hasLockChanged(&controller, &SettingsLockController::hasLockChanged);
        ASSERT_TRUE(controller.setPin(QStringLiteral("0429"), QStringLiteral("0429")));
        EXPECT_TRUE(controller.hasLock());
        EXPECT_TRUE(controller.locked());
        // Setting a PIN also locks, so both signals are due, once each.
        EXPECT_EQ(lockedChanged.count(), 1);
        EXPECT_EQ(hasLockChanged.count(), 1);
    }
    const QByteArray stored = fileContent();
    EXPECT_FALSE(stored.contains("0429"));
    EXPECT_FALSE(stored.endsWith('\n'));
    EXPECT_TRUE(pythonAgrees(stored, QStringLiteral("0429")));
    EXPECT_FALSE(pythonAgrees(stored, QStringLiteral("0428")));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    SettingsLockController restarted(path);
    EXPECT_TRUE(restarted.hasLock());
    // The PIN is kept in the file but the locked state is not.
    EXPECT_FALSE(restarted.locked()); // the interface sets it when the settings open
    EXPECT_FALSE(restarted.checkPin(QStringLiteral("0428")));
    EXPECT_TRUE(restarted.checkPin(QStringLiteral("0429")));

    // The same PIN set again gets a fresh salt.
    ASSERT_TRUE(restarted.setPin(QStringLiteral("0429"), QStringLiteral("0429")));
    EXPECT_NE(fileContent(), stored);
}

TEST_F(SettingsLockTest, RefusedPinsKeepTheOldOne)
{
    SettingsLockController controller(path);
    ASSERT_TRUE(controller.setPin(QStringLiteral("1111"), QStringLiteral("1111")));
    const QByteArray stored = fileContent();
    // The order of the checks shows in the messages. An empty value also differs from its
    // counterpart, yet it is reported as empty, so emptiness is tested before equality, and the
    // four-digit rule is reached only by matching pairs. "none" is the file's own marker and must
    // not pass as a PIN. The last case holds Arabic-Indic digits, which QChar::isDigit accepts, so
    // only '0' to '9' may count.
    const struct {
        QString pin, confirmation, message;
    } cases[] = {
        {QString(), QStringLiteral("1234"), QStringLiteral("Pin is null or empty. Impossible to check.")},
        {QStringLiteral("1234"), QString(), QStringLiteral("Pin confirmation is null or empty. Impossible to check.")},
        {QStringLiteral("1234"), QStringLiteral("1235"), QStringLiteral("New Pin and pin confirmation are different.")},
        {QStringLiteral("123"), QStringLiteral("123"), QStringLiteral("Pin must be 4 digits.")},
        {QStringLiteral("12345"), QStringLiteral("12345"), QStringLiteral("Pin must be 4 digits.")},
        {QStringLiteral("12a4"), QStringLiteral("12a4"), QStringLiteral("Pin must be 4 digits.")},
        {QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("Pin must be 4 digits.")},
        {QStringLiteral("\u0661\u0662\u0663\u0664"), QStringLiteral("\u0661\u0662\u0663\u0664"),
         QStringLiteral("Pin must be 4 digits.")},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_FALSE(controller.setPin(c.pin, c.confirmation)) << c.pin.toStdString();
        EXPECT_TRUE(log.contains(c.message)) << c.message.toStdString();
    }
    EXPECT_EQ(fileContent(), stored);
    EXPECT_TRUE(controller.checkPin(QStringLiteral("1111")));
}

TEST_F(SettingsLockTest, CheckPinRefusesMalformedInputBeforeComparing)
{
    SettingsLockController controller(path);
    ASSERT_TRUE(controller.setPin(QStringLiteral("1234"), QStringLiteral("1234")));
    const struct {
        QString pin, message;
    } cases[] = {
        {QString(), QStringLiteral("Pin is null or empty. Impossible to check.")},
        {QStringLiteral(""), QStringLiteral("Pin is null or empty. Impossible to check.")},
        {QStringLiteral("123"), QStringLiteral("Pin must be 4 digits.")},
        {QStringLiteral("12345"), QStringLiteral("Pin must be 4 digits.")},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_FALSE(controller.checkPin(c.pin));
        EXPECT_TRUE(log.contains(c.message)) << c.pin.toStdString();
    }
}

TEST_F(SettingsLockTest, RemovePinUnlocks)
{
    SettingsLockController controller(path);
    ASSERT_TRUE(controller.setPin(QStringLiteral("9876"), QStringLiteral("9876")));
    // The spies are attached after setPin, so they count only what the removal emits.
    QSignalSpy lockedChanged(&controller, &SettingsLockController::lockedChanged);
    QSignalSpy hasLockChanged(&controller, &SettingsLockController::hasLockChanged);
    ASSERT_TRUE(controller.removePin());
    EXPECT_FALSE(controller.hasLock());
    EXPECT_FALSE(controller.locked());
    EXPECT_EQ(lockedChanged.count(), 1);
    EXPECT_EQ(hasLockChanged.count(), 1);
    EXPECT_EQ(fileContent(), QByteArray("none"));
    log.clear();
    EXPECT_FALSE(controller.checkPin(QStringLiteral("9876")));
    EXPECT_TRUE(log.contains(QStringLiteral("Pin not set. Impossible to check.")));

    // Removing again still reports the lock state.
    ASSERT_TRUE(controller.removePin());
    // Already unlocked, so lockedChanged stays at one, while hasLockChanged fires again although
    // its value is the same.
    EXPECT_EQ(lockedChanged.count(), 1);
    EXPECT_EQ(hasLockChanged.count(), 2);
}

TEST_F(SettingsLockTest, LockedPropertyNotifiesOnlyOnChange)
{
    SettingsLockController controller(path);
    QSignalSpy lockedChanged(&controller, &SettingsLockController::lockedChanged);
    controller.setLocked(false);
    EXPECT_EQ(lockedChanged.count(), 0);
    // setProperty returns true only for a declared, writable property, so this also covers the
    // path the interface uses.
    EXPECT_TRUE(controller.setProperty("locked", true));
    EXPECT_TRUE(controller.locked());
    controller.setLocked(true);
    EXPECT_EQ(lockedChanged.count(), 1);
}

TEST_F(SettingsLockTest, WrongPinsBackOffWithDoublingPeriods)
{
    // The lambda holds this variable by reference, so each += moves the controller's clock without
    // any waiting.
    auto now = std::chrono::steady_clock::time_point() + 1h;
    SettingsLockController controller(path, 30s, [&now] { return now; });
    ASSERT_TRUE(controller.setPin(QStringLiteral("2580"), QStringLiteral("2580")));

    const auto failFiveTimes = [&] {
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(controller.checkPin(QStringLiteral("0000")));
    };
    // Counting from here, five misses at 0 s refuse even the right PIN until 30 s. Five more at 30
    // s start a period of 60 s, so the right PIN still fails at 60 s and passes at 90 s. The
    // refused try at 60 s does not move that end.
    failFiveTimes();
    EXPECT_FALSE(controller.checkPin(QStringLiteral("2580"))) << "not refused during the back-off";
    now += 29s;
    EXPECT_FALSE(controller.checkPin(QStringLiteral("2580")));
    now += 1s;
    failFiveTimes();
    now += 30s;
    EXPECT_FALSE(controller.checkPin(QStringLiteral("2580"))) << "the second back-off did not double";
    now += 30s;
    EXPECT_TRUE(controller.checkPin(QStringLiteral("2580")));

    // A success starts over: four misses do not back off.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(controller.checkPin(QStringLiteral("0000")));
    EXPECT_TRUE(controller.checkPin(QStringLiteral("2580")));
}

TEST_F(SettingsLockTest, UnreadableOrCorruptFileStaysLockedUntilRemoved)
{
    // The scheme and count look right, but the salt is not base64 and the digest is empty. Such a
    // record must count as a lock, or damaging the file would open the settings.
    writeFile("pbkdf2-sha256$310000$not base64$");
    {
        SettingsLockController controller(path);
        EXPECT_TRUE(log.contains(QStringLiteral("PIN file is not valid")));
        EXPECT_TRUE(controller.hasLock());
        for (const QString& pin : {QStringLiteral("0000"), QStringLiteral("1234"), QStringLiteral("none")})
            EXPECT_FALSE(controller.checkPin(pin));
        // Removal needs no PIN and replaces the bad record, which is the way out of this state.
        ASSERT_TRUE(controller.removePin());
        EXPECT_FALSE(controller.hasLock());
    }

    QFile::remove(path);
    // A directory under the file's name makes opening fail even for root, which permission bits
    // would not.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("mp")));
    log.clear();
    SettingsLockController controller(path);
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot open file")));
    EXPECT_TRUE(controller.hasLock());
    EXPECT_FALSE(controller.checkPin(QStringLiteral("1234")));
    // The new PIN cannot be stored, so the call fails and the lock stays as it was.
    EXPECT_FALSE(controller.setPin(QStringLiteral("1234"), QStringLiteral("1234")));
    EXPECT_TRUE(controller.hasLock());
}

} // namespace
