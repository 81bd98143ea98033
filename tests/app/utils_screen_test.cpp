// Runs under Xvfb at the screen size the test registration names; the expected
// values come with it in the environment.
#include "app/core/appconfigurationmanager.h"
#include "app/core/utils.h"
#include "logcapture.h"
#include "memoryappdata.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTouchDevice>

namespace {

// Reads one expected number from the environment. A missing or non-numeric variable fails the test
// and returns 0, so the comparison after it may fail as well.
int expected(const char* name)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    EXPECT_TRUE(ok) << name << " is not set";
    return value;
}

TEST(UtilsScreenTest, ScalesAgainstTheDesignSize)
{
    // Under another platform plugin the screen would not be the one Xvfb provides, and the numbers
    // below would mean nothing.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    nuvel::Utils utils;
    EXPECT_EQ(utils.width(), expected("EXPECT_WIDTH"));
    EXPECT_EQ(utils.height(), expected("EXPECT_HEIGHT"));
    EXPECT_EQ(utils.availableWidth(), QGuiApplication::primaryScreen()->availableGeometry().width());
    EXPECT_EQ(utils.availableHeight(), QGuiApplication::primaryScreen()->availableGeometry().height());
    EXPECT_EQ(utils.scale(10), expected("EXPECT_SCALE_10"));
    // Fonts scale by the same factor as lengths, hence the same expected value.
    EXPECT_EQ(utils.scaleFont(10), expected("EXPECT_SCALE_10"));
    EXPECT_EQ(utils.scale(0), 0);
}

// Touch devices cannot be unregistered, so one test walks from none to a touch screen.
TEST(UtilsScreenTest, TouchScreenAndVirtualKeyboardFollowTheRegisteredDevices)
{
    nuvel::AppConfigurationManager defaults(std::make_unique<MemoryAppData>());
    // Differs from the defaults in this one setting, so a different answer can only come from it.
    nuvel::AppConfigurationManager autoInvoke(
        std::make_unique<MemoryAppData>(QHash<QString, QString>{{QStringLiteral("app/keyboardautoinvoke"),
                                                                 QStringLiteral("true")}}));

    EXPECT_FALSE(nuvel::Utils().touchScreen());
    EXPECT_FALSE(nuvel::Utils::isQtKeyBoardSupported(defaults));
    // A touch pad is a registered touch device too, but must not count as a touch screen.
    QTest::createTouchDevice(QTouchDevice::TouchPad);
    EXPECT_FALSE(nuvel::Utils().touchScreen());
    EXPECT_FALSE(nuvel::Utils::isQtKeyBoardSupported(defaults));

    QTest::createTouchDevice(QTouchDevice::TouchScreen);
    EXPECT_TRUE(nuvel::Utils().touchScreen());
    // Begins after the devices are registered and covers just the two calls below.
    LogCapture log;
    const bool supported = nuvel::Utils::isQtKeyBoardSupported(defaults);
    const bool supportedWithAutoInvoke = nuvel::Utils::isQtKeyBoardSupported(autoInvoke);
    const QStringList messages = log.messages();
    EXPECT_TRUE(supported);
    // With auto-invoke on, the Qt keyboard stays off even though there is a touch screen.
    EXPECT_FALSE(supportedWithAutoInvoke);

    // Two calls with three messages each; the loop below indexes up to this count.
    ASSERT_EQ(messages.size(), 6);
    // Stops at the opening bracket, so the spelling of the parameter list does not matter.
    const QString signature = QStringLiteral("static bool nuvel::Utils::isQtKeyBoardSupported(");
    const QStringList expected{QStringLiteral("touchSupport true"), QStringLiteral("windowsAutoKeyBoardEnabled false"),
                               QStringLiteral("isTabletMode false"), QStringLiteral("touchSupport true"),
                               QStringLiteral("windowsAutoKeyBoardEnabled true"), QStringLiteral("isTabletMode false")};
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(messages[i].startsWith(signature)) << messages[i].toStdString();
        EXPECT_TRUE(messages[i].endsWith(expected[i])) << messages[i].toStdString();
    }
}

} // namespace
