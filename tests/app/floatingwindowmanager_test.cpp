// The floating window manager with real windows under Xvfb and openbox, read
// back through xprop, with the system online in the netns rig's namespace
// (eth0 up, the check URL answered by a local HTTP server). The edition comes
// from LUMARO_EDITION ("app/flavour"), one edition per process.
#include "app/core/settingsmanager.h"
#include "app/floatingwindowmanager.h"
#include "app/system/systemmanager.h"
#include "meeting/lifecycle/meeting.h"
#include "networktools.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QRasterWindow>
#include <QTemporaryDir>
#include <QTest>

using network_tools::ip;
using nuvel::FloatingWindowManager;
using nuvel::Meeting;

namespace {

// The online check's refresh, three times over.
constexpr int kDeadlineMs = 3 * 5000;

QString netWmState(const QWindow& window)
{
    return QString::fromLatin1(testing_tools::runTool(
        QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_STATE")}));
}

// Polls xprop while Qt takes the window manager's answers.
bool waitForState(const QWindow& window, const QString& atom, bool present)
{
    return QTest::qWaitFor([&] { return netWmState(window).contains(atom) == present; }, kDeadlineMs);
}

void minimize(const QWindow& window)
{
    testing_tools::runTool(QStringLiteral("xdotool"),
                           {QStringLiteral("windowminimize"), QStringLiteral("--sync"), QString::number(window.winId())});
}

class FloatingWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_NETNS")) << "runs only inside the netns rig";
        static QTemporaryDir base;
        qputenv("LUMARO_SETTINGS_DIR", base.filePath(QStringLiteral("settings")).toLocal8Bit());
        QList<QPair<QString, QString>> values {{QStringLiteral("netcheck/url"), server().url()},
                                               {QStringLiteral("netcheck/timeout"), QStringLiteral("2000")}};
        if (!qEnvironmentVariableIsEmpty("LUMARO_EDITION"))
            values.append({QStringLiteral("app/flavour"), qEnvironmentVariable("LUMARO_EDITION")});
        testing_tools::setUpConfiguration(base.path(), values);
        server().start();
        ip(QStringLiteral("link set eth0 up"));
        ip(QStringLiteral("addr replace 10.9.0.5/24 dev eth0"));
        nuvel::SystemManager* system = nuvel::SystemManager::instance();
        system->init();
        ASSERT_TRUE(QTest::qWaitFor([&] { return system->online(); }, kDeadlineMs));
    }
    static void TearDownTestSuite() { server().stop(); }
    static network_tools::CheckServer& server()
    {
        static network_tools::CheckServer checkServer;
        return checkServer;
    }

    void SetUp() override
    {
        mainWindow.resize(640, 480);
        mainWindow.showFullScreen();
        floatingWindow.setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        floatingWindow.resize(320, 96);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
        ASSERT_TRUE(waitForState(mainWindow, QStringLiteral("_NET_WM_STATE_FULLSCREEN"), true));
        manager.setMainWindow(&mainWindow);
        manager.setFloatingWindow(&floatingWindow);
        // A meeting that becomes idle with the feature on activates it.
        nuvel::SettingsManager::instance()->setFloatingID(true);
        meeting()->setStatus(Meeting::MeetingClosed);
        meeting()->setStatus(Meeting::MeetingIdle);
    }
    void TearDown() override
    {
        manager.setMainWindow(nullptr);
        manager.setFloatingWindow(nullptr);
    }

    static Meeting* meeting() { return Meeting::instance(); }

    // Minimising the main window with the feature active shows the floating window.
    void minimizeToFloatingWindow()
    {
        ASSERT_TRUE(manager.activated());
        minimize(mainWindow);
        ASSERT_TRUE(QTest::qWaitFor([&] { return floatingWindow.isExposed(); }, kDeadlineMs));
        EXPECT_FALSE(mainWindow.isVisible());
        EXPECT_TRUE(manager.autoMinimize());
        EXPECT_EQ(floatingWindow.title(), QGuiApplication::applicationDisplayName());
    }

    QRasterWindow mainWindow;
    QRasterWindow floatingWindow;
    FloatingWindowManager manager;
};

TEST_F(FloatingWindowTest, MinimisingShowsTheFloatingWindowAndActivityBringsTheMainWindowBack)
{
    minimizeToFloatingWindow();

    // Presenting brings the main window back full screen and hides the floating window.
    meeting()->setStatus(Meeting::MeetingPresenting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainWindow.isExposed(); }, kDeadlineMs));
    EXPECT_TRUE(waitForState(mainWindow, QStringLiteral("_NET_WM_STATE_FULLSCREEN"), true)) << netWmState(mainWindow).toStdString();
    EXPECT_FALSE(floatingWindow.isVisible());
    // The stay-on-top flag was only lifted for a moment.
    EXPECT_FALSE(mainWindow.flags().testFlag(Qt::WindowStaysOnTopHint));

    // Back to idle after an automatic minimise: the floating window again.
    meeting()->setStatus(Meeting::MeetingIdle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return floatingWindow.isExposed(); }, kDeadlineMs));
    EXPECT_FALSE(mainWindow.isVisible());

    // Going offline brings the main window to the front and ends the automatic minimise.
    // The main window can be in front before the offline state has reached
    // the manager: all three are waited for.
    ip(QStringLiteral("link set eth0 down"));
    QTest::qWaitFor([&] { return mainWindow.isExposed() && !floatingWindow.isVisible() && !manager.autoMinimize(); },
                    kDeadlineMs);
    EXPECT_TRUE(mainWindow.isExposed());
    EXPECT_FALSE(floatingWindow.isVisible());
    EXPECT_FALSE(manager.autoMinimize());
    ip(QStringLiteral("link set eth0 up"));
    ip(QStringLiteral("addr replace 10.9.0.5/24 dev eth0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nuvel::SystemManager::instance()->online(); }, kDeadlineMs));
}

TEST_F(FloatingWindowTest, FeatureSwitchedOffKeepsTheMainWindowOnly)
{
    nuvel::SettingsManager::instance()->setFloatingID(false);
    EXPECT_FALSE(manager.activated());
    minimize(mainWindow);
    ASSERT_TRUE(waitForState(mainWindow, QStringLiteral("_NET_WM_STATE_HIDDEN"), true));
    QTest::qWait(500);
    EXPECT_FALSE(floatingWindow.isVisible());
    EXPECT_FALSE(manager.autoMinimize());
}

TEST_F(FloatingWindowTest, TarvoMaximisesInsteadOfFullScreen)
{
    minimizeToFloatingWindow();
    meeting()->setStatus(Meeting::MeetingPresenting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainWindow.isExposed(); }, kDeadlineMs));
    EXPECT_TRUE(waitForState(mainWindow, QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"), true));
    const QString state = netWmState(mainWindow);
    EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"))) << state.toStdString();
    EXPECT_FALSE(state.contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN"))) << state.toStdString();
}

TEST_F(FloatingWindowTest, KelmNeverActivates)
{
    EXPECT_FALSE(manager.activated());
    manager.setActivated(true);
    EXPECT_FALSE(manager.activated());
    manager.setProperty("activated", true);
    EXPECT_FALSE(manager.activated());
    manager.setAutoMinimize(true);
    EXPECT_FALSE(manager.autoMinimize());

    minimize(mainWindow);
    ASSERT_TRUE(waitForState(mainWindow, QStringLiteral("_NET_WM_STATE_HIDDEN"), true));
    QTest::qWait(500);
    EXPECT_FALSE(floatingWindow.isVisible());
}

} // namespace
