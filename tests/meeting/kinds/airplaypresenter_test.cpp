// An AirPlay sender as the presenter of the real-time layer: a headless
// Chromium viewer receives the mirrored picture as the receiver's screen
// track, and stopping the presenter detaches the session's capturer.
#include "activedisplaycall.h"
#include "airplaypeer.h"
#include "localserverfixture.h"

#include "casting/airplay/airplay.h"
#include "casting/airplay/apvideosource.h"
#include "libs/airplay/RzPelorusServer.h"
#include "meeting/kinds/airplaysession.h"
#include "rtc/webrtccore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Runs a mirrored picture through the whole chain: a test sender streams to the AirPlay receiver,
// the session offers the picture as its screen source, and the real-time layer forwards it to a
// browser viewer. The fixture sets up the real-time layer, the calls and the receiver in that
// order. The test then waits for each stage before it starts the next, and finally takes the
// presenter away again.
constexpr int kCallDeadlineMs = 60000;
constexpr int kColourDeadlineMs = 30000;

class AirplayPresenter : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        LocalServerFixture::SetUp();
        rtc->init();
        rtc->setActiveDisplayForward(true);
        ASSERT_EQ(qvrtc::WebRTCCore::instance()->status(), qvrtc::WebRTCCore::Initialized);
        calls = std::make_unique<ActiveDisplayCalls>(messenger.get());
        state = std::make_unique<QTemporaryDir>();
        // The state folder and the test keys are put in place before the receiver is created, so
        // that it runs with them.
        qputenv("PELORUS_STATE_DIR", (state->path() + "/state").toUtf8());
        airplaytest::SetKeyExchange(std::make_unique<airplaytest::TestKeyExchange>(airplaytest::TestKeys()));
        facade = std::make_unique<airplay::Airplay>();
    }

    // The calls hold a plain pointer to the messenger, so they go before the base class tears
    // down. Pending deleteLater() deletions are carried out here, while the fixture still stands.
    void TearDown() override
    {
        calls.reset();
        facade.reset();
        airplaytest::SetKeyExchange(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LocalServerFixture::TearDown();
    }

    qvrtc::QVRtc* rtc = qvrtc::QVRtc::instance();
    std::unique_ptr<ActiveDisplayCalls> calls;
    std::unique_ptr<QTemporaryDir> state;
    std::unique_ptr<airplay::Airplay> facade;
};

} // namespace

TEST_F(AirplayPresenter, ViewerReceivesTheMirroredPictureUntilThePresenterStops)
{
    // 0xC83C28 is red 200, green 60, blue 40, the colour the viewer is checked for at the end.
    const auto media = castingtest::MakeSenderMedia(QStringLiteral("color=c=0xC83C28:size=640x360:rate=30"));
    ASSERT_TRUE(media);
    facade->start(QStringLiteral("Lumaro Room"), QStringLiteral("127.0.0.1"), false);
    ASSERT_TRUE(waitFor([&] { return facade->state() == airplay::Started; }, 30000));
    // The spy exists before the sender does, so the connection cannot be missed.
    QSignalSpy connected(facade.get(), &airplay::Airplay::clientConnected);
    castingtest::Sender sender(media->path(),
                               orvanti::pelorus::sdk::RzPelorusServer::Existing()->mainPort.load(),
                               QStringLiteral("Phone"), QStringLiteral("aa:bb:cc:dd:ee:31"), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(sender.says(QStringLiteral("streaming=1"))) << sender.output.toStdString();
    ASSERT_TRUE(waitFor([&] { return connected.count() == 1; }, 30000));
    // The uid and name repeat those given to the sender above.
    nuvel::AirplaySession session(
        QJsonObject {{"uid", "aa:bb:cc:dd:ee:31"}, {"name", "Phone"}, {"deviceType", "airplay"}}, facade.get());
    auto* source = qobject_cast<airplay::APVideoSource*>(session.getSource(QStringLiteral("screen")));
    ASSERT_TRUE(source);

    auto& viewer = calls->open("viewer");
    ASSERT_TRUE(waitFor([&] { return calls->hasEvent(*viewer.page, "registered"); }, kCallDeadlineMs))
        << calls->report();
    viewer.call->callUp();
    ASSERT_TRUE(waitFor([&] { return viewer.call->isIdle() && calls->hasEvent(*viewer.page, "answer-sent"); },
                        kCallDeadlineMs))
        << calls->report();

    // Watching starts before makingPresenter(), so a change signalled during that call is counted
    // too.
    QSignalSpy changed(rtc, &qvrtc::QVRtc::presenterChanged);
    session.makingPresenter();
    // The capturer must be attached as soon as makingPresenter() returns, without waiting.
    ASSERT_NE(source->capturer(), nullptr);
    ASSERT_TRUE(waitFor([&] { return changed.count() == 1; }, kCallDeadlineMs)) << calls->report();
    // The viewer is added only after the presenter change has been reported.
    rtc->addViewer(viewer.callId);
    ASSERT_TRUE(waitFor([&] { return calls->hasEvent(*viewer.page, "track"); }, kCallDeadlineMs))
        << calls->report();
    EXPECT_TRUE(waitFor([&] { return viewerShows(*viewer.page, {200, 60, 40}); }, kColourDeadlineMs))
        << calls->report();

    session.stopPresenter();
    // Detaching is immediate as well.
    EXPECT_EQ(source->capturer(), nullptr);
    // The real-time layer is a shared instance that outlives the fixture, so the viewer and
    // presenter are removed from it explicitly.
    rtc->removeViewer(viewer.callId);
    rtc->clearPresenter();
}
