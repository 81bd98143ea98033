// Active Display forwarding end to end: two headless Chromium clients call
// the receiver through the facade; one presents a canvas, the other views it
// as the receiver's "screenAD" track.
#include "activedisplaycall.h"
#include "localserverfixture.h"
#include "logcapture.h"
#include "rtc/webrtccore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace qvrtc;

namespace {

// Call set-up under the sanitizers on two busy cores takes a few seconds.
constexpr int kCallDeadlineMs = 60000;
// How long a forwarded picture may take to show the presenter's colour.
constexpr int kColourDeadlineMs = 20000;

class ActiveDisplay : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        LocalServerFixture::SetUp();
        rtc->init();
        rtc->setActiveDisplayForward(true);
        ASSERT_EQ(WebRTCCore::instance()->status(), WebRTCCore::Initialized);
        calls = std::make_unique<ActiveDisplayCalls>(messenger.get());
    }

    void TearDown() override
    {
        calls.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LocalServerFixture::TearDown();
    }

    QVRtc* rtc = QVRtc::instance();
    std::unique_ptr<ActiveDisplayCalls> calls;
};

} // namespace

// The presenter is named while the viewer's call still negotiates: the
// change waits for that call to settle. The viewer, added before the
// presenter shares anything, gets the shared canvas once it arrives, follows
// its colour, and loses the presenter when the presenter hangs up.
TEST_F(ActiveDisplay, ViewerFollowsThePresenterUntilItHangsUp)
{
    LogCapture log;
    QSignalSpy changed(rtc, &QVRtc::presenterChanged);
    auto& viewer = calls->open("viewer");
    ASSERT_TRUE(waitFor([&] { return calls->hasEvent(*viewer.page, "registered"); }, kCallDeadlineMs))
        << calls->report();
    viewer.holdNegotiation = true;
    viewer.call->callUp();
    ASSERT_TRUE(waitFor([&] { return calls->hasEvent(*viewer.page, "answer-sent"); }, kCallDeadlineMs))
        << calls->report();
    ASSERT_FALSE(viewer.call->isIdle());

    const QUuid presenterId = QUuid::createUuid();
    rtc->setPresenter(presenterId, nullptr);
    EXPECT_TRUE(rtc->isPresenterChangePending());
    EXPECT_EQ(changed.count(), 0);
    calls->release(viewer);
    ASSERT_TRUE(waitFor([&] { return changed.count() == 1; }, kCallDeadlineMs)) << calls->report();
    EXPECT_FALSE(rtc->isPresenterChangePending());
    EXPECT_TRUE(viewer.call->isIdle());

    // Nobody shares yet: the viewer waits without tracks.
    rtc->addViewer(viewer.callId);
    EXPECT_TRUE(log.contains("No presenter in meeting, or no screen track being shared by external presenter"));

    QUrlQuery presenterQuery;
    presenterQuery.addQueryItem("background", "rgb(200, 60, 40)");
    auto& presenter = calls->open("presenter", presenterQuery, false, presenterId);
    presenter.call->acceptCall();
    ASSERT_TRUE(waitFor([&] { return calls->hasEvent(*viewer.page, "track"); }, kCallDeadlineMs))
        << calls->report();
    EXPECT_TRUE(waitFor([&] { return viewerShows(*viewer.page, {200, 60, 40}); }, kColourDeadlineMs))
        << calls->report();
    presenter.page->command("colour rgb(40, 60, 200)");
    EXPECT_TRUE(waitFor([&] { return viewerShows(*viewer.page, {40, 60, 200}); }, kColourDeadlineMs))
        << calls->report();

    QSignalSpy viewerTrackRemoved(viewer.call.data(), &Call::localTrackRemoved);
    presenter.page->command("hang-up");
    ASSERT_TRUE(waitFor([&] { return changed.count() == 2; }, kCallDeadlineMs)) << calls->report();
    EXPECT_EQ(presenter.call->state(), Call::Disconnected);
    EXPECT_FALSE(rtc->isPresenterChangePending());
    // The viewers go with the presenter, and with them the forwarded track.
    EXPECT_TRUE(waitFor([&] { return viewerTrackRemoved.count() == 1; }, kCallDeadlineMs)) << calls->report();
    rtc->removeViewer(viewer.callId);
    EXPECT_TRUE(log.contains("is not in viewers list"));
}

// deinit with a connected call ends the call before the engine goes; the
// session's reference, dropped afterwards, deletes a call whose peer is closed.
TEST_F(ActiveDisplay, DeinitEndsALiveCallFirst)
{
    LogCapture log;
    auto& viewer = calls->open("viewer");
    ASSERT_TRUE(waitFor([&] { return calls->hasEvent(*viewer.page, "registered"); }, kCallDeadlineMs))
        << calls->report();
    viewer.call->callUp();
    ASSERT_TRUE(waitFor([&] { return viewer.call->state() == Call::Connected; }, kCallDeadlineMs))
        << calls->report();

    rtc->deinit();
    EXPECT_EQ(WebRTCCore::instance()->status(), WebRTCCore::Stopped);
    EXPECT_EQ(viewer.call->state(), Call::Disconnected);
    EXPECT_TRUE(log.contains("Hanging up the calls before the engine stops."));
    EXPECT_FALSE(log.contains("Calls still open when the engine stops: "));
    viewer.call.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
