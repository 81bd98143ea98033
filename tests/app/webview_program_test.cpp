// Runs the real program with squid configured as its proxy and the test's DNS
// server as the system's resolver: a client of the local meeting shares a link
// whose name resolves first to the peer side's page server, then to loopback,
// where a listener on the same port waits. The page comes from the peer side
// through squid, to the address that was checked; the loopback listener hears
// nothing.
#include "localclient.h"
#include "programfixture.h"
#include "programscreen.h"
#include "squidproxy.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// From start to a created meeting on a busy machine.
constexpr int kMeetingReadyMs = 180000;
constexpr int kPagePort = 8080;

class WebViewProgramTest : public ProgramTest
{
};

TEST_F(WebViewProgramTest, ASharedLinkWhoseNameTurnsToLoopbackGetsItsPageThroughTheProxyFromTheCheckedAddress)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    const QString peerAddress = qEnvironmentVariable("LUMARO_PEER_ADDR");

    // The resolver of this side is the test's DNS server.
    QTemporaryDir scratch;
    testing_tools::writeFile(scratch.filePath(QStringLiteral("resolv.conf")),
                             "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    testing_tools::runTool(QStringLiteral("mount"),
                           {QStringLiteral("--bind"), scratch.filePath(QStringLiteral("resolv.conf")),
                            QStringLiteral("/etc/resolv.conf")});
    QProcess dns;
    dns.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(LUMARO_SOURCE_DIR "/tests/support/testdns.py"), QStringLiteral("127.0.0.1"),
               QStringLiteral("53"), QStringLiteral("rebind.test=%1/127.0.0.1").arg(peerAddress)});
    ASSERT_TRUE(dns.waitForReadyRead(10000));

    // The page on the peer side; the same port on loopback must hear nothing.
    QTemporaryDir site;
    testing_tools::writeFile(site.filePath(QStringLiteral("index.html")),
                             "<!doctype html><html><head><title>Peer page</title></head><body></body></html>\n");
    QProcess pages;
    pages.setProcessChannelMode(QProcess::MergedChannels);
    pages.start(qEnvironmentVariable("LUMARO_PEER"),
                {QStringLiteral("/usr/bin/python3"), QStringLiteral("-m"), QStringLiteral("http.server"),
                 QStringLiteral("--bind"), peerAddress, QString::number(kPagePort), QStringLiteral("--directory"),
                 site.path()});
    ASSERT_TRUE(pages.waitForStarted(10000));
    QTcpServer loopback;
    ASSERT_TRUE(loopback.listen(QHostAddress::LocalHost, kPagePort));
    int loopbackConnections = 0;
    QObject::connect(&loopback, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = loopback.nextPendingConnection()) {
            ++loopbackConnections;
            socket->deleteLater();
        }
    });

    SquidProxy squid(SquidProxy::Open);
    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url());
    writeUserSettings(QStringLiteral("proxy-type=1\nproxy-ip=127.0.0.1\nproxy-port=%1\n").arg(squid.port()).toUtf8());

    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) << allLogs().toStdString();
    const QString meetingId = advertisedMeetingId();
    ASSERT_FALSE(meetingId.isEmpty()) << allLogs().toStdString();

    const QString url = QStringLiteral("http://rebind.test:%1/index.html").arg(kPagePort);
    const QString mediaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject link {{"subject", "addMedia"}, {"id", "share-link"}, {"to", "admin-receiver"},
                            {"media", QJsonObject {{"id", mediaId}, {"type", 3}, {"name", url}, {"url", url},
                                                   {"owner", "laptop"}, {"ownerId", "laptop"}}}};
    const QJsonObject play {{"subject", "playMedia"}, {"from", "laptop"}, {"mediaId", mediaId},
                            {"to", "admin-receiver"}};
    QJsonArray steps = joinSteps(meetingId);
    steps << textStep(link) << QJsonArray {"sleep", 1} << textStep(play) << QJsonArray {"sleep", 240};
    QProcess client;
    startLocalClient(client, steps, certificatePath());
    ASSERT_TRUE(client.waitForStarted(10000));

    ASSERT_TRUE(waitForLog(QStringLiteral("States.state: WebBrowser"), 1, 60000)) << allLogs().toStdString();
    QByteArray served;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (served += pages.readAll()).contains("GET /index.html"); }, 60000))
        << served.toStdString() << allLogs().toStdString();
    const QByteArray tunnel = "CONNECT " + peerAddress.toLatin1() + ':' + QByteArray::number(kPagePort);
    EXPECT_TRUE(QTest::qWaitFor([&] { return squid.accessLog().contains(tunnel); }, 10000))
        << squid.accessLog().toStdString();
    EXPECT_EQ(loopbackConnections, 0);
    EXPECT_FALSE(squid.accessLog().contains("127.0.0.1:" + QByteArray::number(kPagePort)))
        << squid.accessLog().toStdString();

    client.kill();
    client.waitForFinished(10000);
    run->terminate();
    ASSERT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
    pages.kill();
    pages.waitForFinished(10000);
    dns.kill();
    dns.waitForFinished(10000);
}

} // namespace
