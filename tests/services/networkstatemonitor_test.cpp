// The monitor inside an anonymous network namespace (netns rig, veth eth0 and
// its peer eth0-p): real links, addresses and routes changed with iproute2,
// and a real HTTP server on loopback as the check URL.
#include "services/networkstatemonitor.h"
#include "services/networkstateobserver.h"
#include "networktools.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using network_tools::ip;

namespace {

// Probe time-out, the recheck interval and settling, with margin for a busy sanitizer build.
constexpr int kDeadlineMs = 3 * (2000 + 5000 + 100) + 5000;

} // namespace

TEST(NetworkStateMonitorTest, FollowsLinkRouteAndCheckServer)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_NETNS")) << "runs only inside the netns rig";
    network_tools::CheckServer server;
    server.start();
    ip(QStringLiteral("link set eth0-p down"));

    networkstate::Monitor monitor(server.url(), 2000, QString());
    QSignalSpy online(&monitor, &networkstate::Monitor::onlineChanged);
    QSignalSpy internet(&monitor, &networkstate::Monitor::internetChanged);
    QSignalSpy networks(&monitor, &networkstate::Monitor::networksChanged);
    // Links without a network address are not a network.
    EXPECT_FALSE(monitor.online());
    EXPECT_FALSE(monitor.internet());
    EXPECT_TRUE(monitor.networks().isEmpty());

    // An address on a link with carrier: online, but no route out yet.
    ip(QStringLiteral("link set eth0-p up"));
    ip(QStringLiteral("addr add 10.7.0.2/24 dev eth0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return online.count() == 1; }, kDeadlineMs)) << online.count();
    EXPECT_TRUE(monitor.online());
    EXPECT_EQ(monitor.networks(), QList<QString>{QStringLiteral("eth0")});
    EXPECT_GE(networks.count(), 1);

    // A default route, and the check server answers.
    ip(QStringLiteral("route add default via 10.7.0.1 dev eth0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return internet.count() == 1; }, kDeadlineMs)) << internet.count();
    EXPECT_TRUE(monitor.internet());

    // The check server stops and starts again behind an unchanged link.
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return internet.count() == 2; }, kDeadlineMs)) << internet.count();
    EXPECT_FALSE(monitor.internet());
    server.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return internet.count() == 3; }, kDeadlineMs)) << internet.count();
    EXPECT_TRUE(monitor.internet());

    // The link goes down: both states drop, once each.
    ip(QStringLiteral("link set eth0 down"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return online.count() == 2; }, kDeadlineMs)) << online.count();
    ASSERT_TRUE(QTest::qWaitFor([&] { return internet.count() == 4; }, kDeadlineMs)) << internet.count();
    EXPECT_FALSE(monitor.online());
    EXPECT_FALSE(monitor.internet());
    EXPECT_TRUE(monitor.networks().isEmpty());

    // Nothing more comes while nothing changes.
    QTest::qWait(networkstate::Observer::kRecheckIntervalMs + 1000);
    EXPECT_EQ(online.count(), 2);
    EXPECT_EQ(internet.count(), 4);
}

// The change rules of the monitor's slots, as the observer reports.
TEST(NetworkStateMonitorTest, BooleansSignalOnlyChangesNetworksEveryReport)
{
    networkstate::Monitor monitor(QString(), 1000, QString());
    QSignalSpy online(&monitor, &networkstate::Monitor::onlineChanged);
    QSignalSpy internet(&monitor, &networkstate::Monitor::internetChanged);
    QSignalSpy accessPoint(&monitor, &networkstate::Monitor::accessPointChanged);
    QSignalSpy networks(&monitor, &networkstate::Monitor::networksChanged);
    const bool wasOnline = monitor.online();

    for (int i = 0; i < 2; ++i) {
        monitor.onOnlineStateChanged(!wasOnline);
        monitor.onInternetStateChanged(true);
        monitor.onAccessPointStateChanged(true);
        monitor.onNetworksChanged({QStringLiteral("eth0")});
    }
    EXPECT_EQ(online.count(), 1);
    EXPECT_EQ(internet.count(), 1);
    EXPECT_EQ(accessPoint.count(), 1);
    EXPECT_EQ(networks.count(), 2);
    EXPECT_TRUE(monitor.internet());
    EXPECT_TRUE(monitor.accessPoint());
    EXPECT_EQ(monitor.networks(), QList<QString>{QStringLiteral("eth0")});
}
