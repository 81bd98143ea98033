// Runs the real program with a presenting web client whose link is cut: every
// packet it sends is dropped, so it can neither hang up nor be heard. Its
// picture leaves the window and the meeting tells the others it left, well
// before the WebSocket keep-alive would give up.
#include "desktoppage.h"
#include "networktools.h"
#include "programfixture.h"
#include "programscreen.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <QElapsedTimer>

namespace {

// From start to a created meeting under the sanitizers on a busy machine.
constexpr int kMeetingReadyMs = 180000;
// The silence rule's 5 s with the margin of a busy machine.
constexpr int kGoneMs = 15000;
const QColor kCanvas(0x28, 0xaa, 0x5a);
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;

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
    ASSERT_TRUE(presentDesktopPage(*presenter, callId, m_dataFolder))
        << presenter->output().toStdString() << allLogs().toStdString();
    presenter->command("add-screen");
    const QString shot = m_data->path() + QStringLiteral("/liveness.png");
    const auto pictureShown = [&] { return areaOf(grabScreen(shot), kCanvas).width() > 400; };
    ASSERT_TRUE(waitFor(pictureShown, 90000)) << presenter->output().toStdString() << allLogs().toStdString();

    QElapsedTimer clock;
    qint64 pictureGone = -1;
    qint64 left = -1;
    {
        PeerSideCut cut;
        clock.start();
        waitFor(
            [&] {
                if (pictureGone < 0 && !pictureShown())
                    pictureGone = clock.elapsed();
                if (left < 0 && heardLeaving(*witness, QStringLiteral("cut-presenter")))
                    left = clock.elapsed();
                return pictureGone >= 0 && left >= 0;
            },
            kGoneMs);
    }
    std::printf("A cut presenter's picture went after %lld ms, its session after %lld ms\n",
                static_cast<long long>(pictureGone), static_cast<long long>(left));
    EXPECT_GE(pictureGone, 0) << allLogs().toStdString();
    EXPECT_GE(left, 0) << witness->output().toStdString() << allLogs().toStdString();
    EXPECT_TRUE(allLogs().contains(QStringLiteral("heard nothing for")));

    presenter.reset();
    witness.reset();
    run->terminate();
    EXPECT_TRUE(run->waitForFinished(60000)) << allLogs().toStdString();
}
