// The system manager inside an anonymous network namespace (netns rig, veth
// eth0 and its peer eth0-p), with a configuration file whose check URL points
// at a real HTTP server on loopback.
#include "app/appconfigurationmanager.h"
#include "app/appdatalinux.h"
#include "app/systemmanager.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using nuvel::SystemManager;

namespace {

void ip(const QString& arguments)
{
    testing_tools::runTool(QStringLiteral("ip"), arguments.split(QLatin1Char(' ')));
}

QStringList interfaceNames(const QList<QNetworkInterface>& interfaces)
{
    QStringList names;
    for (const auto& link : interfaces)
        names.append(link.name());
    return names;
}

// The refresh interval three times over.
constexpr int kDeadlineMs = 3 * 5000;

class SystemManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_NETNS")) << "runs only inside the netns rig";
        static QTemporaryDir base;
        nuvel::AppEnvironment* environment = testing_tools::setUpEnvironment(base.path());
        QString certificate;
        const QString key = testing_tools::makeServerCertificate(base.path(), &certificate);
        environment->setupServerSsl(certificate, key);
        environment->setSettingsFileName(QStringLiteral("ReceiverSettings.qv"));

        QTcpServer portProbe;
        portProbe.listen(QHostAddress::LocalHost, 0);
        port() = portProbe.serverPort();
        portProbe.close();
        {
            nuvel::AppDataLinux data(environment->settingsFilePath(), environment->serverKeyPem());
            data.setValue(QStringLiteral("netcheck/url"), QStringLiteral("http://127.0.0.1:%1/check.txt").arg(port()));
            data.setValue(QStringLiteral("netcheck/timeout"), QStringLiteral("2000"));
        }
        QFile check(base.filePath(QStringLiteral("check.txt")));
        ASSERT_TRUE(check.open(QIODevice::WriteOnly));
        check.write("ok\n");
        check.close();
        server().start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port()),
                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                        base.path()});
        ASSERT_TRUE(server().waitForStarted());
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port());
            if (socket.waitForConnected(200))
                break;
            ASSERT_LT(clock.elapsed(), 15000) << "check server did not start";
            QTest::qWait(100);
        }
    }
    static void TearDownTestSuite()
    {
        server().kill();
        server().waitForFinished();
    }
    static quint16& port()
    {
        static quint16 value = 0;
        return value;
    }
    static QProcess& server()
    {
        static QProcess process;
        return process;
    }
};

} // namespace

TEST_F(SystemManagerTest, IpListFollowsUsableInterfaces)
{
    SystemManager* system = SystemManager::instance();
    testing_tools::MessageCapture messages;
    system->init();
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
    QTest::qWait(2 * 5000 + 1000);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(interfaceNames(system->interfaces()), (QStringList{QStringLiteral("eth0"), QStringLiteral("eth0-p")}));

    // Without notify the list changes silently.
    ip(QStringLiteral("addr del 10.9.0.3/24 dev eth0"));
    system->updateIpList(false);
    EXPECT_EQ(system->ipList(), QStringList{QStringLiteral("10.9.0.2")});
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(SystemManagerTest, OnlineAndInternetFollowTheWatcher)
{
    SystemManager* system = SystemManager::instance();
    system->init();
    QSignalSpy online(system, &SystemManager::onlineChanged);
    QSignalSpy internet(system, &SystemManager::internetChanged);
    ip(QStringLiteral("link set eth0 up"));
    ip(QStringLiteral("addr replace 10.9.0.5/24 dev eth0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return system->online(); }, kDeadlineMs));
    EXPECT_FALSE(system->internet());

    ip(QStringLiteral("route replace default via 10.9.0.1 dev eth0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return internet.count() == 1; }, kDeadlineMs)) << internet.count();
    EXPECT_TRUE(internet.first().first().toBool());
    EXPECT_TRUE(system->internet());

    ip(QStringLiteral("link set eth0 down"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return internet.count() == 2; }, kDeadlineMs)) << internet.count();
    EXPECT_FALSE(internet.last().first().toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !system->online(); }, kDeadlineMs));
    ip(QStringLiteral("link set eth0 up"));
}

TEST_F(SystemManagerTest, NameWritesButReadsTheHostName)
{
    SystemManager* system = SystemManager::instance();
    QSignalSpy changes(system, &SystemManager::nameChanged);
    system->setName(QStringLiteral("meeting-room"));
    system->setName(QStringLiteral("meeting-room"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(system->name(), QHostInfo::localHostName());
    EXPECT_EQ(system->type(), SystemManager::Windows);
    EXPECT_EQ(system->device(), SystemManager::PC);
    EXPECT_EQ(system->wireless(), SystemManager::WiFi);
    EXPECT_TRUE(system->wifiAvailable());
}
