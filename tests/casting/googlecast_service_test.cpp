// The Google Cast adapter over the real library in this process, under the
// DNS-SD, X and sound server rigs: the status table, and a sender streaming
// VP8 with Opus and H.264 with AAC whose picture shows in a window and whose
// sound reaches the sound server, then muting, kicking and leaving.
#include "casting/googlecast/apvideosource.h"
#include "casting/googlecast/googlecast.h"
#include "casting/googlecast/googlecastprivate.h"

#include "libs/googlecast/RembrelServer.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include "castingchecks.h"
#include "logcapture.h"
#include "surfacewindow.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <dlfcn.h>

using namespace googlecast;
using castingtest::WaitUntil;

namespace {

// The senders' tone: ffmpeg's sine at half its level.
constexpr double kTonePeak = steadysound::kFfmpegSinePeak / 2;

// The media files are made once for the suite, while each test gets a facade of its own, not yet
// started. A test calls Start, sets its spies, then Send, and takes the client's id from
// clientConnected for ShowsBars and the mute, kick and remove calls.
class GoogleCastService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Mesa unloads its driver at exit, which hides the driver's own leaks
        // from the suppression list; keep it mapped.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        media = new QTemporaryDir();
        const QString dir = media->path();
        // Gives ffmpeg's exit code, so 0 is success. The codec options have to stand between the
        // input and the output file to apply to the output.
        const auto make = [&](const QString& input, const QStringList& codec, const QString& out) {
            return QProcess::execute("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", input}
                                                   + codec + QStringList{dir + "/" + out});
        };
        // Long enough for the steady-sound measure. VP8 is slow to encode
        // under the sanitizer's load: five seconds of it, looped.
        const QString picture = "testsrc=size=640x360:rate=30:duration=25";
        ASSERT_EQ(make("testsrc=size=640x360:rate=30:duration=5",
                       {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "16", "-g", "15", "-b:v", "800k", "-f",
                        "ivf"},
                       "v5.ivf"),
                  0);
        // Four repeats after the first pass make 5 * 5 = 25 seconds, the length of the other
        // files. The packets are copied, so nothing is encoded again.
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-stream_loop", "4", "-i",
                                               dir + "/v5.ivf", "-c", "copy", "-f", "ivf", dir + "/v.ivf"}),
                  0);
        // No B-frames, so pictures are stored in the order they are shown, and a delimiter marks
        // where each one begins in the raw stream.
        ASSERT_EQ(make(picture, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "15", "-bf",
                                 "0", "-x264-params", "aud=1", "-f", "h264"},
                       "v.h264"),
                  0);
        // The mono sine on both channels at its own level.
        const QString tone = "sine=frequency=1000:sample_rate=48000:duration=25";
        // The halved volume is the one kTonePeak is worked out from; change them together.
        ASSERT_EQ(make(tone, {"-af", "volume=0.5,pan=stereo|c0=c0|c1=c0", "-c:a", "libopus", "-f", "ogg"}, "a.ogg"), 0);
        ASSERT_EQ(make(tone, {"-af", "volume=0.5,pan=stereo|c0=c0|c1=c0", "-c:a", "aac", "-f", "adts"}, "a.aac"), 0);
    }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    void SetUp() override { facade.reset(new GoogleCast()); }
    // The sender goes first, since destroying a running QProcess kills it and waits. A test may
    // already have reset the facade; a second reset does nothing.
    void TearDown() override
    {
        sender.reset();
        facade.reset();
    }

    // The start is only asked for here; WaitUntil runs this thread's events until the status
    // arrives or 20 seconds pass.
    bool Start()
    {
        facade->start("Lumaro Room");
        return WaitUntil([&] { return facade->status() == Started; }, 20000);
    }

    // The Python sender streams the two files, then holds the channel.
    void Send(const QString& video, const QString& audio, double hold)
    {
        sender = std::make_unique<QProcess>();
        sender->setProcessChannelMode(QProcess::ForwardedChannels);
        // The port is read from the running server, which may have had to pass over ports in use.
        // Send therefore needs a successful Start before it.
        sender->start("/usr/bin/python3",
                      {QString(LUMARO_SOURCE_DIR) + "/tests/peers/cast_sender.py", "--port",
                       QString::number(orvanti::rembrel::sdk::RembrelServer::Existing()->Port()), "--video",
                       media->path() + "/" + video, "--audio", media->path() + "/" + audio, "--hold",
                       QString::number(hold)});
        // A failure here leaves only Send; the test itself then ends at its wait for
        // clientConnected.
        ASSERT_TRUE(sender->waitForStarted(10000));
    }

    // The picture of `clientId` in a window, as a cast session's QML shows it.
    bool ShowsBars(const QString& clientId)
    {
        // Null until the client has a source, so callers wait for clientConnected first.
        APVideoSource* source = facade->videoSource(clientId);
        if (!source)
            return false;
        mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 320, 180);
        if (!item)
            return false;
        item->setSource(source);
        return WaitUntil([&] { return castingtest::HasBars(view.grabWindow()); }, 30000);
    }

    static QTemporaryDir* media;
    std::unique_ptr<GoogleCast> facade;
    std::unique_ptr<QProcess> sender;
    QQuickView view;
};
QTemporaryDir* GoogleCastService::media = nullptr;

TEST_F(GoogleCastService, StatusTable)
{
    LogCapture log;
    QSignalSpy changes(facade.get(), &GoogleCast::statusChanged);
    QList<int> seen;
    // A direct connection runs in the emitting thread during the emission, so status() is read at
    // the moment of each change; a queued one could read a later status twice.
    QObject::connect(facade->service(), &GoogleCastPrivate::statusChanged, facade->service(),
                     [&, service = facade->service()] { seen << service->status(); }, Qt::DirectConnection);
    // Gives every status seen so far once there are at least n, or an empty list on timeout, which
    // then fails the comparison. Callers cut off the entries already checked with mid.
    const auto seenNow = [&](int n) {
        return WaitUntil([&] { return seen.size() >= n; }, 20000) ? seen : QList<int>{};
    };
    GoogleCastPrivate* service = facade->service();

    // A refused request shows only in the log, so the test waits for its line before going on.
    facade->stop();
    EXPECT_TRUE(log.waitForCount("Can't stop Google Cast service. Service is already stopped or stopping.", 1,
                                 std::chrono::seconds(10)));
    Q_EMIT service->resume();
    EXPECT_TRUE(
        log.waitForCount("Can't resume Google Cast service. Service is not paused.", 1, std::chrono::seconds(10)));

    ASSERT_TRUE(Start());
    // The whole list is compared, which also shows that the refused stop and resume changed no
    // status.
    EXPECT_EQ(seenNow(2), (QList<int>{Starting, Started}));
    facade->start("Lumaro Room");
    EXPECT_TRUE(log.waitForCount("Can't start Google Cast service. Service is already started or starting.", 1,
                                 std::chrono::seconds(10)));
    Q_EMIT service->resume();
    // The log keeps the line from the first resume, so this one makes two.
    EXPECT_TRUE(
        log.waitForCount("Can't resume Google Cast service. Service is not paused.", 2, std::chrono::seconds(10)));

    Q_EMIT service->pause();
    EXPECT_EQ(seenNow(3).mid(2), (QList<int>{Paused}));
    Q_EMIT service->pause();
    EXPECT_TRUE(
        log.waitForCount("Can't pause Google Cast service. Service is not started.", 1, std::chrono::seconds(10)));
    Q_EMIT service->resume();
    EXPECT_EQ(seenNow(4).mid(3), (QList<int>{Started}));

    // A start from Paused is accepted.
    Q_EMIT service->pause();
    // Seen by now: Starting, Started, Paused, Started, Paused.
    ASSERT_EQ(seenNow(5).mid(4), (QList<int>{Paused}));
    facade->start("Lumaro Room");
    // Waits for the outcome as well, but compares only the sixth entry: whether the start from
    // Paused ends in Started or Stopped is left open, and the steps below ask for the status.
    ASSERT_EQ(seenNow(7).mid(5, 1), (QList<int>{Starting}));
    // Still the one refusal from the start while running, so this start was not turned away.
    EXPECT_EQ(log.count("Can't start Google Cast service. Service is already started or starting."), 1);

    Q_EMIT service->changeName("Other Room");
    QSignalSpy renamed(facade.get(), &GoogleCast::deviceNameChanged);
    QSignalSpy notRenamed(facade.get(), &GoogleCast::deviceNameNotChanged);
    const bool running = facade->status() == Started;
    // Exactly one of the two answers may come; which one depends on whether the service runs.
    EXPECT_TRUE(WaitUntil([&] { return renamed.count() + notRenamed.count() == 1; }, 10000));
    EXPECT_EQ(renamed.count(), running ? 1 : 0);

    if (running) {
        const int before = seen.size();
        facade->stop();
        EXPECT_EQ(seenNow(before + 2).mid(before), (QList<int>{Stopping, Stopped}));
    }
    // The service is stopped by now on either path, so the new name has to be refused.
    Q_EMIT service->changeName("Third Room");
    EXPECT_TRUE(notRenamed.count() == 1 || notRenamed.wait(10000));
    // The facade passes on each status change of the service once, none dropped or doubled.
    EXPECT_EQ(changes.count(), seen.size());
}

TEST_F(GoogleCastService, AFailedStartEndsStoppedAndSaysSoUntilTheNextStart)
{
    using orvanti::rembrel::sdk::RembrelServer;
    LogCapture log;
    QList<int> seen;
    QObject::connect(facade->service(), &GoogleCastPrivate::statusChanged, facade->service(),
                     [&, service = facade->service()] { seen << service->status(); }, Qt::DirectConnection);
    EXPECT_FALSE(facade->lastStartFailed());
    {
        // Holds every port the server would try. The block ends before the next Start, which needs
        // them free again.
        castingtest::TakenPorts taken(RembrelServer::kCastPort, RembrelServer::kPortAttempts);
        // TakenPorts stops at the first port it cannot bind and leaves the later ones free, so the
        // start could then succeed and prove nothing.
        ASSERT_EQ(taken.failedPort(), 0);
        facade->start("Lumaro Room");
        ASSERT_TRUE(log.waitForCount("Error: Google Cast service not started", 1, std::chrono::seconds(20)));
        EXPECT_TRUE(WaitUntil([&] { return seen.size() >= 2; }, 10000));
        EXPECT_EQ(seen, (QList<int>{Starting, Stopped}));
        EXPECT_EQ(facade->status(), Stopped);
        EXPECT_TRUE(facade->lastStartFailed());
        // A stop of the stopped service is refused and leaves the report.
        facade->stop();
        EXPECT_TRUE(log.waitForCount("Can't stop Google Cast service. Service is already stopped or stopping.", 1,
                                     std::chrono::seconds(10)));
        EXPECT_TRUE(facade->lastStartFailed());
    }
    // A good start clears the report of the failed one.
    ASSERT_TRUE(Start());
    EXPECT_FALSE(facade->lastStartFailed());
    facade->stop();
    EXPECT_TRUE(WaitUntil([&] { return facade->status() == Stopped; }, 10000));
    // An ordinary stop also ends in Stopped but must not count as a failed start.
    EXPECT_FALSE(facade->lastStartFailed());
}

TEST_F(GoogleCastService, Vp8AndOpusShowAndSoundThenMuteAndLeave)
{
    ASSERT_TRUE(Start());
    // The spies are in place before the sender runs, so no connection can be missed.
    QSignalSpy connected(facade.get(), &GoogleCast::clientConnected);
    QSignalSpy disconnected(facade.get(), &GoogleCast::clientDisconnected);
    Send("v.ivf", "a.ogg", 3);
    // wait() sees only signals that come after it is called; without the count first, a client
    // already connected would make it run to its timeout.
    ASSERT_TRUE(connected.count() > 0 || connected.wait(20000));
    const QString id = connected.at(0).at(0).toString();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_TRUE(castingtest::HeardSteadily("Google Cast service, Opus", kTonePeak));
    EXPECT_TRUE(ShowsBars(id));
    facade->muteClient(id);
    // Loudness gives -1 when parec fails, and the lower bound keeps that from passing as silence.
    EXPECT_TRUE(castingtest::LoudnessBecomes([](double rms) { return rms >= 0 && rms < 50; }));

    // The sender's silence ends its session; its source stays for the session to remove.
    ASSERT_TRUE(disconnected.count() > 0 || disconnected.wait(30000));
    EXPECT_EQ(disconnected.at(0).at(0).toString(), id);
    EXPECT_NE(facade->videoSource(id), nullptr);
    facade->removeVideoSource(id);
    // Polled, so the removal may take effect after the call returns.
    EXPECT_TRUE(WaitUntil([&] { return facade->videoSource(id) == nullptr; }, 10000));
}

TEST_F(GoogleCastService, H264AndAacShowAndSoundThenAKickEndsTheSession)
{
    ASSERT_TRUE(Start());
    QSignalSpy connected(facade.get(), &GoogleCast::clientConnected);
    QSignalSpy disconnected(facade.get(), &GoogleCast::clientDisconnected);
    // The long hold keeps the sender's channel open after the media, so that the disconnect below
    // comes from the kick and not from the sender's own end.
    Send("v.h264", "a.aac", 20);
    ASSERT_TRUE(connected.count() > 0 || connected.wait(20000));
    const QString id = connected.at(0).at(0).toString();
    EXPECT_TRUE(castingtest::HeardSteadily("Google Cast service, AAC", kTonePeak));
    EXPECT_TRUE(ShowsBars(id));
    facade->kickClient(id);
    ASSERT_TRUE(disconnected.count() > 0 || disconnected.wait(20000));
    EXPECT_EQ(disconnected.at(0).at(0).toString(), id);
}

TEST_F(GoogleCastService, DestroyedWhileASenderStreams)
{
    ASSERT_TRUE(Start());
    QSignalSpy connected(facade.get(), &GoogleCast::clientConnected);
    Send("v.ivf", "a.ogg", 20);
    ASSERT_TRUE(connected.count() > 0 || connected.wait(20000));
    // The source has to exist first, so that the facade is destroyed with a client's picture path
    // set up.
    ASSERT_TRUE(WaitUntil([&] { return facade->videoSource(connected.at(0).at(0).toString()) != nullptr; }, 5000));
    // Sleeping runs no events, so whatever the stream queues for this thread in that half second
    // is still undelivered when the facade goes.
    QThread::msleep(500);
    // There is nothing to compare afterwards: the test passes when the destruction returns without
    // a crash or a hang while the sender is still connected.
    facade.reset();
}

} // namespace
