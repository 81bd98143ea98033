// The camera starts on a thread of its own: a camera that takes its time
// holds up no call, and one that failed is not tried again until the device
// monitor reports a change. Cameras and changes come from a device provider
// this test registers with GStreamer, seen by the engine's real monitor.
#include "framecollector.h"
#include "generatedsource.h"
#include "interopanswerer.h"
#include "logcapture.h"
#include "peerwiring.h"
#include "rtc/actionworker.h"
#include "rtc/peer.h"
#include "rtc/webrtccore.h"
#include "testsupport.h"

#include <QSignalSpy>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace qvrtc;

namespace {

// Call set-up under the sanitizers on two busy cores takes a few seconds.
constexpr int kDeadlineMs = 60000;
const char kProviderName[] = "lumarotestcameras";

// A device provider whose cameras the test adds; each addition is a change
// the device monitor reports.
struct TestCameraProvider
{
    GstDeviceProvider parent;
};
struct TestCameraProviderClass
{
    GstDeviceProviderClass parent_class;
};
struct TestCamera
{
    GstDevice parent;
};
struct TestCameraClass
{
    GstDeviceClass parent_class;
};

G_DEFINE_TYPE(TestCameraProvider, test_camera_provider, GST_TYPE_DEVICE_PROVIDER)
G_DEFINE_TYPE(TestCamera, test_camera, GST_TYPE_DEVICE)

void test_camera_provider_class_init(TestCameraProviderClass* klass)
{
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = [](GstDeviceProvider*) -> GList* { return nullptr; };
    provider->start = [](GstDeviceProvider*) -> gboolean { return TRUE; };
    provider->stop = [](GstDeviceProvider*) {};
    gst_device_provider_class_set_static_metadata(provider, "Test cameras", "Video/Source", "Cameras a test adds",
                                                  "Lumaro");
}
void test_camera_provider_init(TestCameraProvider*) {}
void test_camera_class_init(TestCameraClass*) {}
void test_camera_init(TestCamera*) {}

GstDeviceProvider* testCameras()
{
    return gst_device_provider_factory_get_by_name(kProviderName);
}

void registerTestCameras()
{
    gst_init(nullptr, nullptr);
    static const bool registered
        = gst_device_provider_register(nullptr, kProviderName, GST_RANK_PRIMARY, test_camera_provider_get_type());
    ASSERT_TRUE(registered);
}

// A camera at `path`, listed as "v4l2src device=<path>".
void plugCamera(const QString& path)
{
    GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
    GstStructure* properties
        = gst_structure_new("test-camera", "device.path", G_TYPE_STRING, path.toUtf8().constData(), nullptr);
    auto* device = GST_DEVICE(g_object_new(test_camera_get_type(), "display-name", "Test camera", "device-class",
                                           "Video/Source", "caps", caps, "properties", properties, nullptr));
    gst_caps_unref(caps);
    gst_structure_free(properties);
    GstDeviceProvider* provider = testCameras();
    gst_device_provider_device_add(provider, device);
    gst_object_unref(provider);
}

// A camera factory that holds the camera thread until released. Its state
// outlives the test: the camera thread may still be leaving the factory.
class CameraGate
{
public:
    VideoSourceFactory factory() const
    {
        return [state = m_state](const VideoDevice&) -> std::shared_ptr<VideoTrackSource> {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->entered = true;
            state->condition.wait(lock, [&] { return state->released; });
            return std::make_shared<GeneratedSource>();
        };
    }
    bool held() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->entered && !m_state->released;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->condition.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool entered = false;
        bool released = false;
    };
    const std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Two Peers on the engine, each on its own webrtcbin, negotiating over
// loopback; the answerer's pictures of every incoming video go to `frames`.
struct LoopbackPeers
{
    LoopbackPeers()
        : offerer(std::make_unique<Peer>(PeerConfig(), IceServers()))
        , answerer(std::make_unique<Peer>(PeerConfig(), IceServers()))
    {
        InteropAnswerer::addLoopbackAddress(offerer->pipeline()->webrtcbin());
        InteropAnswerer::addLoopbackAddress(answerer->pipeline()->webrtcbin());
        QObject::connect(offerer.get(), &Peer::sdpCreated, &context,
                         [this](const QString& type, const QString& sdp) { answerer->setRemoteDescription(type, sdp); });
        QObject::connect(answerer.get(), &Peer::sdpCreated, &context, [this](const QString& type, const QString& sdp) {
            ++answers;
            offerer->setRemoteDescription(type, sdp);
        });
        exchangeIceCandidates(offerer.get(), answerer.get(), &context);
        QObject::connect(offerer.get(), &Peer::localTrackAdded, &context,
                         [this](const QString& id, const QString& uuid, const QString& streamId) {
                             TrackConfig track(TrackType::Camera, id);
                             track.setMediaStreamId(streamId);
                             answerer->setRemoteTrackUuid(id, uuid, streamId);
                             answerer->addRemoteVideoSink(track, &frames);
                             remote = track;
                         });
    }
    ~LoopbackPeers()
    {
        if (worker)
            ActionWorker::destroy(worker);
        if (!remote.isNull())
            answerer->removeRemoteVideoSink(remote, &frames);
        offerer.reset();
        answerer.reset();
    }

    // As the call does it: the track goes through the peer's action worker.
    void addTrack(const TrackConfig& track)
    {
        worker = ActionWorker::create(true);
        worker->setPeer(offerer.get());
        worker->addAction(TrackAction(TrackAction::ADD, track, "stream"));
        worker->notify();
    }

    bool stable() { return answers > 0 && offerer->isStable() && answerer->isStable(); }

    QObject context;
    FrameCollector frames;
    TrackConfig remote;
    std::unique_ptr<Peer> offerer;
    std::unique_ptr<Peer> answerer;
    ActionWorker* worker = nullptr;
    int answers = 0;
};

TrackConfig cameraTrack()
{
    TrackConfig track(TrackType::Camera, QStringLiteral("camera"));
    track.setUuid(QStringLiteral("camera-track"));
    return track;
}

class CameraStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerTestCameras();
        ASSERT_TRUE(startEngineWithGeneratedScreens());
        GstDeviceProvider* provider = testCameras();
        ASSERT_NE(provider, nullptr);
        const bool watched = gst_device_provider_is_started(provider);
        gst_object_unref(provider);
        ASSERT_TRUE(watched) << "the engine's device monitor does not watch the test cameras";
        // Earlier cases' failures are forgotten.
        plugNextCamera();
    }

    void TearDown() override
    {
        gate.release();
        core->cleanCameraCapturer();
        core->useSystemCameras();
        core->setScreenSourceFactory({});
    }

    // Adds an absent camera and waits until the engine has seen the change.
    QString plugNextCamera()
    {
        static int next = 0;
        const QString path = QStringLiteral("/dev/lumaro-absent-camera-%1").arg(++next);
        const int before = log.count("The video devices changed");
        plugCamera(path);
        EXPECT_TRUE(log.waitForCount("The video devices changed", before + 1, std::chrono::milliseconds(kDeadlineMs)));
        return path;
    }

    LogCapture log;
    CameraGate gate;
    WebRTCCore* core = WebRTCCore::instance();
};

} // namespace

// While call A's camera is held in its factory, call B is offered, answered
// and stable, a call queued to the GUI thread from the signalling thread
// runs, and A itself negotiates its camera track (a black picture gives the
// track its format); the camera's pictures follow once it comes.
TEST_F(CameraStart, AHeldCameraHoldsUpNoCallAndNoThread)
{
    core->setCameraSourceFactory(gate.factory());
    LoopbackPeers callA;
    LoopbackPeers callB;
    QStringList order;
    QSignalSpy aTrackAdded(callA.offerer.get(), &Peer::localTrackAdded);

    callA.addTrack(cameraTrack());
    ASSERT_TRUE(waitFor([&] { return gate.held(); }, kDeadlineMs));

    callB.offerer->createDataChannel();
    if (waitFor([&] { return callB.stable(); }, kDeadlineMs) && gate.held())
        order << "call B stable";
    bool queuedRan = false;
    QObject gui;
    core->signalingThread()->post([&] { QMetaObject::invokeMethod(&gui, [&] { queuedRan = true; }); });
    if (waitFor([&] { return queuedRan; }, kDeadlineMs) && gate.held())
        order << "queued call ran";
    if (waitFor([&] { return aTrackAdded.count() == 1 && callA.stable(); }, kDeadlineMs) && gate.held())
        order << "call A has its track";
    gate.release();
    order << "camera released";

    EXPECT_EQ(order.join(", ").toStdString(), "call B stable, queued call ran, call A has its track, camera released")
        << log.lines().join('\n').toStdString();
    // The camera's pictures (320x240), not the black one (640x480).
    EXPECT_TRUE(waitFor([&] { return callA.frames.size() == QSize(320, 240); }, kDeadlineMs))
        << log.lines().join('\n').toStdString();
}

// A camera that fails is tried once: the next call gets no camera track and
// the device is not touched, until the device monitor reports a change. A
// device that never prerolls fails once its budget is spent.
TEST_F(CameraStart, AFailedCameraIsTriedOnceUntilTheDevicesChange)
{
    struct Case
    {
        const char* name;
        bool systemCameras; // the engine's own camera factory, or one over the source below
        QString source;
    };
    const QString absent = plugNextCamera();
    const Case cases[] = {
        {"absent device path", true, QStringLiteral("v4l2src device=") + absent},
        {"never prerolls", false, QStringLiteral("appsrc name=never-prerolls")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugNextCamera();
        const QString source = c.source;
        if (c.systemCameras)
            core->useSystemCameras();
        else
            core->setCameraSourceFactory(
                [source](const VideoDevice&) { return WebRTCCore::instance()->camera().startFirst({source}); });
        const QString tried = QStringLiteral("The capture source does not start: \"%1\"").arg(source);
        const int failures = log.count("The camera did not start");

        std::shared_ptr<MediaTrack> track = core->createTrack(cameraTrack());
        ASSERT_TRUE(track && track->source) << "the source is made before the camera starts";
        ASSERT_TRUE(log.waitForCount("The camera did not start", failures + 1, std::chrono::milliseconds(kDeadlineMs)))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.count(tried), 1);
        // The call ends.
        track.reset();
        core->cleanCameraCapturer();

        // Known at once: nothing waits and nothing is tried.
        EXPECT_EQ(core->createTrack(cameraTrack()), nullptr);
        EXPECT_EQ(log.count(tried), 1);

        plugNextCamera();
        track = core->createTrack(cameraTrack());
        ASSERT_TRUE(track && track->source);
        EXPECT_TRUE(log.waitForCount(tried, 2, std::chrono::milliseconds(kDeadlineMs)))
            << log.lines().join('\n').toStdString();
        ASSERT_TRUE(log.waitForCount("The camera did not start", failures + 2, std::chrono::milliseconds(kDeadlineMs)));
        track.reset();
        core->cleanCameraCapturer();
    }
}

// With two cameras listed, one that failed is skipped the next time while
// the other starts each time.
TEST_F(CameraStart, ACameraThatFailedIsSkippedWhileAnotherStarts)
{
    const QString absent = QStringLiteral("v4l2src device=") + plugNextCamera();
    const QStringList sources {absent, QStringLiteral("videotestsrc is-live=true")};
    core->setCameraSourceFactory(
        [sources](const VideoDevice&) { return WebRTCCore::instance()->camera().startFirst(sources); });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::shared_ptr<MediaTrack> track = core->createTrack(cameraTrack());
        ASSERT_TRUE(track && track->source);
        FrameCollector sink;
        track->source->addSink(&sink);
        // The first is the black picture a sink gets until the camera runs.
        EXPECT_TRUE(sink.waitFor([&] { return sink.count() > 1; }, kDeadlineMs));
        track->source->removeSink(&sink);
        track.reset();
        core->cleanCameraCapturer();
    }
    EXPECT_EQ(log.count(QStringLiteral("The capture source does not start: \"%1\"").arg(absent)), 1);
    EXPECT_FALSE(log.contains("The camera did not start"));
}
