// Runs the real program with presenting web clients that vanish without a
// hang-up: a local one and one of the cloud meeting whose link is cut (every
// packet they send is dropped), and a cloud one whose process is killed.
// Each one's picture leaves the window and the meeting tells the others it
// left, well before a WebSocket keep-alive or the XMPP server would notice.
#include "cloudpeer.h"
#include "desktoppage.h"
#include "networktools.h"
#include "programfixture.h"
#include "programscreen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <QElapsedTimer>

namespace {

// From start to a created meeting under the sanitizers on a busy machine.
constexpr int kMeetingReadyMs = 180000;
// The silence rule's 5 s with the margin of a busy machine.
constexpr int kGoneMs = 15000;
const QColor kCanvas(0x28, 0xaa, 0x5a);
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
// What the program logs of a call that stopped being heard.
const QString kSilence = QStringLiteral("heard nothing for");

void onPeerSide(const QStringList& arguments)
{
    testing_tools::runTool(qEnvironmentVariable("LUMARO_PEER"), arguments);
}

// The peer side's packets are dropped while this lives (those it receives
// still arrive): its pages are cut off without a word.
class PeerSideCut
{
public:
    PeerSideCut() { onPeerSide({"ip", "rule", "add", "pref", "1", "blackhole"}); }
    ~PeerSideCut() { onPeerSide({"ip", "rule", "del", "pref", "1"}); }
};

bool heardLeaving(ChromiumPeer& page, const QString& uid)
{
    for (const QJsonObject& message : page.events("message"))
        if (message.value("subject") == "disconnect" && message.value("source") == uid)
            return true;
    return false;
}

class LivenessProgramTest : public ProgramTest
{
protected:
    // After `vanish` the picture leaves the window and the witness hears the
    // presenter leave, both within the deadline; the log has `cause`.
    void expectLeaves(ChromiumPeer& witness, const QString& uid, const std::function<void()>& vanish,
                      const QString& cause)
    {
        const QString shot = m_data->path() + QStringLiteral("/gone.png");
        qint64 pictureGone = -1;
        qint64 left = -1;
        vanish();
        QElapsedTimer clock;
        clock.start();
        waitFor(
            [&] {
                if (pictureGone < 0 && !pictureShown(shot))
                    pictureGone = clock.elapsed();
                if (left < 0 && heardLeaving(witness, uid))
                    left = clock.elapsed();
                return pictureGone >= 0 && left >= 0;
            },
            kGoneMs);
        std::printf("%s: the picture went after %lld ms, the session after %lld ms\n", qPrintable(uid),
                    static_cast<long long>(pictureGone), static_cast<long long>(left));
        EXPECT_GE(pictureGone, 0) << uid.toStdString() << allLogs().toStdString();
        EXPECT_GE(left, 0) << uid.toStdString() << witness.output().toStdString() << allLogs().toStdString();
        EXPECT_TRUE(allLogs().contains(cause)) << uid.toStdString();
    }

    // A tenth of the screen or more in the canvas colour: the home view's
    // text has edge pixels near it, scattered far apart.
    static bool pictureShown(const QString& shot)
    {
        const QImage image = grabScreen(shot);
        int near = 0;
        for (int y = 0; y < image.height(); y += 8)
            for (int x = 0; x < image.width(); x += 8)
                near += nearColour(image.pixelColor(x, y), kCanvas, 30) ? 1 : 0;
        return near * 10 >= (image.width() / 8) * (image.height() / 8);
    }

    // Presents with its screen shown; a step that does not come is a test failure.
    void presentScreen(ChromiumPeer& page, const QString& callId)
    {
        ASSERT_TRUE(presentDesktopPage(page, callId, m_dataFolder))
            << page.output().toStdString() << allLogs().toStdString();
        page.command("add-screen");
        ASSERT_TRUE(waitFor([&] { return pictureShown(m_data->path() + QStringLiteral("/shown.png")); }, 90000))
            << page.output().toStdString() << allLogs().toStdString();
    }
};

} // namespace

TEST_F(LivenessProgramTest, ACutPresenterLeavesTheScreenAndTheMeetingWithinSeconds)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url());
    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) << allLogs().toStdString();
    const QString meetingId = advertisedMeetingId();
    ASSERT_FALSE(meetingId.isEmpty()) << avahi_peer::report().toStdString() << allLogs().toStdString();

    // An attendee on the rig side, which the cut does not reach, hears who leaves.
    auto witness = joinDesktopPage(meetingId, QStringLiteral("witness"), 640, 360, Qt::white, nullptr, {}, {});
    ASSERT_FALSE(HasFailure());
    QString callId;
    auto presenter = joinDesktopPage(meetingId, QStringLiteral("cut-presenter"), kScreenWidth, kScreenHeight,
                                     kCanvas, &callId);
    ASSERT_FALSE(HasFailure());
    presentScreen(*presenter, callId);
    ASSERT_FALSE(HasFailure());

    {
        std::unique_ptr<PeerSideCut> cut;
        expectLeaves(*witness, QStringLiteral("cut-presenter"), [&] { cut = std::make_unique<PeerSideCut>(); },
                     kSilence);
    }

    presenter.reset();
    witness.reset();
    EXPECT_EQ(run->state(), QProcess::Running) << run->readAllStandardError().right(20000).toStdString();
    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
}

// The cloud meeting's clients, each an XMPP client of the Prosody rig with
// its page in Chromium: one on the peer side whose link is cut (its XMPP
// connection, on the rig side, stays up as a server would keep it), then one
// whose client process is killed (the server tells the receiver at once).
TEST_F(LivenessProgramTest, CloudPresentersCutOffOrKilledLeaveTheScreenAndTheMeetingWithinSeconds)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PROSODY_PORT")) << "runs inside the prosody rig";
    const QString domain = qEnvironmentVariable("PROSODY_DOMAIN");
    network_tools::ip(QStringLiteral("route replace default via ") + qEnvironmentVariable("LUMARO_PEER_ADDR"));
    network_tools::CheckServer check;
    check.start();
    CloudPeer cloud;
    ASSERT_TRUE(cloud.saw({{"event", "ready"}}, kMeetingReadyMs)) << cloud.printed().toStdString();
    writeConfiguration({{QStringLiteral("netcheck/url"), check.url()},
                        {QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")},
                        {QStringLiteral("rest/stunturnhost"), QStringLiteral("http://127.0.0.1:9")},
                        {QStringLiteral("rest/updatehost"), QStringLiteral("http://127.0.0.1:9")},
                        {QStringLiteral("xmpp/host"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("xmpp/port"), qEnvironmentVariable("PROSODY_PORT")},
                        {QStringLiteral("xmpp/domain"), domain},
                        {QStringLiteral("xmpp/node"), QStringLiteral("receiver")},
                        {QStringLiteral("xmpp/password"), QStringLiteral("receiver-pw")},
                        {QStringLiteral("xmpp/resource"), QStringLiteral("tv")},
                        {QStringLiteral("xmpp/cafile"), qEnvironmentVariable("PROSODY_CA")},
                        {QStringLiteral("xmpp/nsmarquel"), QStringLiteral("signaling.lumaro.test")},
                        {QStringLiteral("xmpp/nscommands"), QStringLiteral("commands.lumaro.test")}});
    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(cloud.saw({{"event", "request"}, {"kind", "create-meeting"}}, kMeetingReadyMs))
        << cloud.printed().toStdString() << allLogs().toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) << allLogs().toStdString();

    // A page of the cloud meeting: its client on the rig side, its browser
    // where `side` runs it. On this path the receiver offers the call.
    const auto cloudPage = [&](const QString& uid, QString* callId, const QStringList& side) {
        const QStringList client {QStringLiteral("/usr/bin/python3"),
                                  QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/xmpp_web_client.py"),
                                  QStringLiteral("--account"), QStringLiteral("watcher/") + uid,
                                  QStringLiteral("--receiver"), QStringLiteral("receiver@%1/tv").arg(domain),
                                  QStringLiteral("--ns"),
                                  QStringLiteral("https://signaling.lumaro.test/ns/marquel-signaling"),
                                  QStringLiteral("--")};
        const QList<QPair<QString, QString>> relayed {{QStringLiteral("outbox"), QStringLiteral("1")},
                                                      {QStringLiteral("answer"), QStringLiteral("1")}};
        return joinDesktopPage(QStringLiteral("m-1"), uid, kScreenWidth, kScreenHeight, kCanvas, callId, relayed,
                               client + side);
    };
    const QStringList peerSide {qEnvironmentVariable("LUMARO_PEER")};
    auto witness = cloudPage(QStringLiteral("cloud-witness"), nullptr, {});
    ASSERT_FALSE(HasFailure()) << allLogs().toStdString();

    QString callId;
    auto cut = cloudPage(QStringLiteral("cloud-cut"), &callId, peerSide);
    ASSERT_FALSE(HasFailure()) << allLogs().toStdString();
    presentScreen(*cut, callId);
    ASSERT_FALSE(HasFailure());
    {
        std::unique_ptr<PeerSideCut> cutOff;
        expectLeaves(*witness, QStringLiteral("cloud-cut"), [&] { cutOff = std::make_unique<PeerSideCut>(); },
                     kSilence);
    }
    cut.reset();

    auto killed = cloudPage(QStringLiteral("cloud-killed"), &callId, peerSide);
    ASSERT_FALSE(HasFailure()) << allLogs().toStdString();
    presentScreen(*killed, callId);
    ASSERT_FALSE(HasFailure());
    expectLeaves(*witness, QStringLiteral("cloud-killed"), [&] { killed->kill(); },
                 QStringLiteral("went offline: it leaves the meeting"));

    witness.reset();
    EXPECT_EQ(run->state(), QProcess::Running) << run->readAllStandardError().right(20000).toStdString();
    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
}
