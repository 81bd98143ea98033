// Calls whose Chromium page stops being heard: a presenter whose datagrams
// are dropped leaves the meeting within seconds, while a still screen and an
// idle data channel, which keep talking, stay. Also a presenter that stops
// and starts sharing many times in one call, and one that keeps its track
// when another takes over.
#include "logcapture.h"
#include "rtc/call.h"
#include "rtc/peer.h"
#include "rtc/qvrtcprivate.h"
#include "rtc/videosource.h"
#include "webrtcclientfixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <atomic>
#include <cstdio>
#include <memory>

using nuvel::WebRTCSession;

namespace {

// The page's link is cut while this lives: route rules ahead of the local
// table drop every packet but the messenger's (TCP port 8443), so neither
// UDP nor ICE over TCP gets through, and the page can still not hang up.
class LinkCut
{
public:
    LinkCut()
    {
        network_tools::ip(QStringLiteral("rule add pref 10 ipproto tcp dport 8443 lookup local"));
        network_tools::ip(QStringLiteral("rule add pref 11 ipproto tcp sport 8443 lookup local"));
        network_tools::ip(QStringLiteral("rule add pref 20 blackhole"));
        network_tools::ip(QStringLiteral("rule add pref 100 lookup local"));
        network_tools::ip(QStringLiteral("rule del pref 0"));
    }
    ~LinkCut()
    {
        network_tools::ip(QStringLiteral("rule add pref 0 lookup local"));
        for (const char* pref : {"100", "20", "11", "10"})
            network_tools::ip(QStringLiteral("rule del pref %1").arg(QLatin1String(pref)));
    }
};

// The pictures the source hands on, counted on its own thread. A context
// object of the test's would be gone while the source still sends, leaving a
// queued call for it behind.
std::shared_ptr<std::atomic<int>> countFrames(qvrtc::VideoSource* source)
{
    auto frames = std::make_shared<std::atomic<int>>(0);
    QObject::connect(
        source, &qvrtc::VideoSource::frameReceived, source, [frames] { ++*frames; }, Qt::DirectConnection);
    return frames;
}

class LivenessChromiumTest : public WebRTCClientFixture
{
protected:
    // A presenter whose screen track is shown.
    WebRTCSession* presentScreen(ChromiumPeer& page, const QString& uid)
    {
        WebRTCSession* session = joinAndCall(page, uid);
        if (!session || !present(page, session))
            return nullptr;
        page.command("add-screen");
        if (!waitFor([&] { return session->screenShown(); }, 60000))
            return nullptr;
        return session;
    }
};

} // namespace

TEST_F(LivenessChromiumTest, APresenterWhoseDatagramsStopLeavesWithinSeconds)
{
    LogCapture log;
    ChromiumPeer& page = open("cut-presenter");
    QPointer<WebRTCSession> session = presentScreen(page, "cut-presenter");
    ASSERT_TRUE(session) << page.output().toStdString();
    ASSERT_TRUE(session->call()->presenting());

    QElapsedTimer clock;
    {
        LinkCut cut;
        clock.start();
        ASSERT_TRUE(waitFor([&] { return !session && meeting->presenter() == nullptr; }, 15000))
            << "still there after " << clock.elapsed() << " ms";
    }
    const qint64 gone = clock.elapsed();
    std::printf("A cut presenter left after %lld ms\n", static_cast<long long>(gone));
    EXPECT_GE(gone, qvrtc::Call::kPresentingSilenceMs - 1000);
    EXPECT_TRUE(log.contains("heard nothing for"));
    EXPECT_EQ(sessionOf("cut-presenter"), nullptr);
}

// A still screen still sends RTCP, an idle channel its SCTP heartbeats: both
// are heard often enough to stay, the presenter past its 5 s and the
// attendee past its 60 s.
TEST_F(LivenessChromiumTest, AStillScreenAndAnIdleDataChannelStay)
{
    ChromiumPeer& presenterPage = open("still-presenter");
    QPointer<WebRTCSession> presenter = presentScreen(presenterPage, "still-presenter");
    ASSERT_TRUE(presenter) << presenterPage.output().toStdString();
    ChromiumPeer& attendeePage = open("idle-attendee");
    QPointer<WebRTCSession> attendee = joinAndCall(attendeePage, "idle-attendee");
    ASSERT_TRUE(attendee) << attendeePage.output().toStdString();

    QElapsedTimer clock;
    clock.start();
    waitFor([&] { return !presenter || !attendee; }, 2 * qvrtc::Call::kSilenceMs);
    EXPECT_GE(clock.elapsed(), 2 * qvrtc::Call::kSilenceMs - 1000);
    ASSERT_TRUE(presenter);
    ASSERT_TRUE(attendee);
    EXPECT_EQ(meeting->presenter(), presenter.data());
    EXPECT_EQ(presenter->status(), nuvel::Session::SessionConnected);
    EXPECT_EQ(attendee->status(), nuvel::Session::SessionConnected);
}

// Every share of a presenter that stops and starts again is decoded and
// shown, well past the number of video tracks decoded at once.
TEST_F(LivenessChromiumTest, SharingStoppedAndRestartedTwentyTimesShowsEachTime)
{
    static_assert(qvrtc::Peer::kMaxRemoteVideoTracks < 20);
    // One codec offered: each share is a new section, and Chromium has
    // payload types for twenty only when each lists few.
    ChromiumPeer& page = open("restart-page", {{"codec", "VP8"}, {"codecOnly", "1"}});
    WebRTCSession* session = joinAndCall(page, "restart-page");
    ASSERT_TRUE(session) << page.output().toStdString();
    ASSERT_TRUE(present(page, session));
    QSignalSpy added(session, &WebRTCSession::remoteTrackAdded);
    QSignalSpy removed(session, &WebRTCSession::remoteTrackRemoved);
    for (int share = 1; share <= 20; ++share) {
        SCOPED_TRACE(share);
        page.command("add-screen");
        ASSERT_TRUE(waitFor([&] { return added.count() == share; }, 60000)) << page.output().toStdString();
        auto* source = qobject_cast<qvrtc::VideoSource*>(session->getSource("screen"));
        ASSERT_TRUE(source);
        const auto frames = countFrames(source);
        EXPECT_TRUE(waitFor([&] { return *frames > 0; }, 30000));
        page.command("remove-track");
        ASSERT_TRUE(waitFor([&] { return removed.count() == share; }, 60000)) << page.output().toStdString();
    }
}

// An old presenter that keeps sending its screen when told to stop: the
// change completes without it, and only the new presenter's screen is shown.
TEST_F(LivenessChromiumTest, AnOldPresenterKeepingItsTrackDoesNotHoldTheChangeBack)
{
    ChromiumPeer& oldPage = open("old-presenter");
    WebRTCSession* old = presentScreen(oldPage, "old-presenter");
    ASSERT_TRUE(old) << oldPage.output().toStdString();
    ChromiumPeer& newPage = open("new-presenter");
    WebRTCSession* next = joinAndCall(newPage, "new-presenter");
    ASSERT_TRUE(next) << newPage.output().toStdString();

    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(present(newPage, next));
    ASSERT_TRUE(waitFor([&] { return qvrtc::QVRtc::instance()->presenterId() == next->call()->callId(); }, 15000));
    EXPECT_GE(clock.elapsed(), qvrtc::QVRtcPrivate::kPresenterChangeTimeoutMs - 500);
    EXPECT_TRUE(log.contains("completing the presenter change"));
    // The old page still sends: its track is there but not shown.
    EXPECT_NE(old->getSource("screen"), nullptr);
    EXPECT_FALSE(old->screenShown());

    newPage.command("add-screen");
    ASSERT_TRUE(waitFor([&] { return next->screenShown(); }, 60000)) << newPage.output().toStdString();
    auto* source = qobject_cast<qvrtc::VideoSource*>(next->getSource("screen"));
    ASSERT_TRUE(source);
    const auto frames = countFrames(source);
    EXPECT_TRUE(waitFor([&] { return *frames > 0; }, 30000));
    EXPECT_EQ(meeting->presenter(), next);
    EXPECT_FALSE(old->screenShown());
}
