// The cloud meeting through network cuts and stops, in the whole program. The
// XMPP server, the meetings service and the internet check run on the avahi
// rig's peer side, so the receiver reaches them only over the veth link.
#include "cloudpeer.h"
#include "programfixture.h"
#include "programscreen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslError>
#include <QTemporaryDir>
#include <QWebSocket>

#include <csignal>

namespace {

// From start to a created meeting on a busy machine.
constexpr int kMeetingReadyMs = 180000;
// Far below the 300 s fallback reset, which must not be what brings the meeting back.
constexpr int kBackAfterLinkUpMs = 120000;

// Prosody with the meetings service and the watcher on the peer side, and a
// check server beside them.
class PeerCloud
{
public:
    PeerCloud()
    {
        const QString peer = qEnvironmentVariable("LUMARO_PEER");
        const QString values = m_folder.filePath(QStringLiteral("prosody.env"));
        const QString pid = m_folder.filePath(QStringLiteral("peer.pid"));
        // The shell writes the rig's values where this side reads them, then
        // becomes the peer, so its process id is the peer's own.
        m_cloud = std::make_unique<CloudPeer>(QStringList{
            peer, QStringLiteral(LUMARO_SOURCE_DIR "/tests/rig/prosody"), QStringLiteral("--addr"), peerAddress(),
            QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("env | grep ^PROSODY_ > %1; echo $$ > %2; exec \"$@\"").arg(values, pid),
            QStringLiteral("sh")},
            // A remote meeting's identifier has six digits.
            QStringList{QStringLiteral("--meeting-id"), QStringLiteral("482913")});
        m_check.start(peer, {QStringLiteral("/usr/bin/python3"), QStringLiteral("-m"), QStringLiteral("http.server"),
                             QStringLiteral("8080"), QStringLiteral("--bind"), peerAddress(),
                             QStringLiteral("--directory"), m_folder.path()});
        QFile check(m_folder.filePath(QStringLiteral("check.txt")));
        if (check.open(QIODevice::WriteOnly))
            check.write("ok\n");
        m_ready = cloud().saw({{"event", "ready"}}, 90000);
        QFile file(values);
        if (m_ready && file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (const int at = line.indexOf('='); at > 0)
                    m_values.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)));
        QFile pidFile(pid);
        if (pidFile.open(QIODevice::ReadOnly))
            m_peerPid = pidFile.readAll().trimmed().toInt();
    }
    ~PeerCloud()
    {
        if (m_peerPid > 0)
            ::kill(m_peerPid, SIGCONT);
        m_cloud.reset();
        m_check.kill();
        m_check.waitForFinished(5000);
    }

    static QString peerAddress() { return qEnvironmentVariable("LUMARO_PEER_ADDR"); }
    bool ready() const { return m_ready && !m_values.isEmpty() && m_peerPid > 0; }
    QString value(const char* name) const { return m_values.value(QString::fromLatin1(name)); }
    QString checkUrl() const { return QStringLiteral("http://%1:8080/check.txt").arg(peerAddress()); }
    CloudPeer& cloud() { return *m_cloud; }
    // The meetings service stops answering, as one that hangs.
    void freezeService() { ::kill(m_peerPid, SIGSTOP); }
    // The server's last line about a client that went.
    QByteArray lastDisconnect() const
    {
        const QByteArray log = prosodyLog();
        const int at = log.lastIndexOf("Client disconnected");
        return at < 0 ? QByteArray() : log.mid(at).split('\n').first().trimmed();
    }
    QByteArray prosodyLog() const
    {
        QFile log(value("PROSODY_LOG"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<CloudPeer> m_cloud;
    QProcess m_check;
    QMap<QString, QString> m_values;
    int m_peerPid = 0;
    bool m_ready = false;
};

class CloudStopTest : public ProgramTest
{
protected:
    // The receiver's cloud configuration against the peer side's server, and the program started.
    std::unique_ptr<QProcess> startInCloudMeeting(PeerCloud& peer)
    {
        network_tools::ip(QStringLiteral("route replace default via ") + PeerCloud::peerAddress());
        writeConfiguration({{QStringLiteral("xmpp/host"), PeerCloud::peerAddress()},
                            {QStringLiteral("xmpp/domain"), peer.value("PROSODY_DOMAIN")},
                            {QStringLiteral("xmpp/port"), peer.value("PROSODY_PORT")},
                            {QStringLiteral("xmpp/node"), QStringLiteral("receiver")},
                            {QStringLiteral("xmpp/password"), QStringLiteral("receiver-pw")},
                            {QStringLiteral("xmpp/cafile"), peer.value("PROSODY_CA")},
                            {QStringLiteral("xmpp/devicemanager"), QStringLiteral("devices@") + peer.value("PROSODY_DOMAIN")},
                            {QStringLiteral("xmpp/nsmedia"), QStringLiteral("media.lumaro.test")},
                            {QStringLiteral("xmpp/nscommands"), QStringLiteral("commands.lumaro.test")},
                            {QStringLiteral("xmpp/nsmarquel"), QStringLiteral("signaling.lumaro.test")},
                            {QStringLiteral("rest/stunturnhost"), QStringLiteral("http://127.0.0.1:9")},
                            {QStringLiteral("rest/updatehost"), QStringLiteral("http://127.0.0.1:9")},
                            {QStringLiteral("netcheck/url"), peer.checkUrl()}});
        // No pixel is read: Qt Quick draws without OpenGL.
        m_extraEnv.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        auto run = start(LUMARO_PROGRAM);
        EXPECT_TRUE(peer.cloud().saw({{"event", "request"}, {"kind", "create-meeting"}}, kMeetingReadyMs))
            << peer.cloud().printed().toStdString() << allLogs().toStdString();
        EXPECT_TRUE(waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) << allLogs().toStdString();
        return run;
    }

    QElapsedTimer m_settled;

    QString lastState() const
    {
        const QString logs = allLogs();
        const QString mark = QStringLiteral("States.state: ");
        const int at = logs.lastIndexOf(mark);
        return at < 0 ? QString() : logs.mid(at + mark.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
    }

    // A local client on the receiver's secure WebSocket, as a browser opens it.
    void connectLocalClient(QWebSocket& client)
    {
        QObject::connect(&client, &QWebSocket::sslErrors, &client,
                         [&client](const QList<QSslError>&) { client.ignoreSslErrors(); });
        client.open(QUrl(QStringLiteral("wss://127.0.0.1:8443")));
        ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 30000))
            << client.errorString().toStdString();
    }

    // The receiver's departures the watcher saw: all, and those the server
    // announced for a stream that was cut ("Disconnected: ...").
    static QPair<int, int> departures(CloudPeer& cloud)
    {
        return {cloud.count({{"event", "presence"}, {"type", "unavailable"}}),
                cloud.count({{"event", "presence"}, {"type", "unavailable"}, {"text", "Disconnected"}})};
    }
};

TEST_F(CloudStopTest, ALinkCutAndRestoredMakesTheCloudMeetingAgainAndAStopEndsItCleanly)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    PeerCloud peer;
    ASSERT_TRUE(peer.ready()) << peer.cloud().printed().toStdString();
    auto run = startInCloudMeeting(peer);
    ASSERT_FALSE(HasFailure());

    // The start may make the meeting more than once; what counts is one made
    // after the cut, so the start is let settle first.
    int made = 0;
    m_settled.start();
    ASSERT_TRUE(waitFor(
        [&] {
            const int now = peer.cloud().count({{"event", "request"}, {"kind", "create-meeting"}});
            if (now != made || lastState() != QLatin1String("Home")) {
                made = now;
                m_settled.start();
            }
            return m_settled.elapsed() > 3000;
        },
        kMeetingReadyMs))
        << allLogs().toStdString();
    const QString link = qEnvironmentVariable("LUMARO_RIG_IF");
    network_tools::ip(QStringLiteral("link set dev %1 down").arg(link));
    ASSERT_TRUE(waitForLog(QStringLiteral("Internet status changed, connected: false"), 1, 90000)) << allLogs().toStdString();
    network_tools::ip(QStringLiteral("link set dev %1 up").arg(link));
    network_tools::ip(QStringLiteral("route replace default via ") + PeerCloud::peerAddress());
    QElapsedTimer sinceLinkUp;
    sinceLinkUp.start();
    // The meeting made while the check was pending is local; the internet's
    // return is then carried out as soon as that meeting is home.
    EXPECT_TRUE(peer.cloud().saw({{"event", "request"}, {"kind", "create-meeting"}}, kBackAfterLinkUpMs, made + 1))
        << peer.cloud().printed().toStdString() << allLogs().toStdString();
    std::printf("[ figure ] create-meeting again %lld ms after the link came back\n",
                static_cast<long long>(sinceLinkUp.elapsed()));
    ASSERT_TRUE(waitFor([&] { return lastState() == QLatin1String("Home"); }, kMeetingReadyMs)) << allLogs().toStdString();

    // Stopped by the system: the meeting is ended with the service and the
    // stream is closed before the process exits.
    const QPair<int, int> before = departures(peer.cloud());
    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
    EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(peer.cloud().saw({{"event", "request"}, {"kind", "terminate-meeting"}}, 10000))
        << peer.cloud().printed().toStdString() << allLogs().toStdString();
    EXPECT_TRUE(waitFor([&] { return departures(peer.cloud()).first > before.first; }, 10000))
        << peer.cloud().printed().toStdString();
    EXPECT_EQ(departures(peer.cloud()).second, before.second)
        << peer.cloud().printed().toStdString() << peer.prosodyLog().toStdString();
    // The server saw the stream and its encryption end ("closed" or "connection
    // closed"), not a cut ("unexpected eof while reading").
    EXPECT_TRUE(waitFor(
        [&] {
            const QByteArray last = peer.lastDisconnect();
            return last.endsWith(": closed") || last.endsWith(": connection closed");
        },
        10000))
        << peer.prosodyLog().toStdString();
}

TEST_F(CloudStopTest, ALocalClientIsToldWhenTheProgramIsStopped)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check(qEnvironmentVariable("LUMARO_RIG_ADDR"));
    check.start();
    writeLocalMeetingConfiguration(check.url());
    m_extraEnv.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) << allLogs().toStdString();
    QWebSocket client;
    connectLocalClient(client);
    ASSERT_FALSE(HasFailure());

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
    EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 10000));
    // A close frame came: the connection was not just cut.
    EXPECT_NE(client.closeCode(), QWebSocketProtocol::CloseCodeAbnormalDisconnection) << client.closeReason().toStdString();
}

TEST_F(CloudStopTest, ASecondSignalEndsTheProcessWhileTheFirstStillWaits)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    PeerCloud peer;
    ASSERT_TRUE(peer.ready()) << peer.cloud().printed().toStdString();
    auto run = startInCloudMeeting(peer);
    ASSERT_FALSE(HasFailure());

    // The meetings service hangs, so the close waits for its answer.
    peer.freezeService();
    run->terminate();
    ASSERT_TRUE(waitForLog(QStringLiteral("Closing on signal"), 1, 30000)) << allLogs().toStdString();
    EXPECT_FALSE(run->waitForFinished(2000));
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    run->terminate();
    EXPECT_TRUE(run->waitForFinished(10000));
    EXPECT_EQ(run->exitCode(), 128 + SIGTERM);
    std::printf("[ figure ] the second signal ended the process in %lld ms\n",
                static_cast<long long>(sinceSecond.elapsed()));
}

} // namespace
