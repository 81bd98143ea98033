/*
 * Drives the engine singleton through its life: refusals while stopped, init, peers and tracks,
 * then deinit. Results are judged by status numbers, log lines, thread names in /proc and the
 * count of stored sources. All tests share the one instance, so each relies on the fixture having
 * brought it back to stopped, without source factories, after the test before.
 */
#include "rtc/webrtccore.h"

#include "logcapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QSet>

#include <unistd.h>

using namespace qvrtc;

namespace {

// The thread names of this process as /proc shows them.
QSet<QString> threadNames()
{
    // A thread can end between the directory listing and the open, in which case its file no
    // longer opens and it is skipped. The kernel ends each name with a newline, hence the
    // trimming.
    QSet<QString> names;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(getpid());
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + '/' + task + "/comm");
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

class CountingSource : public VideoTrackSource
{
public:
    void restart(const CaptureCapability& capability) override { restartedWidth = capability.width; }
    int restartedWidth = 0;
};

class Engine : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Deinit is called only when it would be accepted, which also covers a test that left
        // early through a failed ASSERT. The factories are cleared because a test's lambda may
        // refer to its own local variables, which are gone by now.
        if (core->status() == WebRTCCore::Initialized)
            core->deinit();
        core->setScreenSourceFactory({});
        core->setWindowSourceFactory({});
    }
    WebRTCCore* core = WebRTCCore::instance();
};

// Every track gets the same uuid, so when two tracks have different sources, the difference comes
// from the type, screen or window id and not from the uuid.
TrackConfig track(TrackType type, int screenId = -1, int windowId = 0)
{
    TrackConfig config;
    config.setType(type);
    config.setScreenId(screenId);
    config.setWindowId(windowId);
    config.setUuid(QStringLiteral("track-uuid"));
    return config;
}

} // namespace

TEST_F(Engine, RefusalsNameTheStatus)
{
    LogCapture log;
    EXPECT_EQ(core->createTrack(track(TrackType::Camera)), nullptr);
    EXPECT_TRUE(log.contains("Impossible to create the track. WebRTCCore is not initialized. Current status 0"))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(core->createPeerConnection({}), nullptr);
    EXPECT_TRUE(log.contains("Impossible to create a peer. WebRTCCore is not initialized. Current status 0"));
    EXPECT_EQ(core->workerThread(), nullptr);
    core->deinit();
    EXPECT_TRUE(log.contains(
        "Impossible to deinit WebRTCCore singleton instance. WebRTCCore is not initialized. Current status 0"));

    // A good init passes through status 2 and ends at 3. The second call is refused because the
    // engine is no longer stopped, and it must leave the status at 3.
    core->init();
    ASSERT_EQ(core->status(), WebRTCCore::Initialized);
    core->init();
    EXPECT_TRUE(log.contains("Impossible to init webrtc resources, WebRTCCore is not stopped. Current status 3"));
    EXPECT_EQ(core->status(), WebRTCCore::Initialized);
    EXPECT_TRUE(log.contains("Old Status:  2 , New Status:  3"));
}

TEST_F(Engine, ThreadsCarryTheirNamesAndComeBackAfterDeinit)
{
    // Linux keeps only 15 characters of a thread name, so these are the cut forms; a longer
    // spelling would never match.
    const QSet<QString> engineThreads {"QVRTCWorkerThre", "QVRTCNetworkThr", "QVRTCSignalingT"};
    // The second round shows that init works again after a deinit and starts the threads anew.
    for (int round = 0; round < 2; ++round) {
        core->init();
        ASSERT_EQ(core->status(), WebRTCCore::Initialized);
        // Here all three names must be present, while the check after deinit fails if even one is
        // left.
        EXPECT_TRUE(threadNames().contains(engineThreads)) << round;
        std::shared_ptr<RtcPipeline> peer = core->createPeerConnection({});
        ASSERT_NE(peer, nullptr);
        EXPECT_NE(peer->webrtcbin(), nullptr);
        // The peer is released while the engine is still initialized, so its teardown does not run
        // against a stopped engine.
        peer.reset();
        core->deinit();
        EXPECT_EQ(core->status(), WebRTCCore::Stopped);
        // Qt detaches its threads: a joined one may linger in /proc for a moment.
        QElapsedTimer timer;
        timer.start();
        while (threadNames().intersects(engineThreads) && timer.elapsed() < 10000)
            QThread::msleep(10);
        EXPECT_FALSE(threadNames().intersects(engineThreads)) << round;
    }
}

// Two screens (or windows) are two sources; the same one is shared.
TEST_F(Engine, SourcesAreKeptPerScreenAndWindow)
{
    int made = 0;
    auto factory = [&made](const VideoDevice&) {
        ++made;
        return std::make_shared<CountingSource>();
    };
    core->setScreenSourceFactory(factory);
    core->setWindowSourceFactory(factory);
    core->init();
    LogCapture log;

    const auto first = core->createTrack(track(TrackType::Screen, 0));
    const auto again = core->createTrack(track(TrackType::Screen, 0));
    const auto second = core->createTrack(track(TrackType::Screen, 1));
    ASSERT_TRUE(first && again && second);
    EXPECT_EQ(first->source, again->source);
    EXPECT_NE(first->source, second->source);
    EXPECT_TRUE(log.contains("The Desktop VideoSource already exist."));

    const auto windowA = core->createTrack(track(TrackType::Window, -1, 11));
    const auto windowB = core->createTrack(track(TrackType::Window, -1, 12));
    ASSERT_TRUE(windowA && windowB);
    EXPECT_NE(windowA->source, windowB->source);
    // Five requests have succeeded so far, but screen 0 was asked for twice, so the factory ran
    // four times: screens 0 and 1, windows 11 and 12.
    EXPECT_EQ(made, 4);
    EXPECT_EQ(core->sourceCount(), 4);

    core->setCapability("WindowId", Capability());
    EXPECT_TRUE(log.contains("Restarting capturer."));

    // No camera factory: nothing is stored and the next request tries again.
    EXPECT_EQ(core->createTrack(track(TrackType::Camera)), nullptr);
    EXPECT_TRUE(log.contains("The Camera VideoSource for  \"Camera\" is NULL")) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains("VideoTrackSourceInterface is NULL"));

    core->setActiveDisplayForward(false);
    EXPECT_EQ(core->createTrack(track(TrackType::ScreenAD, 0)), nullptr);
    EXPECT_TRUE(log.contains("Receiving a request for screenAD track, but Active Display forward is disabled"));
    // The flag lives in the singleton and TearDown does not reset it, so it is switched back on
    // here for later tests. The checks above are EXPECTs, so this line is reached even if they
    // fail.
    core->setActiveDisplayForward(true);

    core->cleanDesktopCapturer();
    // Four sources less the two screens leaves the two windows.
    EXPECT_EQ(core->sourceCount(), 2);
    core->deinit();
    // The tracks made above are still held here, so a count of zero means the engine drops its own
    // entries without waiting for tracks to go.
    EXPECT_EQ(core->sourceCount(), 0);
}

TEST_F(Engine, AudioTrackCarriesItsUuid)
{
    core->init();
    const auto audio = core->createTrack(track(TrackType::Audio));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->id, "track-uuid");
    // An audio track has no video source, so a null source is the normal result here and not a
    // failure as it is for the camera.
    EXPECT_EQ(audio->source, nullptr);
}
