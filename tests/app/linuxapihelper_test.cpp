// The platform helper. Power: against a logind stand-in on the sysbus rig's own
// system bus; a power call goes out only after this process has seen that the
// owner of org.freedesktop.login1 on the bus it reaches is the stand-in it
// started. Settings pages and the Wi-Fi helper: a recorder program started
// from configured command lines.
#include "app/system/linuxapihelper.h"
#include "app/system/systemmanager.h"
#include "logcapture.h"
#include "memoryappdata.h"
#include "platform/powercontrol.h"
#include "platform/systembus.h"
#include "testtools.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

using nuvel::AppConfigurationManager;
using nuvel::SystemManager;

namespace {

constexpr const char* kLogin1 = "org.freedesktop.login1";
const QString kRecorder = QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/command_recorder.sh");
constexpr int kDeadlineMs = 10000;

// A file that cannot be opened gives an empty list, just as an empty file does. The missing-logind
// case relies on this, since no call is ever recorded there.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A call to the bus daemon on the system bus this process reaches, found the
// way the power calls find it. Null when there is no bus or the daemon refuses.
GVariant* askBus(const char* method, GVariant* parameters, const GVariantType* replyType)
{
    GError* error = nullptr;
    const platform::SystemBus bus = platform::connectSystemBus(&error);
    if (!bus) {
        g_clear_error(&error);
        return nullptr;
    }
    // The call takes over a floating `parameters`, requires an answer of `replyType` and gives up
    // after 5000 ms. The caller owns the returned variant and must unref it; on an error the
    // result is null.
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, replyType,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

// The PID of the name's owner, 0 for none (or no bus).
qint64 ownerPid(const char* name)
{
    // The daemon answers with an error when nobody owns the name, which askBus() turns into null
    // and this function into 0.
    GVariant* reply = askBus("GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"));
    if (!reply)
        return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid;
}

// Whether the bus could start an owner for the name on demand.
bool activatable(const char* name)
{
    GVariant* reply = askBus("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
    if (!reply)
        return false;
    const gchar** names = nullptr;
    // This format allocates only the array, while the strings still belong to `reply`. So the
    // array alone is freed, and `reply` is released after the loop has compared the names.
    g_variant_get(reply, "(^a&s)", &names);
    bool found = false;
    for (const gchar** entry = names; entry && *entry; ++entry)
        found = found || g_strcmp0(*entry, name) == 0;
    g_free(names);
    g_variant_unref(reply);
    return found;
}

// tests/peers/logind_standin.py with its answer; stopped when it goes.
class LogindStandIn
{
public:
    LogindStandIn(const QString& answer, const QString& record)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/logind_standin.py"), QStringLiteral("--record"),
                         record, QStringLiteral("--answer"), answer});
    }
    ~LogindStandIn() { stop(); }

    // Waits until the stand-in owns the name on the bus this process reaches.
    bool ownsLogin1()
    {
        if (!m_process.waitForStarted(kDeadlineMs))
            return false;
        // Captured once: a process that has ended reports PID 0, which is also "no owner".
        const qint64 pid = m_process.processId();
        // Comparing PIDs rules out any other owner of the name, such as a real logind, which must
        // not receive a power call.
        const auto owns = [&] { return m_process.state() == QProcess::Running && ownerPid(kLogin1) == pid; };
        return pid > 0 && QTest::qWaitFor([&] { return m_process.state() != QProcess::Running || owns(); }, kDeadlineMs)
            && owns();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(kDeadlineMs)) {
            m_process.kill();
            m_process.waitForFinished(kDeadlineMs);
        }
    }

private:
    QProcess m_process;
};

class LinuxAPIHelperTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "the recorder reports the display it was given";
        const QString base = folder().path();
        // Ends inside an open quote that each use closes after its record name. With base /tmp/a,
        // adding wifi" gives the quoted recorder path followed by "/tmp/a/wifi", the file to
        // record in.
        const QString recorder = QStringLiteral("\"%1\" \"%2/").arg(kRecorder, base);
        testing_tools::setUpConfiguration(
            base, {{QStringLiteral("platform/networksettings"),
                    recorder + QStringLiteral("network\" --page \"two words\" $(touch %1/x)").arg(base)},
                   {QStringLiteral("platform/hotspotsettings"), recorder + QStringLiteral("hotspot\" --hotspot")},
                   {QStringLiteral("platform/wifihelper"), recorder + QStringLiteral("wifi\"")}});
    }

    static QTemporaryDir& folder()
    {
        // Created on first use and kept until the process ends, so files of one test are still
        // there for the next.
        static QTemporaryDir dir;
        return dir;
    }
    static QString path(const QString& name) { return folder().filePath(name); }
    static bool waitForFile(const QString& file)
    {
        return QTest::qWaitFor([&] { return QFile::exists(file); }, kDeadlineMs);
    }
};

// Restart and shutdown against a stand-in answering success, through the system manager.
TEST_F(LinuxAPIHelperTest, PowerCallsReachLogindOnceWithoutInteraction)
{
    const struct
    {
        std::function<void()> call;
        const char* line;
        const char* record;
    } cases[] = {
        {[] { SystemManager::instance()->restart(); }, "INFO|Restarting device...", "Reboot false"},
        {[] { SystemManager::instance()->shutdown(); }, "INFO|Shutdown device...", "PowerOff false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        // The first four letters name the file: "Reboot false" gives calls-Rebo and "PowerOff
        // false" gives calls-Powe.
        const QString record = path(QStringLiteral("calls-%1").arg(QLatin1String(c.record).left(4)));
        LogindStandIn standIn(QStringLiteral("success"), record);
        ASSERT_TRUE(standIn.ownsLogin1()) << "not calling: the stand-in does not own " << kLogin1;
        LogCapture log;
        c.call();
        // Comparing the whole list shows a single call as well as its content. The recorded false
        // is the interactive argument of the logind method.
        EXPECT_EQ(readLines(record), QStringList{QLatin1String(c.record)});
        EXPECT_EQ(log.count(QLatin1String(c.line)), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Last error")));
    }
}

TEST_F(LinuxAPIHelperTest, RefusedStalledOrMissingLogindIsLoggedWithItsErrorName)
{
    enum Peer { Refusing, Stalled, Missing };
    const struct
    {
        Peer peer;
        const char* error;
    } peers[] = {
        {Refusing, "org.freedesktop.DBus.Error.AccessDenied"},
        {Stalled, "org.freedesktop.DBus.Error.NoReply"},
        {Missing, "org.freedesktop.DBus.Error.ServiceUnknown"},
    };
    const struct
    {
        const char* method;
        std::function<bool()> call; // the result, false for shutdown, which has none
    } calls[] = {
        {"Reboot", [] { return LinuxAPIHelper::restart(); }},
        {"PowerOff", [] { LinuxAPIHelper::shutdown(); return false; }},
    };
    for (const auto& p : peers) {
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(c.method) + " " + p.error);
            // The peer's number keeps the records apart: a missing peer with Reboot gives
            // calls-2-Reboot.
            const QString record = path(QStringLiteral("calls-%1-%2").arg(int(p.peer)).arg(QLatin1String(c.method)));
            LogindStandIn standIn(p.peer == Stalled ? QStringLiteral("stall") : QLatin1String(p.error), record);
            ASSERT_TRUE(standIn.ownsLogin1()) << "not calling: the stand-in does not own " << kLogin1;
            if (p.peer == Missing) {
                // Seen to be the rig's bus; now gone, and nothing on the bus could start a logind.
                standIn.stop();
                ASSERT_EQ(ownerPid(kLogin1), 0);
                ASSERT_FALSE(activatable(kLogin1)) << "not calling: the bus could start a logind";
            }

            // Opened after the preparations, so only lines logged by the call itself are counted.
            LogCapture log;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(c.call());
            const auto elapsed = std::chrono::steady_clock::now() - start;

            EXPECT_EQ(log.count(QStringLiteral("INFO|Last error: %1").arg(QLatin1String(p.error))), 1)
                << log.lines().join(QLatin1Char('\n')).toStdString();
            // A refusing or stalled peer still writes the call down, so one line also shows that a
            // failed call is not repeated.
            EXPECT_EQ(readLines(record),
                      p.peer == Missing ? QStringList() : QStringList{QStringLiteral("%1 false").arg(QLatin1String(c.method))});
            if (p.peer == Stalled) {
                const std::chrono::milliseconds timeout(platform::PowerControl::kTimeoutMs);
                // The lower bound shows that the call really waited, with 50 ms allowed for timer
                // inaccuracy; the upper one that it did not hang. If the timeout were 1000 ms, the
                // call would have to take at least 950 ms and less than 3000 ms.
                EXPECT_GE(elapsed, timeout - std::chrono::milliseconds(50));
                EXPECT_LT(elapsed, 3 * timeout);
            }
        }
    }
}

TEST_F(LinuxAPIHelperTest, SettingsPagesRunTheirCommandsWithoutAShell)
{
    LogCapture log;
    SystemManager::instance()->openNetworkSettings();
    const QString network = path(QStringLiteral("network"));
    ASSERT_TRUE(waitForFile(network));
    const QStringList lines = readLines(network);
    // One line for the PID, one for the display and four for the arguments. The quoted "two words"
    // stays one argument, while $(touch and the path after it are split at the space like ordinary
    // text.
    ASSERT_EQ(lines.size(), 6) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("display ") + qEnvironmentVariable("DISPLAY"),
                                         QStringLiteral("arg --page"), QStringLiteral("arg two words"),
                                         QStringLiteral("arg $(touch"), QStringLiteral("arg %1/x)").arg(folder().path())}));
    // A shell would have run the touch and left this file.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x"))));
    const QStringList launching = log.lines().filter(QStringLiteral("Launching Settings Panel"));
    ASSERT_EQ(launching.size(), 1);
    EXPECT_TRUE(launching.first().contains(QLatin1String("ms-settings:network-ethernet")));

    SystemManager::instance()->openHotSpotSettings();
    const QString hotspot = path(QStringLiteral("hotspot"));
    ASSERT_TRUE(waitForFile(hotspot));
    // Skips the PID and display lines, leaving only the arguments.
    EXPECT_EQ(readLines(hotspot).mid(2), QStringList{QStringLiteral("arg --hotspot")});
    EXPECT_EQ(log.lines().filter(QStringLiteral("ms-settings:network-mobilehotspot")).size(), 1);
}

TEST_F(LinuxAPIHelperTest, WifiHelperRunsOnAsAProcessOfItsOwn)
{
    const QString record = path(QStringLiteral("wifi"));
    // Has to exist before the helper starts and is removed only after /proc has been read, because
    // the test needs the helper running in between.
    QFile stay(record + QStringLiteral(".stay"));
    ASSERT_TRUE(stay.open(QIODevice::WriteOnly));
    stay.close();

    SystemManager::instance()->openWifiSettings();
    ASSERT_TRUE(waitForFile(record));
    const QStringList lines = readLines(record);
    ASSERT_FALSE(lines.isEmpty());
    // Drops the four characters before the number, so "pid 4321" gives 4321. Text that is no
    // number gives 0, which the next check rejects.
    const qint64 pid = lines.first().mid(4).toLongLong();
    ASSERT_GT(pid, 0);
    // Still running, and not a child of this program.
    QString state;
    qint64 parent = 0;
    // If the process has already gone, its status file cannot be read, the loop does nothing and
    // `state` stays empty.
    for (const QString& line : readLines(QStringLiteral("/proc/%1/status").arg(pid))) {
        if (line.startsWith(QLatin1String("State:")))
            state = line;
        if (line.startsWith(QLatin1String("PPid:")))
            parent = line.mid(5).trimmed().toLongLong();
    }
    // Comes before the assertions, so the file is removed even when one of them fails.
    stay.remove();
    ASSERT_FALSE(state.isEmpty()) << "the helper is gone";
    EXPECT_FALSE(state.contains(QLatin1String("zombie")));
    EXPECT_GT(parent, 0);
    // A helper started as an ordinary child would have this program as its parent and be tied to
    // it.
    EXPECT_NE(parent, QCoreApplication::applicationPid());
}

TEST_F(LinuxAPIHelperTest, WithoutAUsableCommandNothingStarts)
{
    // The path leads to the real recorder from the current folder, so the command would work if
    // relative programs were accepted. Its absence later therefore shows a refusal, not a wrong
    // path.
    const QString relative = QDir::current().relativeFilePath(kRecorder);
    ASSERT_FALSE(QDir::isAbsolutePath(relative));
    AppConfigurationManager unset(std::make_unique<MemoryAppData>());
    AppConfigurationManager unusable(std::make_unique<MemoryAppData>(QHash<QString, QString>{
        {QStringLiteral("platform/networksettings"), relative + QLatin1Char(' ') + path(QStringLiteral("relative"))},
        {QStringLiteral("platform/wifihelper"), path(QStringLiteral("missing-helper"))}}));

    LogCapture log;
    LinuxAPIHelper::openNetworkSettings(unset);
    LinuxAPIHelper::openHotSpotSettings(unset);
    LinuxAPIHelper::launchSettingsPanel(QStringLiteral("ms-settings:display"), unset);
    // Goes through the system manager and so uses the suite's configuration, which has no command
    // for the display page either. That makes four calls and four warnings.
    SystemManager::instance()->openDisplaySettings();
    EXPECT_EQ(log.count(QStringLiteral("WARN|")), 4);
    EXPECT_EQ(log.count(QStringLiteral("Not Implemented!!")), 4) << log.lines().join(QLatin1Char('\n')).toStdString();

    log.clear();
    LinuxAPIHelper::openNetworkSettings(unusable);
    const QStringList warnings = log.lines();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(QLatin1String("WARN|")));
    // A command that is set but unusable is reported with its key, unlike one that is not set at
    // all.
    EXPECT_TRUE(warnings.first().contains(QLatin1String("\"platform/networksettings\"")));

    log.clear();
    LinuxAPIHelper::openWifiSettings(unset);
    LinuxAPIHelper::openWifiSettings(unusable);
    EXPECT_EQ(log.count(QStringLiteral("WARN|")), 2);
    // A helper that is not configured and one whose file does not exist end in the same message.
    EXPECT_EQ(log.count(QStringLiteral("Can not open Netjoiner. File not found.")), 2);

    // A command that does start, after the refused one, has run before the check.
    const QString control = path(QStringLiteral("control"));
    // The same key as in `unusable`, now with kRecorder itself as the program, so the form of the
    // path is what differs from the refused command.
    AppConfigurationManager usable(std::make_unique<MemoryAppData>(
        QHash<QString, QString>{{QStringLiteral("platform/networksettings"), kRecorder + QLatin1Char(' ') + control}}));
    LinuxAPIHelper::openNetworkSettings(usable);
    ASSERT_TRUE(waitForFile(control));
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("relative"))));
}

// Its own process, with an address naming no bus: the only power call not made
// to the stand-in, and it cannot reach any bus.
TEST(LinuxAPIHelperNoBus, IsLoggedAsNoServer)
{
    GError* error = nullptr;
    ASSERT_FALSE(platform::connectSystemBus(&error)) << "not calling: a system bus is reachable";
    g_clear_error(&error);
    LogCapture log;
    EXPECT_FALSE(LinuxAPIHelper::restart());
    EXPECT_EQ(log.count(QStringLiteral("INFO|Last error: org.freedesktop.DBus.Error.NoServer")), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
