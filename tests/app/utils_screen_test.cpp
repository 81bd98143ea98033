// Runs under Xvfb at the screen size the test registration names; the expected
// values come with it in the environment.
#include "app/utils.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTouchDevice>

namespace {

int expected(const char* name)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    EXPECT_TRUE(ok) << name << " is not set";
    return value;
}

TEST(UtilsScreenTest, ScalesAgainstTheDesignSize)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    nuvel::Utils utils;
    EXPECT_EQ(utils.width(), expected("EXPECT_WIDTH"));
    EXPECT_EQ(utils.height(), expected("EXPECT_HEIGHT"));
    EXPECT_EQ(utils.availableWidth(), QGuiApplication::primaryScreen()->availableGeometry().width());
    EXPECT_EQ(utils.availableHeight(), QGuiApplication::primaryScreen()->availableGeometry().height());
    EXPECT_EQ(utils.scale(10), expected("EXPECT_SCALE_10"));
    EXPECT_EQ(utils.scaleFont(10), expected("EXPECT_SCALE_10"));
    EXPECT_EQ(utils.scale(0), 0);
}

TEST(UtilsScreenTest, TouchScreenComesFromTheRegisteredDevices)
{
    EXPECT_FALSE(nuvel::Utils().touchScreen());
    QTest::createTouchDevice(QTouchDevice::TouchPad);
    EXPECT_FALSE(nuvel::Utils().touchScreen());
    QTest::createTouchDevice(QTouchDevice::TouchScreen);
    EXPECT_TRUE(nuvel::Utils().touchScreen());
    EXPECT_TRUE(nuvel::Utils::hasTouchScreenDevice());
}

} // namespace
