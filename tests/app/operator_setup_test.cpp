// The README's section for operators, followed as it is written: the
// configuration file is written with scripts/write-configuration from the
// deployment keys it lists (here the Prosody rig's server and a join address),
// on a first start with no user settings. The program logs in, creates the
// cloud meeting and shows the join address on the home view; it names itself
// after the machine, stores that name and advertises AirPlay under it.
#include "avahipeer.h"
#include "cloudpeer.h"
#include "programfixture.h"
#include "programscreen.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSettings>

namespace {

// From start to a created meeting on a busy machine.
constexpr int kMeetingReadyMs = 180000;
// A peer's login, a text drawn, a service advertised.
constexpr int kShownMs = 90000;

const QString kJoinAddress = QStringLiteral("https://join.lumaro.test");

QString rig(const char* name)
{
    return qEnvironmentVariable(name);
}

const QString kMarquelNamespace = QStringLiteral("https://signaling.lumaro.test/ns/marquel-signaling");
const QString kCommandsNamespace = QStringLiteral("https://commands.lumaro.test/ns/commands");

QString signalingIq(const QString& uid, const QString& action)
{
    return QStringLiteral("<marquel-signaling xmlns='%1' ts='1' from='%2' to='admin-receiver' source='%2'>%3"
                          "</marquel-signaling>")
        .arg(kMarquelNamespace, uid, action);
}

class OperatorSetUpTest : public ProgramTest
{
protected:
    // The text of a visible item of the program's window, through its test hook.
    QString shownText(const QString& objectName) const
    {
        QLocalSocket socket;
        socket.connectToServer(m_hook);
        if (!socket.waitForConnected(5000))
            return QString();
        socket.write("text " + objectName.toUtf8() + '\n');
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(10000))
                return QString();
        const QString line = QString::fromUtf8(socket.readLine()).chopped(1);
        return line == QLatin1String("none") ? QString() : line;
    }

    QString m_hook;
};

TEST_F(OperatorSetUpTest, TheReadmeConfigurationLogsInAndTheHomeViewShowsTheJoinAddressAndTheMachinesName)
{
    ASSERT_FALSE(rig("LUMARO_PEER").isEmpty()) << "runs inside the avahi rig";
    ASSERT_FALSE(rig("PROSODY_PORT").isEmpty()) << "runs inside the prosody rig";
    const QString host = QHostInfo::localHostName();
    ASSERT_FALSE(host.isEmpty());

    // Online: a default route and the network check answered.
    network_tools::ip(QStringLiteral("route replace default via ") + rig("LUMARO_PEER_ADDR"));
    network_tools::CheckServer check;
    check.start();
    // The meetings service and the watcher, which sees the receiver's presence.
    CloudPeer cloud;
    ASSERT_TRUE(cloud.saw({{"event", "ready"}}, kShownMs)) << cloud.printed().toStdString();

    // The deployment keys as the README lists them, written with its command.
    const QString values = m_data->filePath(QStringLiteral("receiver.conf"));
    {
        QFile file(values);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("# The cloud service's XMPP server and this receiver's account on it\n"
                                  "xmpp/host=127.0.0.1\n"
                                  "xmpp/domain=%1\n"
                                  "xmpp/port=%2\n"
                                  "xmpp/node=receiver\n"
                                  "xmpp/password=receiver-pw\n"
                                  "xmpp/cafile=%3\n"
                                  "xmpp/devicemanager=devices@%1\n"
                                  "xmpp/nsmedia=media.lumaro.test\n"
                                  "xmpp/nscommands=commands.lumaro.test\n"
                                  "xmpp/nsmarquel=signaling.lumaro.test\n"
                                  "rest/stunturnhost=http://127.0.0.1:9\n"
                                  "netcheck/url=%4\n"
                                  "joinmarquel/url=%5\n")
                       .arg(rig("PROSODY_DOMAIN"), rig("PROSODY_PORT"), rig("PROSODY_CA"), check.url(), kJoinAddress)
                       .toUtf8());
    }
    QDir().mkpath(m_dataFolder);
    QProcess write;
    write.setStandardInputFile(values);
    write.start(QStringLiteral(LUMARO_SOURCE_DIR "/scripts/write-configuration"),
                {s_root->filePath(QStringLiteral("certs/marquelbox_key-nopass.pem")),
                 m_dataFolder + QStringLiteral("/ReceiverSettings.qv")});
    ASSERT_TRUE(write.waitForFinished(30000));
    ASSERT_EQ(write.exitCode(), 0) << write.readAllStandardError().toStdString();

    m_hook = m_data->filePath(QStringLiteral("hook"));
    m_extraEnv.insert(QStringLiteral("LUMARO_TEST_HOOK"), m_hook);
    // No pixel is read: Qt Quick draws without OpenGL, whose JIT and the slow unwinder lock each other up.
    m_extraEnv.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    auto run = start(LUMARO_TEST_KEYS_PROGRAM);

    // It logs in, and the meetings service creates its meeting.
    const QString receiverJid =
        cloud.event({{"event", "presence"}, {"from", "receiver@" + rig("PROSODY_DOMAIN") + "/"}}, kMeetingReadyMs)
            .value("from")
            .toString();
    EXPECT_FALSE(receiverJid.isEmpty()) << cloud.printed().toStdString() << allLogs().toStdString();
    EXPECT_TRUE(cloud.saw({{"event", "request"}, {"kind", "create-meeting"}}, kMeetingReadyMs))
        << cloud.printed().toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) << allLogs().toStdString();

    // The home view: the cloud meeting's identifier, the join address, the machine's name top right.
    EXPECT_TRUE(waitFor([&] { return shownText(QStringLiteral("txtHomeMeetingId")) == QLatin1String("m-1"); }, kShownMs))
        << shownText(QStringLiteral("txtHomeMeetingId")).toStdString();
    const QString join = shownText(QStringLiteral("txtHomeJoinTitle"));
    EXPECT_TRUE(join.contains(QStringLiteral("<b>") + kJoinAddress + QStringLiteral("</b>"))) << join.toStdString();
    EXPECT_TRUE(join.startsWith(QStringLiteral("Open your app or go to"))) << join.toStdString();
    EXPECT_EQ(shownText(QStringLiteral("txtRoomName")), host);

    // The name is stored, and AirPlay is advertised under it on the rig side's second address.
    const QSettings stored(m_data->filePath(QStringLiteral("settings/QuorvelTechnologiesLtd/Marquel.ini")),
                           QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("hostname")).toString(), host);
    avahi_peer::Service airplay;
    EXPECT_TRUE(waitFor(
        [&] {
            for (const avahi_peer::Service& service : avahi_peer::browse(QStringLiteral("_airplay._tcp")))
                if (service.address == QLatin1String("10.213.0.5"))
                    airplay = service;
            return airplay.port > 0;
        },
        kShownMs))
        << allLogs().toStdString();
    EXPECT_EQ(airplay.name, host);

    // An account that is not the device-management service sends a command;
    // the same account holds its 4 uids with capability requests, then joins
    // with a fifth: each request gets its one answer.
    XmppScript stranger(QStringLiteral("xmpp_clients_peer.py"), {QStringLiteral("s=intruder/stranger")});
    ASSERT_TRUE(stranger.saw({{"event", "ready"}}, kShownMs)) << stranger.printed().toStdString();
    const auto send = [&](const QString& id, const QString& iq) {
        stranger.send({{"as", "s"}, {"id", id}, {"to", receiverJid}, {"type", "set"}, {"iq", iq}});
    };
    send(QStringLiteral("reboot"),
         QStringLiteral("<commands xmlns='%1' ts='1'><reboot immediate='true'/></commands>").arg(kCommandsNamespace));
    const QJsonObject refused = stranger.event({{"event", "answer"}, {"id", "reboot"}}, kShownMs);
    EXPECT_EQ(refused.value("type"), "error") << stranger.printed().toStdString();
    EXPECT_TRUE(refused.value("xml").toString().contains("forbidden")) << refused.value("xml").toString().toStdString();
    for (int i = 1; i <= 4; ++i)
        send(QStringLiteral("caps-%1").arg(i),
             signalingIq(QStringLiteral("uCaps%1").arg(i),
                         QStringLiteral("<get-capabilities client-jid='x' marquel-version='1' branding='Marquel' "
                                        "name='n' device-type='web' device-os='linux'/>")));
    send(QStringLiteral("join"),
         signalingIq(QStringLiteral("uFifth"), QStringLiteral("<connect-to-meeting name='n' device-type='web' "
                                                              "device-os='linux' meeting-id='m-1' pin='0000' width='10' "
                                                              "height='10'/>")));
    EXPECT_EQ(stranger.event({{"event", "answer"}, {"id", "join"}}, kShownMs).value("type"), "result")
        << stranger.printed().toStdString();
    const QJsonObject refusal = stranger.event({{"event", "received"}, {"xml", "<iq"}, {"type", "set"}}, kShownMs);
    EXPECT_TRUE(refusal.value("xml").toString().contains("connection-refused")) << stranger.printed().toStdString();
    EXPECT_TRUE(refusal.value("xml").toString().contains("reason=\"1\"")) << refusal.value("xml").toString().toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("Join of uFifth sent by"), 1, kShownMs)) << allLogs().toStdString();

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
}

} // namespace
