// The mDNS daemon check against a real avahi-daemon on its own system bus (the
// avahi rig), stopped and started again between checks.
#include "app/system/bonjourservicechecker.h"

#include "avahipeer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

using nuvel::BonjourServiceChecker;

namespace {

bool waitForChanges(QSignalSpy& spy, int count)
{
    QElapsedTimer timer;
    timer.start();
    while (spy.size() < count && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    // A second change would show up here.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    return spy.size() == count;
}

} // namespace

TEST(BonjourServiceChecker, FollowsTheDaemonWithOneChangeEach)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_AVAHI_CTL")) << "needs the avahi rig";
    BonjourServiceChecker checker;
    EXPECT_EQ(checker.status(), BonjourServiceChecker::SERVICE_STATUS_STOPPED);
    QSignalSpy changed(&checker, &BonjourServiceChecker::statusChanged);

    checker.check();
    ASSERT_TRUE(waitForChanges(changed, 1));
    EXPECT_EQ(checker.status(), BonjourServiceChecker::SERVICE_STATUS_RUNNING);

    ASSERT_TRUE(avahi_peer::control("stop"));
    checker.check();
    ASSERT_TRUE(waitForChanges(changed, 2));
    EXPECT_EQ(checker.status(), BonjourServiceChecker::SERVICE_STATUS_STOPPED);

    // An unchanged state emits nothing.
    checker.check();
    ASSERT_TRUE(waitForChanges(changed, 2));

    ASSERT_TRUE(avahi_peer::control("start"));
    checker.check();
    ASSERT_TRUE(waitForChanges(changed, 3));
    EXPECT_EQ(checker.status(), BonjourServiceChecker::SERVICE_STATUS_RUNNING);
}

// Without a system bus nothing can be known. Run with DBUS_SYSTEM_BUS_ADDRESS
// naming no bus (set by the test's registration: writing the environment here
// would race with the D-Bus threads that read it).
TEST(BonjourServiceChecker, NoBusIsUnknown)
{
    ASSERT_TRUE(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS").contains(QLatin1String("nonexistent")));
    BonjourServiceChecker checker;
    QSignalSpy changed(&checker, &BonjourServiceChecker::statusChanged);
    checker.check();
    ASSERT_TRUE(waitForChanges(changed, 1));
    EXPECT_EQ(checker.status(), BonjourServiceChecker::SERVICE_STATUS_UNKNOWN);
}
