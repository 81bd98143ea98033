// The system manager inside an anonymous network namespace (netns rig, veth
// eth0 and its peer eth0-p), with a configuration file whose check URL points
// at a real HTTP server on loopback.
#include "app/core/appconfigurationmanager.h"
#include "app/system/systemmanager.h"
#include "logcapture.h"
#include "networktools.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QHostInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using network_tools::ip;
using nuvel::SystemManager;

namespace {

// Keeps the order of the list, so the comparisons below check the order of the interfaces as well
// as their names.
QStringList interfaceNames(const QList<QNetworkInterface>& interfaces)
{
    QStringList names;
    for (const auto& link : interfaces)
        names.append(link.name());
    return names;
}

// The refresh interval three times over.
constexpr int kDeadlineMs = 3 * 5000;

// The tests share one SystemManager, one check server and one network namespace. Addresses, links
// and routes that a test leaves behind are there for the next, so their order matters.
class SystemManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_NETNS")) << "runs only inside the netns rig";
        // Static, because the folder would otherwise be deleted when this function returns, while
        // the tests still run on the configuration in it.
        static QTemporaryDir base;
        // The configuration is written before any test asks for the SystemManager. The server's
        // URL goes into it before the server starts, so url() must not depend on start().
        testing_tools::setUpConfiguration(base.path(), {{QStringLiteral("netcheck/url"), server().url()},
                                                        {QStringLiteral("netcheck/timeout"), QStringLiteral("2000")}});
        server().start();
    }
    static void TearDownTestSuite() { server().stop(); }
    static network_tools::CheckServer& server()
    {
        static network_tools::CheckServer checkServer;
        return checkServer;
    }
};

} // namespace

// Needs eth0 without an address at its start, so it has to come before the test that gives it
// 10.9.0.5.
TEST_F(SystemManagerTest, IpListFollowsUsableInterfaces)
{
    SystemManager* system = SystemManager::instance();
    LogCapture messages;
    system->init();
    // The spy is set up after init(), so only later changes count. The count is never cleared: it
    // is 1 after the first address and 2 after the second.
    QSignalSpy changes(system, &SystemManager::ipListChanged);
    EXPECT_TRUE(system->ipList().isEmpty());
    // Both veth ends are up, running and multicast-capable, so usable even without IPv4.
    EXPECT_EQ(interfaceNames(system->interfaces()), (QStringList{QStringLiteral("eth0"), QStringLiteral("eth0-p")}));

    ip(QStringLiteral("addr add 10.9.0.2/24 dev eth0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 1; }, kDeadlineMs)) << changes.count();
    EXPECT_EQ(system->ipList(), QStringList{QStringLiteral("10.9.0.2")});
    EXPECT_TRUE(messages.contains(QStringLiteral("New ip address list: 10.9.0.2")));

    // A tun link (point-to-point, no carrier) and a link that is down add nothing.
    ip(QStringLiteral("tuntap add dev tun0 mode tun"));
    ip(QStringLiteral("link set tun0 up"));
    ip(QStringLiteral("addr add 10.10.0.2/24 dev tun0"));
    ip(QStringLiteral("link add dn0 type veth peer name dn0-p"));
    ip(QStringLiteral("addr add 10.11.0.2/24 dev dn0"));
    // A second address on the usable link is one more change.
    ip(QStringLiteral("addr add 10.9.0.3/24 dev eth0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 2; }, kDeadlineMs)) << changes.count();
    EXPECT_EQ(system->ipList(), (QStringList{QStringLiteral("10.9.0.2"), QStringLiteral("10.9.0.3")}));
    // Eleven seconds cover two refreshes of five seconds with one to spare, and show that a
    // refresh without a difference sends no signal.
    QTest::qWait(2 * 5000 + 1000);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(interfaceNames(system->interfaces()), (QStringList{QStringLiteral("eth0"), QStringLiteral("eth0-p")}));

    // Without notify the list changes silently.
    ip(QStringLiteral("addr del 10.9.0.3/24 dev eth0"));
    system->updateIpList(false);
    EXPECT_EQ(system->ipList(), QStringList{QStringLiteral("10.9.0.2")});
    EXPECT_EQ(changes.count(), 2);
}

// "replace" works whether or not the address or route exists, so this test can run alone or after
// the one above.
TEST_F(SystemManagerTest, OnlineAndInternetFollowTheWatcher)
{
    SystemManager* system = SystemManager::instance();
    system->init();
    QSignalSpy online(system, &SystemManager::onlineChanged);
    QSignalSpy internet(system, &SystemManager::internetChanged);
    ip(QStringLiteral("link set eth0 up"));
    ip(QStringLiteral("addr replace 10.9.0.5/24 dev eth0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return system->online(); }, kDeadlineMs));
    // An address is enough for online. Internet has to wait for the default route added below,
    // although the check server is running all along.
    EXPECT_FALSE(system->internet());

    ip(QStringLiteral("route replace default via 10.9.0.1 dev eth0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return internet.count() == 1; }, kDeadlineMs)) << internet.count();
    EXPECT_TRUE(internet.first().first().toBool());
    EXPECT_TRUE(system->internet());

    // Taking the link down also removes its routes, so both states must fall back to false.
    ip(QStringLiteral("link set eth0 down"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return internet.count() == 2; }, kDeadlineMs)) << internet.count();
    EXPECT_FALSE(internet.last().first().toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !system->online(); }, kDeadlineMs));
    // Leaves the link up for later tests. Its address survived, but the default route does not
    // come back by itself.
    ip(QStringLiteral("link set eth0 up"));
}

TEST_F(SystemManagerTest, ProxySettingsAreAMemberExposedAsProperty)
{
    SystemManager* system = SystemManager::instance();
    nuvel::ProxyUtils* proxy = system->proxy();
    EXPECT_EQ(proxy->parent(), system);
    // Reads the property by name through the meta-object system, as QML does, and must get the
    // same object as the C++ getter.
    EXPECT_EQ(system->property("proxy").value<nuvel::ProxyUtils*>(), proxy);
    EXPECT_TRUE(proxy->isReady());
}

TEST_F(SystemManagerTest, NameWritesButReadsTheHostName)
{
    SystemManager* system = SystemManager::instance();
    QSignalSpy changes(system, &SystemManager::nameChanged);
    system->setName(QStringLiteral("meeting-room"));
    system->setName(QStringLiteral("meeting-room"));
    // The second call passes the same name and must not signal again.
    EXPECT_EQ(changes.count(), 1);
    // What was written does not come back: the getter gives the host's name whatever setName()
    // received.
    EXPECT_EQ(system->name(), QHostInfo::localHostName());
    // These values do not depend on the machine: the rig is a Linux namespace with veth links, and
    // still Windows and WiFi are reported.
    EXPECT_EQ(system->type(), SystemManager::Windows);
    EXPECT_EQ(system->device(), SystemManager::PC);
    EXPECT_EQ(system->wireless(), SystemManager::WiFi);
    EXPECT_TRUE(system->wifiAvailable());
}
