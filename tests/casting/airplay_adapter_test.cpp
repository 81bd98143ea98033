// The AirPlay adapter's parts without a running server: video source and rate
// counter, the pacing rules, one connection object driven the way the library
// drives it (with an injected clock), the callback interface's relays, and the
// service object's client table.
#include "casting/airplay/airplayprivate.h"
#include "casting/airplay/apvideosource.h"
#include "casting/airplay/client.h"
#include "casting/airplay/custompelorusconnectioninterface.h"
#include "casting/airplay/custompelorusinterface.h"
#include "casting/airplay/playbackpacing.h"
#include "casting/airplay/ratecounter.h"

#include "logcapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

using namespace airplay;
using namespace orvanti::pelorus::sdk;

namespace {

// Time that moves only when someone sleeps on it.
class FakeClock : public PlaybackClock {
public:
    double now() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seconds;
    }
    void sleepMs(int milliseconds) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seconds += milliseconds / 1000.0;
            sleeps.push_back(milliseconds);
        }
        // Lets a test thread that waits on a paused connection get a turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<int> takeSleeps()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> out;
        out.swap(sleeps);
        return out;
    }
    void advance(double s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        seconds += s;
    }
    std::mutex mutex;
    double seconds = 1000.0;
    std::vector<int> sleeps;
};

// Counts every buffer handed back, so a test can tell "exactly once".
class CountingOwner : public PelorusFrameCompletionInterface {
public:
    void VideoFrameComplete(PelorusFrameBuffer* b) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++video[b];
    }
    void AudioFrameComplete(PelorusFrameBuffer* b) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++audio[b];
    }
    std::mutex mutex;
    std::map<PelorusFrameBuffer*, int> video;
    std::map<PelorusFrameBuffer*, int> audio;
};

std::shared_ptr<mediaflux::VideoDataFrame> picture(double seconds)
{
    std::vector<uint8_t> y(16 * 16, 80), uv(8 * 8, 128);
    return std::make_shared<mediaflux::VideoDataFrame>(y.data(), uv.data(), uv.data(), 16, 8, 8, 16, 16,
                                                       mediaflux::COLOR_FORMAT_YUV420P,
                                                       static_cast<int64_t>(seconds * 1000000.0), true);
}

class RecordingCapturer : public mediaflux::FrameCapturer {
public:
    void onDecodedFrame(const std::shared_ptr<mediaflux::VideoDataFrame>&, int orientation) override
    {
        orientations.push_back(orientation);
    }
    std::vector<int> orientations;
};

TEST(AirplayVideoSource, StartsMutedAtFullVolumeAndChangesOnlyOnNewValues)
{
    APVideoSource source;
    EXPECT_EQ(source.volume(), 1.0);
    EXPECT_TRUE(source.muted());
    EXPECT_TRUE(source.source().isEmpty());
    EXPECT_EQ(source.capturer(), nullptr);

    QSignalSpy volume(&source, &APVideoSource::volumeChanged);
    QSignalSpy muted(&source, &APVideoSource::mutedChanged);
    QSignalSpy capturer(&source, &APVideoSource::capturerChanged);
    QSignalSpy sourceChanged(&source, &APVideoSource::sourceChanged);
    source.setVolume(1.0);
    source.setVolume(0.5);
    source.setMuted(true);
    source.setMuted(false);
    source.setCapturer(nullptr);
    source.setCapturer(nullptr);
    EXPECT_EQ(volume.count(), 1);
    EXPECT_EQ(muted.count(), 1);
    EXPECT_EQ(capturer.count(), 2);

    LogCapture log;
    source.setSource(QUrl());
    EXPECT_EQ(log.count("APVideoSource: Source already loaded"), 1);
    source.setSource(QUrl("http://example.invalid/a.mp4"));
    EXPECT_EQ(log.count("APVideoSource: Source already loaded"), 1);
    EXPECT_TRUE(source.source().isEmpty());
    EXPECT_EQ(sourceChanged.count(), 0);
}

TEST(AirplayVideoSource, DeliversEachFrameToTheCapturerWithTheOrientationAndCountsIt)
{
    APVideoSource source;
    RecordingCapturer capturer;
    source.setCapturer(&capturer);
    QSignalSpy stats(&source, &APVideoSource::frameStats);
    QThread::msleep(20);
    Q_EMIT source.frame(picture(0), 90);
    Q_EMIT source.frame(picture(0.04), 0);
    EXPECT_EQ(capturer.orientations, (std::vector<int>{90, 0}));
    ASSERT_EQ(stats.count(), 2);
    EXPECT_EQ(stats.at(1).at(1).toLongLong(), -1);
    // The counter runs from construction, so the first frame already has a rate.
    EXPECT_GT(stats.at(0).at(0).toLongLong(), 0);
    EXPECT_NE(source.currentFrame(), nullptr);
    source.setCapturer(nullptr);
}

// frameStats wakes the GUI thread: it comes when the rate changes, not per picture.
TEST(AirplayVideoSource, ReportsTheRateOnlyWhenItChanges)
{
    APVideoSource source;
    QSignalSpy stats(&source, &APVideoSource::frameStats);
    // A first interval of over two seconds, then a burst: the rate climbs by
    // less than one per picture, so consecutive pictures share a rate.
    QThread::msleep(2100);
    constexpr int kPictures = 10;
    for (int i = 0; i < kPictures; ++i)
        Q_EMIT source.frame(picture(0), 0);
    ASSERT_GE(stats.count(), 1);
    EXPECT_LT(stats.count(), kPictures);
    for (int i = 1; i < stats.count(); ++i)
        EXPECT_NE(stats.at(i).at(0).toLongLong(), stats.at(i - 1).at(0).toLongLong()) << i;
    for (const auto& report : stats)
        EXPECT_EQ(report.at(1).toLongLong(), -1);
}

TEST(AirplayRateCounter, MeasuresTheFirstIntervalFromConstruction)
{
    RateCounter counter(60);
    EXPECT_EQ(counter.rate(), 0);
    QThread::msleep(50);
    counter.tick();
    // 20 per second at most; a busy machine only makes it lower.
    EXPECT_GT(counter.rate(), 0);
    EXPECT_LE(counter.rate(), 20);
}

TEST(AirplayPacing, Table)
{
    struct {
        int64_t timestampUs, lastUs;
        int delay;
    } const before[] = {
        {1040000, 1000000, 24}, {1010000, 1000000, 0}, {1200000, 1000000, 0}, {1017000, 1000000, 1},
        {1115000, 1000000, 99}, {1116000, 1000000, 0}, {1000000, 1040000, 0},
    };
    for (const auto& c : before)
        EXPECT_EQ(pacing::delayBeforeDecodeMs(c.timestampUs, c.lastUs), c.delay) << c.timestampUs - c.lastUs;

    struct {
        double ahead;
        pacing::Present step;
    } const after[] = {
        {3.0, pacing::Present::NowReanchor}, {1.0, pacing::Present::Poll}, {0.5, pacing::Present::Poll},
        {0.1, pacing::Present::AfterSleep},  {0.05, pacing::Present::AfterSleep}, {0.01, pacing::Present::AfterSleep},
        {0.009, pacing::Present::Now},       {-2.0, pacing::Present::Now},
    };
    for (const auto& c : after)
        EXPECT_EQ(pacing::presentStep(c.ahead), c.step) << c.ahead;

    struct {
        double ahead, nudge;
    } const audio[] = {{-0.3, 0.05}, {0.3, -0.05}, {0.1, 0.0}, {-0.1, 0.0}, {0.0, 0.0}};
    for (const auto& c : audio)
        EXPECT_EQ(pacing::audioNudge(c.ahead), c.nudge) << c.ahead;
}

// One connection as the library drives it, with a fake clock.
class AirplayConnection : public ::testing::Test {
protected:
    PelorusFrameBuffer* Buffer(double timestamp, bool isMirror, int type = ENUM_INTERFACE_DATA_H264)
    {
        auto* b = new PelorusFrameBuffer;
        static const uint8_t kSlice[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
        b->data = std::malloc(sizeof(kSlice));
        std::memcpy(b->data, kSlice, sizeof(kSlice));
        b->size = sizeof(kSlice);
        b->timestamp = timestamp;
        b->isMirror = isMirror;
        b->dataType = type;
        b->owner = &owner;
        made.push_back(b);
        return b;
    }
    void TearDown() override
    {
        for (PelorusFrameBuffer* b : made) {
            std::free(b->data);
            delete b;
        }
    }

    FakeClock clock;
    CountingOwner owner;
    std::vector<PelorusFrameBuffer*> made;
    CustomPelorusConnectionInterface connection{nullptr, "dev", "127.0.0.2", QString::fromUtf8("Ωmega"), "iPhone",
                                                clock};
};

TEST_F(AirplayConnection, UrlPlaybackIsPacedBeforeAndAfterDecodingAndMirroringNever)
{
    QSignalSpy types(connection.signalCarrier(), &QAirConnectionInterface::connectionTypeChanged);
    connection.CBInitVideo(false, ENUM_INTERFACE_DATA_H264, 640, 480);
    ASSERT_EQ(types.count(), 1);
    EXPECT_FALSE(types.at(0).at(0).toBool());

    // Before decoding: the gap to the previous picture less 16 ms, only 1 to 99 ms.
    struct {
        double timestamp;
        std::vector<int> sleeps;
    } const gaps[] = {{10.0, {}}, {10.040, {24}}, {10.050, {}}, {10.250, {}}, {10.290, {24}}};
    for (const auto& g : gaps) {
        PelorusFrameBuffer* b = Buffer(g.timestamp, false);
        EXPECT_EQ(connection.CBReceiveVideo(b, false), 0);
        EXPECT_EQ(clock.takeSleeps(), g.sleeps) << g.timestamp;
        EXPECT_EQ(owner.video[b], 1);
    }

    // After decoding: against the clock the first picture anchors.
    QSignalSpy ready(&connection, &CustomPelorusConnectionInterface::videoFrameReady);
    struct {
        double pts;
        std::vector<int> sleeps;
    } const presents[] = {
        {20.0, {}},                                  // anchors: due now
        {20.05, {50}},                               // 50 ms ahead: held 50 ms
        {23.0, {}},                                  // 3 s ahead: passed at once, clock re-anchors
        {23.0, {}},                                  // anchored again: due now
        // 0.305 s ahead: polled every 10 ms until within 0.1 s, then held the rest
        {23.305, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 95}},
    };
    int emitted = 0;
    for (const auto& p : presents) {
        const double start = clock.now();
        connection.onDecodedVideoFrame(picture(p.pts));
        EXPECT_EQ(ready.count(), ++emitted) << p.pts;
        EXPECT_EQ(clock.takeSleeps(), p.sleeps) << p.pts << " held " << clock.now() - start;
        EXPECT_DOUBLE_EQ(connection.CBGetCurrentPlaybackTime(), p.pts);
    }

    // Mirroring: a picture far ahead is never held.
    connection.CBInitVideo(true, ENUM_INTERFACE_DATA_H264, 640, 480);
    ASSERT_EQ(types.count(), 2);
    EXPECT_TRUE(types.at(1).at(0).toBool());
    connection.onDecodedVideoFrame(picture(100.0));
    connection.onDecodedVideoFrame(picture(150.0));
    EXPECT_EQ(ready.count(), emitted + 2);
    EXPECT_TRUE(clock.takeSleeps().empty());
}

TEST_F(AirplayConnection, BuffersGoToThePlayerThatAskedForThemWhateverTheirFlagSays)
{
    connection.CBInitVideo(false, ENUM_INTERFACE_DATA_H264, 640, 480);
    CBVideoDataStruct_ playback;
    playback.size = 64;
    playback.isMirror = false;
    std::vector<PelorusFrameBuffer*> buffers;
    ASSERT_EQ(connection.CBAllocateVideo(playback, 3, buffers), 3);
    LogCapture log;
    // Flagged as mirrored, but a played item's buffers: paced as playback is
    // (mirroring never sleeps), the disagreement logged once.
    const double times[] = {10.0, 10.040, 10.080};
    const std::vector<int> sleeps[] = {{}, {24}, {24}};
    for (size_t i = 0; i < buffers.size(); ++i) {
        PelorusFrameBuffer* b = buffers[i];
        static const uint8_t kSlice[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
        std::memcpy(b->data, kSlice, sizeof(kSlice));
        b->size = sizeof(kSlice);
        b->timestamp = times[i];
        b->dataType = ENUM_INTERFACE_DATA_H264;
        b->isMirror = true;
        b->owner = &owner;
        EXPECT_EQ(connection.CBReceiveVideo(b, false), 0);
        EXPECT_EQ(clock.takeSleeps(), sleeps[i]) << i;
        EXPECT_EQ(owner.video[b], 1);
    }
    EXPECT_EQ(log.count("disagrees with the player that owns it"), 1);
    // A buffer this object did not make goes by its flag, without a word.
    EXPECT_EQ(connection.CBReceiveVideo(Buffer(10.120, true), false), 0);
    EXPECT_TRUE(clock.takeSleeps().empty());
    EXPECT_EQ(log.count("disagrees with the player that owns it"), 1);
}

TEST_F(AirplayConnection, PauseHoldsPicturesAndShiftsTheClockByThePauseLessTheLead)
{
    connection.CBInitVideo(false, ENUM_INTERFACE_DATA_H264, 640, 480);
    QSignalSpy ready(&connection, &CustomPelorusConnectionInterface::videoFrameReady);
    connection.onDecodedVideoFrame(picture(5.0));
    const double offset = connection.decoderSink().clockOffset();

    connection.CBNotify(ENUM_INTERFACE_NOTIFY_PLAYER_PAUSED);
    std::atomic<bool> passed{false};
    std::thread decoderThread([&] {
        connection.onDecodedVideoFrame(picture(5.0));
        passed = true;
    });
    QThread::msleep(100);
    EXPECT_FALSE(passed);
    clock.advance(2.0);
    connection.CBNotify(ENUM_INTERFACE_NOTIFY_PLAYER_PLAYING);
    decoderThread.join();
    EXPECT_TRUE(passed);
    // Held for 2 s and then some polling; the clock moved by all of it less 0.5 s.
    const std::vector<int> polls = clock.takeSleeps();
    double polled = 0;
    for (int ms : polls) {
        EXPECT_EQ(ms, 15);
        polled += ms / 1000.0;
    }
    EXPECT_NEAR(connection.decoderSink().clockOffset() - offset, 2.0 + polled - 0.5, 1e-9);

    // Stop-start and seek-start leave a pause without moving the clock.
    for (auto leave : {ENUM_INTERFACE_NOTIFY_PLAYER_STOP_STARTS, ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_STARTS}) {
        connection.CBNotify(ENUM_INTERFACE_NOTIFY_PLAYER_PAUSED);
        const double before = connection.decoderSink().clockOffset();
        connection.CBNotify(leave);
        EXPECT_EQ(connection.decoderSink().clockOffset(), before);
        PelorusFrameBuffer* b = Buffer(9.0, false);
        EXPECT_EQ(connection.CBReceiveVideo(b, false), 0);
    }
    LogCapture log;
    connection.CBNotify(ENUM_INTERFACE_NOTIFY_INTERNAL_ERROR);
    EXPECT_TRUE(log.contains("Notification not handled: 12"));
}

TEST_F(AirplayConnection, PlayedUrlAudioPullsTheClockAndMirroredAudioNever)
{
    CustomDecoderImp& sink = connection.decoderSink();
    sink.setClockOffset(0.0);
    sink.clockStarted = true;
    // Each buffer is played 0.3 s late at first: 0.05 s per buffer until within 0.1 s.
    std::vector<double> offsets;
    for (int i = 0; i < 6; ++i) {
        PelorusFrameBuffer* b = Buffer(clock.now() - 0.3, false, ENUM_INTERFACE_DATA_PCM_DATA);
        sink.AudioFrameComplete(b);
        offsets.push_back(sink.clockOffset());
    }
    const std::vector<double> expected{0.05, 0.10, 0.15, 0.20, 0.20, 0.20};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(offsets[i], expected[i], 1e-9) << i;
    PelorusFrameBuffer* mirrored = Buffer(clock.now() - 5.0, true, ENUM_INTERFACE_DATA_PCM_DATA);
    sink.AudioFrameComplete(mirrored);
    EXPECT_NEAR(sink.clockOffset(), 0.20, 1e-9);
}

TEST_F(AirplayConnection, EveryBufferGoesBackExactlyOnce)
{
    connection.CBInitVideo(true, ENUM_INTERFACE_DATA_H264, 640, 480);
    // Error flag, a photo, a configuration: each back once, the configuration as 640 x 480.
    PelorusFrameBuffer* failed = Buffer(1.0, true);
    EXPECT_EQ(connection.CBReceiveVideo(failed, true), -1);
    PelorusFrameBuffer* photo = Buffer(1.0, true, ENUM_INTERFACE_DATA_JPEG);
    EXPECT_EQ(connection.CBReceiveVideo(photo, false), 0);
    PelorusFrameBuffer* config = Buffer(1.0, true, ENUM_INTERFACE_DATA_H264_CONFIG_DATA);
    config->width = 1920;
    config->height = 1080;
    EXPECT_EQ(connection.CBReceiveVideo(config, false), 0);
    EXPECT_EQ(config->width, 640);
    EXPECT_EQ(config->height, 480);
    EXPECT_EQ(connection.CBReceiveVideo(nullptr, false), -1);
    for (PelorusFrameBuffer* b : {failed, photo, config})
        EXPECT_EQ(owner.video[b], 1);

    // Audio: an error gives the buffer back; no decoder gives it back too.
    PelorusFrameBuffer* audio = Buffer(1.0, true, ENUM_INTERFACE_DATA_ALAC);
    EXPECT_EQ(connection.CBReceiveAudio(audio, true), -1);
    EXPECT_EQ(connection.CBReceiveAudio(audio, false), 0);
    EXPECT_EQ(owner.audio[audio], 2);
    CBAudioDataStruct_ pcm{};
    pcm.dataType = ENUM_INTERFACE_DATA_PCM_DATA;
    pcm.size = 1024;
    std::vector<PelorusFrameBuffer*> none;
    EXPECT_EQ(connection.CBAllocateAudio(pcm, 4, none), 0);
    CBAudioDataStruct_ aac = pcm;
    aac.dataType = ENUM_INTERFACE_DATA_AAC;
    EXPECT_EQ(connection.CBAllocateAudio(aac, 4, none), -1);
    EXPECT_TRUE(none.empty());

    // Buffer lists per kind: the mirror de-init frees only the mirror's buffers;
    // buffers freed by the library are never freed again (ASan watches).
    CBVideoDataStruct_ mirror;
    mirror.size = 4096;
    mirror.isMirror = true;
    CBVideoDataStruct_ playback = mirror;
    playback.isMirror = false;
    std::vector<PelorusFrameBuffer*> mirrorBuffers, playbackBuffers;
    EXPECT_EQ(connection.CBAllocateVideo(mirror, 3, mirrorBuffers), 3);
    EXPECT_EQ(connection.CBAllocateVideo(playback, 2, playbackBuffers), 2);
    EXPECT_EQ(connection.CBAllocateVideo(playback, 0, playbackBuffers), 0);
    std::vector<PelorusFrameBuffer*> freed{playbackBuffers[0]};
    connection.CBFreeVideo(freed);
    EXPECT_TRUE(freed.empty());
    connection.CBDeInitVideo(true, ENUM_INTERFACE_DATA_H264);
    std::memset(playbackBuffers[1]->data, 1, 4096);
    // An unowned buffer goes back by being freed, and only then.
    playbackBuffers[1]->owner = nullptr;
    playbackBuffers[1]->dataType = ENUM_INTERFACE_DATA_JPEG;
    playbackBuffers[1]->isMirror = false;
    EXPECT_EQ(connection.CBReceiveVideo(playbackBuffers[1], false), 0);
}

TEST(AirplayInterface, RelaysJoinAndDropWithTheSameIdentityAndAnExpiredConnection)
{
    qRegisterMetaType<airplay::ConnectionRef>("airplay::ConnectionRef");
    CustomPelorusInterface host;
    QSignalSpy joins(&host, &QPelorusInterface::clientConnected);
    QSignalSpy drops(&host, &QPelorusInterface::clientDisconnected);
    PelorusConnectionInterface* connection = nullptr;
    const std::wstring name = L"\u0416\u0443\u043a \u00e9\u263a";
    std::thread library([&] { connection = host.CBClientJoin("aa:bb", name, "127.0.0.2", "iPhone10,6"); });
    library.join();
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(joins.count(), 1);
    EXPECT_EQ(joins.at(0).at(1).toString(), QString::fromWCharArray(name.c_str()));
    const auto joined = joins.at(0).at(3).value<ConnectionRef>();
    EXPECT_FALSE(joined.expired());

    LogCapture log;
    std::thread([&] { host.CBClientDrop(connection); }).join();
    ASSERT_EQ(drops.count(), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(drops.at(0).at(i), joins.at(0).at(i));
    const auto dropped = drops.at(0).at(3).value<ConnectionRef>();
    EXPECT_TRUE(dropped.expired());
    EXPECT_TRUE(sameConnection(joined, dropped));

    // A second drop, or one of a stranger, deletes nothing.
    host.CBClientDrop(connection);
    host.CBClientDrop(nullptr);
    EXPECT_EQ(log.count("The object who emited the signal is null!!"), 2);
    EXPECT_EQ(drops.count(), 1);
    host.CBUnAuthorizedClient("cc", L"Stranger", "127.0.0.9");
    EXPECT_TRUE(log.contains("Id: \"cc\" Name: \"Stranger\" Ip: \"127.0.0.9\""));
    EXPECT_EQ(joins.count(), 1);
}

// Decoded pictures go from the decoder's thread straight to the video source:
// the very frame, with the client's rotation, without waiting for any event
// loop; once the source is detached it gets nothing more.
TEST(AirplayClient, HandsDecodedPicturesToTheSourceOnTheDecodersThread)
{
    auto connection = std::make_shared<CustomPelorusConnectionInterface>(nullptr, "dev", "127.0.0.2", "Phone",
                                                                         "iPhone");
    Client client("dev", "Phone", "127.0.0.2", connection);
    client.onVideoFrameDataReceived(640, 480, 90);
    APVideoSource source;
    struct : mediaflux::FrameCapturer {
        void onDecodedFrame(const std::shared_ptr<mediaflux::VideoDataFrame>&, int orientation) override
        {
            orientations.push_back(orientation);
            threads.push_back(std::this_thread::get_id());
        }
        std::vector<int> orientations;
        std::vector<std::thread::id> threads;
    } capturer;
    source.setCapturer(&capturer);
    client.setVideoSource(&source);

    const auto first = picture(1.0);
    std::thread::id decoderThread;
    std::thread decoder([&] {
        decoderThread = std::this_thread::get_id();
        connection->onDecodedVideoFrame(first);
    });
    decoder.join();
    EXPECT_EQ(source.currentFrame().get(), first.get());
    EXPECT_EQ(first->rotation, 90);
    EXPECT_EQ(capturer.orientations, std::vector<int>{90});
    EXPECT_EQ(capturer.threads, std::vector<std::thread::id>{decoderThread});

    client.setVideoSource(nullptr);
    std::thread late([&] { connection->onDecodedVideoFrame(picture(1.04)); });
    late.join();
    EXPECT_EQ(source.currentFrame().get(), first.get());
    EXPECT_EQ(capturer.orientations.size(), 1u);
    source.setCapturer(nullptr);
}

// The service object's table, fed the relays directly on this thread.
class AirplayClientTable : public ::testing::Test {
protected:
    ConnectionRef Join(const QString& id)
    {
        auto connection = std::make_shared<CustomPelorusConnectionInterface>(nullptr, id, "127.0.0.2", "Phone",
                                                                             "iPhone");
        connections.push_back(connection);
        service.onClientConnected(id, "Phone", "127.0.0.2", connection);
        return connection;
    }
    void Drop(const QString& id, ConnectionRef ref)
    {
        auto it = std::find_if(connections.begin(), connections.end(),
                               [&](const auto& c) { return sameConnection(c, ref); });
        if (it != connections.end())
            connections.erase(it);
        service.onClientDisconnected(id, "Phone", "127.0.0.2", ref);
    }

    std::shared_ptr<QList<APVideoSource*>> left = std::make_shared<QList<APVideoSource*>>();
    std::vector<std::shared_ptr<CustomPelorusConnectionInterface>> connections;
    AirplayPrivate service{QThread::currentThread(), left};
};

TEST_F(AirplayClientTable, ANewerConnectionOfTheSameIdSurvivesTheOlderDrop)
{
    QSignalSpy connected(&service, &AirplayPrivate::clientConnected);
    QSignalSpy disconnected(&service, &AirplayPrivate::clientDisconnected);
    LogCapture log;
    const ConnectionRef first = Join("dev");
    APVideoSource* source = service.videoSource("dev");
    ASSERT_NE(source, nullptr);
    const ConnectionRef second = Join("dev");
    EXPECT_TRUE(log.contains("Client already in list: \"dev\""));
    EXPECT_EQ(connected.count(), 2);
    EXPECT_EQ(service.videoSource("dev"), source);

    Drop("dev", first);
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_TRUE(log.contains("Client not in list: \"dev\""));
    service.muteClient("dev", true);
    EXPECT_TRUE(connections.back()->muted());
    EXPECT_TRUE(connections.back()->decoderSink().muted());

    Drop("dev", second);
    ASSERT_EQ(disconnected.count(), 1);
    // The source outlives its client and serves the id's next join.
    EXPECT_EQ(service.videoSource("dev"), source);
    Join("dev");
    EXPECT_EQ(service.videoSource("dev"), source);

    // A join relayed after its drop makes no client.
    auto gone = std::make_shared<CustomPelorusConnectionInterface>(nullptr, "late", "127.0.0.3", "Late", "iPad");
    ConnectionRef ref = gone;
    gone.reset();
    service.onClientConnected("late", "Late", "127.0.0.3", ref);
    EXPECT_EQ(connected.count(), 3);
    EXPECT_EQ(service.videoSource("late"), nullptr);

    // Taken by the session of the connection that dropped, heard of on the
    // GUI thread only after the rejoin: the connected client gets a new one.
    APVideoSource* taken = service.takeVideoSource("dev");
    EXPECT_EQ(taken, source);
    APVideoSource* fresh = service.videoSource("dev");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, taken);
    EXPECT_EQ(service.takeVideoSource("dev"), fresh);
    EXPECT_EQ(service.takeVideoSource("dev"), nullptr);
    delete taken;
    delete fresh;
}

TEST_F(AirplayClientTable, RequestsWithoutARunningServer)
{
    QSignalSpy states(&service, &AirplayPrivate::serviceStateChanged);
    QSignalSpy renamed(&service, &AirplayPrivate::deviceNameChanged);
    QSignalSpy notRenamed(&service, &AirplayPrivate::deviceNameNotChanged);
    LogCapture log;
    service.onStart("", "10.0.0.1", false);
    service.onStart("Room", "", false);
    EXPECT_EQ(log.count("Cannot start service without name"), 2);
    service.onStop();
    EXPECT_TRUE(log.contains("AirplayPrivate cannot be stopped due to its status 0"));
    EXPECT_EQ(states.count(), 0);
    service.onSetDeviceName("Other");
    // Answered from the control thread.
    EXPECT_TRUE(notRenamed.count() == 1 || notRenamed.wait(5000));
    EXPECT_EQ(notRenamed.count(), 1);
    EXPECT_EQ(renamed.count(), 0);
    service.onSetMirrorQuality(3);
    service.onKickClient("nobody");
    service.muteClient("nobody", true);
    EXPECT_FALSE(service.surfaceRendering("nobody"));
    EXPECT_EQ(log.count("Client not found: \"nobody\""), 2);
}

} // namespace
