// The host address and identifier of a local meeting, in the rig's namespace
// with the links "la" and "lb" (veth pairs with peers "la-p" and "lb-p").
#include "meeting/meetingidfactory.h"

#include "tests/app/testtools.h"
#include "tests/support/networktools.h"
#include "tests/support/packetcapture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

using nuvel::MeetingIDFactory;

namespace {

// A documentation address: the route towards it is looked up, it is never reached.
const char kRouteProbe[] = "192.0.2.53";

// Each test starts with both links stripped of addresses and with a marker in hostAddress. It then
// adds the addresses and routes it needs and calls generate(), so the result depends on that setup
// alone and on no earlier test.
class MeetingIDFactoryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        // The probe address has to be configured before generate() runs, since the tests build
        // their routes around 192.0.2.53.
        testing_tools::setUpConfiguration(folder->path(), {{QStringLiteral("network/routeprobe"), kRouteProbe}});
        network_tools::quietIpv6(
            {QStringLiteral("la"), QStringLiteral("la-p"), QStringLiteral("lb"), QStringLiteral("lb-p")});
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body. Outside the rig neither the
        // flush below nor the tests' address and route changes are then carried out.
        ASSERT_EQ(qgetenv("LUMARO_NETNS"), "1") << "needs the netns rig";
        // When a link loses its last IPv4 address Linux drops its routes as well, so a default
        // route from an earlier test does not survive into the next one.
        for (const char* link : {"la", "lb"})
            network_tools::ip(QStringLiteral("addr flush dev %1").arg(QLatin1String(link)));
        // The marker shows whether generate() wrote hostAddress: it must be replaced on success
        // and still be there on failure.
        MeetingIDFactory::hostAddress = QStringLiteral("unchanged");
    }

    static QTemporaryDir* folder;
};

QTemporaryDir* MeetingIDFactoryTest::folder = nullptr;

TEST(MeetingIdentifier, IsTheAddressInTenDecimalDigits)
{
    const struct
    {
        const char* address;
        const char* identifier;
    } cases[] = {
        {"10.0.0.5", "0167772165"},
        {"192.168.1.10", "3232235786"},
        {"0.0.0.1", "0000000001"},
        {"255.255.255.255", "4294967295"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingIDFactory::toIdentifier(QHostAddress(QLatin1String(c.address))), QLatin1String(c.identifier))
            << c.address;
}

TEST(MeetingIdentifier, ReservedRangesAreNeverOffered)
{
    const struct
    {
        const char* address;
        bool reserved;
    } cases[] = {
        {"224.0.0.1", true},      {"239.255.255.255", true}, {"169.254.0.1", true},  {"169.254.255.254", true},
        {"0.1.2.3", true},        {"240.0.0.1", true},       {"255.255.255.255", true}, {"255.255.255.254", true},
        {"169.253.255.255", false}, {"169.255.0.1", false},  {"223.255.255.255", false}, {"1.0.0.0", false},
        {"10.0.0.5", false},      {"192.168.1.10", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingIDFactory::isReservedAddress(QHostAddress(QLatin1String(c.address))), c.reserved) << c.address;
}

TEST_F(MeetingIDFactoryTest, RoutedAddressGivesTheIdentifierAndNoPacketLeaves)
{
    network_tools::ip(QStringLiteral("addr add 10.0.0.5/24 dev la"));
    network_tools::ip(QStringLiteral("route add default via 10.0.0.1 dev la"));

    network_tools::PacketCapture capture(QStringLiteral("la"));
    EXPECT_EQ(MeetingIDFactory::generate(), QStringLiteral("0167772165"));
    EXPECT_EQ(MeetingIDFactory::hostAddress, QStringLiteral("10.0.0.5"));
    // A packet may show up in the capture a little after generate() returns, so half a second
    // passes before the capture is stopped.
    QTest::qWait(500);
    const QStringList packets = capture.stop();
    EXPECT_TRUE(packets.isEmpty()) << packets.join(QLatin1Char('\n')).toStdString();

    // The same capture sees a datagram that is really sent, so silence above means none was.
    network_tools::PacketCapture control(QStringLiteral("la"));
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    EXPECT_EQ(socket.writeDatagram("x", QHostAddress(QStringLiteral("10.0.0.7")), 9), 1) << socket.errorString().toStdString();
    QTest::qWait(500);
    EXPECT_FALSE(control.stop().isEmpty()) << control.errors().toStdString();
}

TEST_F(MeetingIDFactoryTest, OutgoingRouteWinsOverTheFirstListedInterface)
{
    // "la" comes first in the interface list but carries no route to the probe.
    network_tools::ip(QStringLiteral("addr add 192.168.7.9/24 dev la"));
    network_tools::ip(QStringLiteral("addr add 10.0.0.5/24 dev lb"));
    network_tools::ip(QStringLiteral("route add default via 10.0.0.1 dev lb"));

    EXPECT_EQ(MeetingIDFactory::generate(), QStringLiteral("0167772165"));
    EXPECT_EQ(MeetingIDFactory::hostAddress, QStringLiteral("10.0.0.5"));
}

TEST_F(MeetingIDFactoryTest, WithoutARouteTheFirstUsableInterfaceAddressIsTaken)
{
    // The link-local address is in a reserved range and must be passed over although its link is
    // listed first. The address on "lb" then gives 3232237321.
    network_tools::ip(QStringLiteral("addr add 169.254.10.5/16 dev la"));
    network_tools::ip(QStringLiteral("addr add 192.168.7.9/24 dev lb"));

    EXPECT_EQ(MeetingIDFactory::generate(), MeetingIDFactory::toIdentifier(QHostAddress(QStringLiteral("192.168.7.9"))));
    EXPECT_EQ(MeetingIDFactory::hostAddress, QStringLiteral("192.168.7.9"));
}

TEST_F(MeetingIDFactoryTest, OnlyALinkLocalAddressGivesNoIdentifierAndKeepsTheHostAddress)
{
    network_tools::ip(QStringLiteral("addr add 169.254.10.5/16 dev la"));

    network_tools::PacketCapture capture(QStringLiteral("la"));
    EXPECT_TRUE(MeetingIDFactory::generate().isEmpty());
    // A failed generate() leaves the previous host address in place, so an empty identifier is the
    // sign of failure, not an empty hostAddress.
    EXPECT_EQ(MeetingIDFactory::hostAddress, QStringLiteral("unchanged"));
    QTest::qWait(500);
    const QStringList packets = capture.stop();
    EXPECT_TRUE(packets.isEmpty()) << packets.join(QLatin1Char('\n')).toStdString();
}

} // namespace
