// The facade's bookkeeping on the running engine with real calls that have no
// remote party: viewers, the presenter state machine, calls leaving the list,
// capture users, camera switching. Calls with a remote party are in
// activedisplay_test.cpp.
#include "rtc/activedisplayvideocaptureimpl.h"
#include "rtc/call.h"
#include "rtc/cameramanager.h"
#include "rtc/capturertracksource.h"
#include "rtc/peer.h"
#include "rtc/qvrtc.h"
#include "rtc/qvrtcprivate.h"
#include "rtc/videocapturer.h"
#include "rtc/webrtccore.h"

#include "framecollector.h"
#include "generatedsource.h"
#include "logcapture.h"
#include "nv12frame.h"
#include "testcamera.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gst/gst.h>

using namespace qvrtc;

namespace {

class Facade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WebRTCCore::instance()->setCameraSourceFactory(testCameraFactory());
        ASSERT_TRUE(startEngineWithGeneratedScreens());
        facade.init();
    }

    void TearDown() override
    {
        for (const QSharedPointer<Call>& call : facade.calls)
            call->hangUp();
        ASSERT_TRUE(waitFor([&] { return facade.calls.isEmpty(); }));
        // Calls are deleted later; none may outlive the engine's threads.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WebRTCCore::instance()->deinit();
        WebRTCCore::instance()->setScreenSourceFactory({});
        WebRTCCore::instance()->setCameraSourceFactory({});
    }

    // Tracks in one batch (without a remote party the first offer never
    // settles), once the peer has taken them.
    void addTracksAndWait(Call* call, const QList<TrackConfig>& tracks)
    {
        QSignalSpy added(call, &Call::localTrackAdded);
        call->addTracks(tracks);
        ASSERT_TRUE(waitFor([&] { return added.count() == tracks.size(); }));
    }

    static TrackConfig screenTrack() { return TrackConfig(TrackType::Screen, QStringLiteral("screen")); }

    QVRtcPrivate facade;
};

} // namespace

// Viewer requests for calls the facade does not know, or twice for one call,
// change nothing; a viewer without a presenter stays listed without tracks.
TEST_F(Facade, ViewerRequestsAreCheckedAgainstTheCalls)
{
    LogCapture log;
    const QUuid stranger = QUuid::createUuid();
    facade.addViewer(stranger);
    EXPECT_TRUE(log.contains("Can't add viewer: no call was found with id "));
    facade.removeViewer(stranger);
    EXPECT_TRUE(log.contains("Can't remove viewer: no call was found with id "));
    EXPECT_TRUE(facade.viewers.isEmpty());

    const QSharedPointer<Call> call = facade.createCall(QUuid());
    ASSERT_FALSE(call->callId().isNull());
    facade.removeViewer(call->callId());
    EXPECT_TRUE(log.contains("is not in viewers list"));

    facade.addViewer(call->callId());
    facade.addViewer(call->callId());
    EXPECT_EQ(facade.viewers, QList<QUuid> {call->callId()});
    EXPECT_EQ(log.count("is already viewing presenter"), 1);
    EXPECT_EQ(log.count("No presenter in meeting, or no screen track being shared by external presenter"), 1);
    EXPECT_EQ(log.count("Appending new track to tracks list."), 0);

    // A viewer whose call ended stays listed, and can no longer be removed.
    call->hangUp();
    ASSERT_TRUE(facade.calls.isEmpty());
    facade.removeViewer(call->callId());
    EXPECT_EQ(facade.viewers, QList<QUuid> {call->callId()});

    facade.closeCall({});
    EXPECT_TRUE(log.contains("The call is NULL"));
    facade.closeCall(QSharedPointer<Call>::create(QUuid::createUuid(), IceServers()));
    EXPECT_TRUE(log.contains("The call are not managed by us"));
}

// With every call idle a change applies at once; naming the current
// presenter again only repeats the signal; a new presenter drops every viewer.
TEST_F(Facade, PresenterChangesApplyAtOnceWhileEveryCallIsIdle)
{
    LogCapture log;
    QSignalSpy changed(&facade, &QVRtcPrivate::presenterChanged);
    const QSharedPointer<Call> first = facade.createCall(QUuid::createUuid());
    const QSharedPointer<Call> second = facade.createCall(QUuid::createUuid());
    ASSERT_TRUE(facade.allCallsIdle());

    facade.setPresenter(first->callId(), nullptr);
    EXPECT_EQ(facade.presenter, first->callId());
    EXPECT_FALSE(facade.presenterChangePending);
    EXPECT_TRUE(facade.nextPresenter.isNull());
    EXPECT_EQ(changed.count(), 1);

    facade.addViewer(second->callId());
    facade.setPresenter(first->callId(), nullptr);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(facade.viewers, QList<QUuid> {second->callId()});

    facade.setPresenter(second->callId(), nullptr);
    EXPECT_EQ(facade.presenter, second->callId());
    EXPECT_TRUE(facade.viewers.isEmpty());
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(log.count("Presenter changed."), 2);

    facade.applyPresenterChange();
    EXPECT_TRUE(log.contains("No presenter change is pending"));
    EXPECT_EQ(changed.count(), 3);
}

// A call that negotiates holds a change back; clearing the presenter does
// not wait, and clears rather than applying the change that waited.
TEST_F(Facade, ChangeWaitsWhileACallNegotiatesAndClearingDoesNot)
{
    QVRtc* rtc = QVRtc::instance();
    QSignalSpy relayed(rtc, &QVRtc::presenterChanged);
    const QSharedPointer<Call> presenting = rtc->createCall(QUuid::createUuid());
    rtc->setPresenter(presenting->callId(), nullptr);
    ASSERT_EQ(relayed.count(), 1);

    const QSharedPointer<Call> busy = rtc->createCall(QUuid::createUuid());
    addTracksAndWait(busy.data(), {screenTrack()});
    ASSERT_TRUE(waitFor([&] { return !busy->isIdle(); }));
    rtc->setPresenter(busy->callId(), nullptr);
    EXPECT_TRUE(rtc->isPresenterChangePending());
    EXPECT_EQ(relayed.count(), 1);
    // Naming the current presenter again replaces the waiting change.
    rtc->setPresenter(presenting->callId(), nullptr);
    EXPECT_TRUE(rtc->isPresenterChangePending());
    EXPECT_EQ(relayed.count(), 1);

    rtc->clearPresenter();
    EXPECT_FALSE(rtc->isPresenterChangePending());
    EXPECT_EQ(relayed.count(), 2);
    // Nobody presents now: the next request for the same call is a change.
    rtc->closeCall(busy);
    ASSERT_TRUE(waitFor([&] { return busy->state() == Call::Disconnected; }));
    rtc->setPresenter(presenting->callId(), nullptr);
    EXPECT_EQ(relayed.count(), 3);
    rtc->clearPresenter();
    EXPECT_EQ(relayed.count(), 4);
    rtc->closeCall(presenting);
    EXPECT_TRUE(waitFor([&] { return presenting->state() == Call::Disconnected; }));
}

// A call that keeps its track holds a change back for a bounded time only.
TEST_F(Facade, AWaitingChangeIsCompletedAfterItsTimeOut)
{
    QVRtc* rtc = QVRtc::instance();
    QSignalSpy relayed(rtc, &QVRtc::presenterChanged);
    const QSharedPointer<Call> busy = rtc->createCall(QUuid::createUuid());
    addTracksAndWait(busy.data(), {screenTrack()});
    ASSERT_TRUE(waitFor([&] { return !busy->isIdle(); }));
    const QSharedPointer<Call> next = rtc->createCall(QUuid::createUuid());
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    rtc->setPresenter(next->callId(), nullptr);
    ASSERT_TRUE(rtc->isPresenterChangePending());
    ASSERT_TRUE(waitFor([&] { return !rtc->isPresenterChangePending(); }, 3 * QVRtcPrivate::kPresenterChangeTimeoutMs));
    EXPECT_GE(clock.elapsed(), QVRtcPrivate::kPresenterChangeTimeoutMs - 50);
    EXPECT_EQ(rtc->presenterId(), next->callId());
    EXPECT_EQ(relayed.count(), 1);
    EXPECT_FALSE(busy->isIdle());
    EXPECT_TRUE(log.contains("completing the presenter change"));
    rtc->clearPresenter();
    rtc->closeCall(busy);
    rtc->closeCall(next);
    EXPECT_TRUE(waitFor([&] { return busy->state() == Call::Disconnected && next->state() == Call::Disconnected; }));
}

// A negotiating call that holds a change back and then ends lets it through.
TEST_F(Facade, AWaitingChangeAppliesWhenTheCallHoldingItBackEnds)
{
    QVRtc* rtc = QVRtc::instance();
    QSignalSpy relayed(rtc, &QVRtc::presenterChanged);
    const QSharedPointer<Call> next = rtc->createCall(QUuid::createUuid());
    const QSharedPointer<Call> busy = rtc->createCall(QUuid::createUuid());
    addTracksAndWait(busy.data(), {screenTrack()});
    ASSERT_TRUE(waitFor([&] { return !busy->isIdle(); }));
    rtc->setPresenter(next->callId(), nullptr);
    ASSERT_TRUE(rtc->isPresenterChangePending());

    rtc->closeCall(busy);
    ASSERT_TRUE(waitFor([&] { return busy->state() == Call::Disconnected; }));
    EXPECT_FALSE(rtc->isPresenterChangePending());
    EXPECT_EQ(relayed.count(), 1);
    rtc->clearPresenter();
    rtc->closeCall(next);
    EXPECT_TRUE(waitFor([&] { return next->state() == Call::Disconnected; }));
}

// A call that fails is closed by the facade and leaves the list; when it
// presented, the presenter is cleared, or a pending change applied. Every
// watcher of the call sees it fail before it ends.
TEST_F(Facade, EndedCallsLeaveTheListAndTakeThePresenterAlong)
{
    const struct {
        Peer::State ending;
        bool changePending;
    } cases[] = {{Peer::Failed, false}, {Peer::Closed, false}, {Peer::Failed, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "peer state " << c.ending << ", pending " << c.changePending);
        QSignalSpy changed(&facade, &QVRtcPrivate::presenterChanged);
        const QSharedPointer<Call> presenting = facade.createCall(QUuid::createUuid());
        facade.setPresenter(presenting->callId(), nullptr);
        ASSERT_EQ(facade.presenter, presenting->callId());
        presenting->peerForTesting()->setState(Peer::Connected);
        const QUuid next = QUuid::createUuid();
        if (c.changePending) {
            facade.presenterChangePending = true;
            facade.nextPresenter = next;
        }
        QList<Call::State> seen;
        QObject watcher;
        QObject::connect(presenting.data(), &Call::stateChanged, &watcher,
                         [&] { seen.append(presenting->state()); });
        presenting->peerForTesting()->setState(c.ending);

        EXPECT_TRUE(waitFor([&] { return facade.calls.isEmpty(); }));
        EXPECT_EQ(seen.first(), c.ending == Peer::Failed ? Call::Failed : Call::Disconnected);
        EXPECT_FALSE(facade.presenterChangePending);
        EXPECT_EQ(facade.presenter, c.changePending ? next : QUuid());
        EXPECT_EQ(changed.count(), 2);
        EXPECT_EQ(presenting->state(), Call::Disconnected);
        facade.setPresenter(QUuid(), nullptr);
    }
}

// A casting session presents through its frame bridge: the screen module is
// made and fed by it, a viewer gets the forwarded screen, and the next
// presenter unhooks the bridge.
TEST_F(Facade, CastingPresenterFeedsTheScreenModule)
{
    LogCapture log;
    VideoCapturer bridge;
    const QUuid castingSession = QUuid::createUuid();
    ASSERT_EQ(QVRtcPrivate::activeDisplayModule("ADScreenId"), nullptr);
    facade.setPresenter(castingSession, &bridge);
    EXPECT_TRUE(log.contains("Creating AD capturer."));
    const auto module = QVRtcPrivate::activeDisplayModule("ADScreenId");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->videoCapturer(), &bridge);
    EXPECT_TRUE(module->hasSource());

    const auto source = std::dynamic_pointer_cast<CapturerTrackSource>(
        WebRTCCore::instance()->activeDisplaySource("ADScreenId"));
    FrameCollector sink;
    source->addSink(&sink);
    bridge.onDecodedFrame(nv12Frame(64, 36, 1), 0);
    EXPECT_TRUE(sink.waitFor([&] { return sink.size() == QSize(64, 36); }, 5000));

    const QSharedPointer<Call> viewer = facade.createCall(QUuid::createUuid());
    QSignalSpy added(viewer.data(), &Call::localTrackAdded);
    facade.addViewer(viewer->callId());
    ASSERT_TRUE(waitFor([&] { return added.count() == 1; }));
    EXPECT_EQ(added.first().first().toString(), "screenAD");
    // Without a remote party the viewer's call never settles its offer.
    facade.closeCall(viewer);
    ASSERT_TRUE(waitFor([&] { return facade.calls.isEmpty(); }, 30000));
    facade.setPresenter(QUuid(), nullptr);
    EXPECT_EQ(module->videoCapturer(), nullptr);
    EXPECT_FALSE(module->hasSource());
    source->removeSink(&sink);
}

// A casting session that goes while the next presenter waits takes its frame
// bridge out of the screen module; the change then applies without it.
TEST_F(Facade, ABridgeGoneWhileAChangeWaitsLeavesTheScreenModule)
{
    auto bridge = std::make_unique<VideoCapturer>();
    facade.setPresenter(QUuid::createUuid(), bridge.get());
    const auto module = QVRtcPrivate::activeDisplayModule("ADScreenId");
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->videoCapturer(), bridge.get());

    const QSharedPointer<Call> busy = facade.createCall(QUuid::createUuid());
    addTracksAndWait(busy.data(), {screenTrack()});
    ASSERT_TRUE(waitFor([&] { return !busy->isIdle(); }));
    const QSharedPointer<Call> next = facade.createCall(QUuid::createUuid());
    facade.setPresenter(next->callId(), nullptr);
    ASSERT_TRUE(facade.presenterChangePending);
    bridge.reset();
    EXPECT_EQ(module->videoCapturer(), nullptr);

    facade.closeCall(busy);
    ASSERT_TRUE(waitFor([&] { return busy->state() == Call::Disconnected; }));
    EXPECT_FALSE(facade.presenterChangePending);
    EXPECT_EQ(facade.presenter, next->callId());
    EXPECT_EQ(module->videoCapturer(), nullptr);
    facade.setPresenter(QUuid(), nullptr);
}

// Forwarding switched off: no screen module is made for a casting presenter.
TEST_F(Facade, NoScreenModuleWithoutForwarding)
{
    LogCapture log;
    facade.setActiveDisplayForward(false);
    VideoCapturer bridge;
    facade.setPresenter(QUuid::createUuid(), &bridge);
    EXPECT_EQ(QVRtcPrivate::activeDisplayModule("ADScreenId"), nullptr);
    EXPECT_FALSE(log.contains("Creating AD capturer."));
    EXPECT_FALSE(facade.presenterChangePending);
    facade.setActiveDisplayForward(true);
}

// The engine drops the screen source when its last call ends, and the camera
// source only once neither a call nor the receiver's own camera uses it.
TEST_F(Facade, CaptureSourcesGoWithTheirLastUser)
{
    WebRTCCore* engine = WebRTCCore::instance();
    const QSharedPointer<Call> call = facade.createCall(QUuid::createUuid());
    const int before = engine->sourceCount();
    addTracksAndWait(call.data(), {screenTrack(), TrackConfig(TrackType::Camera, QStringLiteral("camera"))});
    EXPECT_EQ(engine->sourceCount(), before + 2);
    EXPECT_EQ(facade.screenUsers, QList<QUuid> {call->callId()});

    CameraManager* camera = CameraManager::instance();
    camera->start();
    EXPECT_TRUE(facade.cameraUsers.contains(camera->uuid()));
    const int withLocalCamera = engine->sourceCount();

    call->hangUp();
    ASSERT_TRUE(waitFor([&] { return facade.calls.isEmpty(); }, 30000));
    EXPECT_TRUE(facade.screenUsers.isEmpty());
    EXPECT_EQ(facade.cameraUsers, QList<QUuid> {camera->uuid()});
    // The screen source went, the camera track's source stayed.
    EXPECT_EQ(engine->sourceCount(), withLocalCamera - 1);

    camera->stop();
    EXPECT_TRUE(facade.cameraUsers.isEmpty());
    EXPECT_EQ(engine->sourceCount(), withLocalCamera - 2);
}

// Switching the camera to the current one touches no call; another device
// takes the camera off every call and puts it back.
TEST_F(Facade, CameraSwitchGoesThroughEveryCall)
{
    LogCapture log;
    QVRtc* rtc = QVRtc::instance();
    const QSharedPointer<Call> first = facade.createCall(QUuid::createUuid());
    const QSharedPointer<Call> second = facade.createCall(QUuid::createUuid());
    EXPECT_EQ(rtc->cameraDevices().size(), CameraManager::instance()->devices().size());

    EXPECT_FALSE(facade.setCameraDevice(rtc->currentCameraDevice()));
    EXPECT_TRUE(log.contains("Old device is the same as new device."));
    EXPECT_EQ(log.count("Removing camera device for the call"), 0);

    EXPECT_TRUE(facade.setCameraDevice(VideoDevice("Another camera", "another-camera-id", {})));
    EXPECT_EQ(log.count("Removing camera device for the call"), 2);
    EXPECT_EQ(log.count("Changing camera device for the call"), 2);
}

// The meeting's ICE servers reach the calls made while they are enabled.
TEST_F(Facade, IceServersReachNewCallsWhileEnabled)
{
    QVRtc* rtc = QVRtc::instance();
    IceServers servers;
    servers.addStunServer({"stun:127.0.0.1:3478"});
    rtc->setIceServers(servers);
    auto stunServer = [](const QSharedPointer<Call>& call) {
        gchar* value = nullptr;
        g_object_get(call->peerForTesting()->pipeline()->webrtcbin(), "stun-server", &value, nullptr);
        const QString text = QString::fromUtf8(value);
        g_free(value);
        return text;
    };
    const QSharedPointer<Call> enabled = rtc->createCall(QUuid::createUuid());
    rtc->setIceServersEnabled(false);
    const QSharedPointer<Call> disabled = rtc->createCall(QUuid::createUuid());
    rtc->setIceServersEnabled(true);
    EXPECT_EQ(stunServer(enabled), "stun://127.0.0.1:3478");
    EXPECT_EQ(stunServer(disabled), "");
    for (const QSharedPointer<Call>& call : {enabled, disabled}) {
        rtc->closeCall(call);
        EXPECT_TRUE(waitFor([&] { return call->state() == Call::Disconnected; }));
    }
}
