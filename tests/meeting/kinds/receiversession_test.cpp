// The receiver's own session over the real camera handle (the engine's test
// camera) and the real audio devices in the pulse rig.
#include "meeting/kinds/receiversession.h"

#include "app/system/localcamera.h"
#include "app/system/systemmanager.h"
#include "rtc/audiomanagerdefault.h"
#include "rtc/qvrtc.h"
#include "rtc/videosource.h"
#include "rtc/webrtccore.h"
#include "tests/app/testtools.h"
#include "tests/rtc/testcamera.h"

#include "countingserver.h"
#include "logcapture.h"
#include "networktools.h"
#include "pulsetools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using mediaflux::QTMediafluxPlayer;
using nuvel::LocalCamera;
using nuvel::ReceiverPlayer;
using nuvel::ReceiverSession;
using nuvel::Session;

namespace {

// The length goes to ffmpeg and into the seek past the end, but the tests also compare with the
// text "00:00:12", which has to change along with it.
constexpr int kClipSeconds = 12;
// Both the tone written into the clip and the pitch expected back from the sink, so the two cannot
// drift apart.
constexpr double kToneHz = 440;
// Opening and decoding under the sanitizers on two busy cores.
constexpr int kPlayDeadlineMs = 30000;
// A paused seek lands on a picture: within one frame at 25 per second.
constexpr qlonglong kFrameUs = 40000;

// The clip, the media folder and the audio playout are set up once and shared by the tests, as
// encoding and device set-up are slow. A test that changes the sink or adds to the media folder
// therefore has to put it back for those that follow.
class ReceiverSessionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Checked before anything else, since the set-up below changes the default sink and its
        // volume on whichever sound server answers.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "runs only inside the pulse rig";
        base = new QTemporaryDir;
        testing_tools::setUpEnvironment(base->path());
        // Asked for only after setUpEnvironment() has been given the temporary directory. The path
        // is kept as text for the tests to build their own links and file names from.
        mediaFolder = nuvel::AppEnvironment::instance()->mediaFolder().absolutePath();
        ASSERT_TRUE(QDir().mkpath(mediaFolder));
        clip = mediaFolder + QStringLiteral("/clip.webm");
        // Both inputs are generated and endless, so -t is what ends the clip. The realtime
        // deadline and cpu-used 8 trade picture quality for encoding speed, and 48000 Hz is a rate
        // Opus takes without resampling.
        testing_tools::runTool(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f",
             "lavfi", "-i", QStringLiteral("sine=frequency=%1:sample_rate=48000").arg(kToneHz), "-t",
             QString::number(kClipSeconds), "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v",
             "200k", "-c:a", "libopus", clip});
        ASSERT_TRUE(QFile::exists(clip));

        // The factory is set before init() so that the engine already has the test camera when it
        // comes up.
        qvrtc::WebRTCCore::instance()->setCameraSourceFactory(qvrtc::testCameraFactory());
        qvrtc::QVRtc::instance()->init();
        // The recordings are taken from rig_sink, so sound has to go there by default, and the
        // loudness limits in the tests assume that it starts at full volume.
        lumaro_test::Shell("pactl set-default-sink rig_sink");
        lumaro_test::Shell("pactl set-sink-volume rig_sink 100%");
        // Mute and volume of the speaker answer once playout is set up.
        qvrtc::AudioManagerDefault::instance()->updateDevices();
        qvrtc::AudioManagerDefault::instance()->startPlayout();
    }
    static void TearDownTestSuite()
    {
        // Users go before what they use: the camera and playout stop while the engine is still up,
        // and the directory is deleted last because the media folder may be in use until then.
        LocalCamera::instance()->stopCamera();
        qvrtc::AudioManagerDefault::instance()->stopPlayout();
        qvrtc::QVRtc::instance()->deinit();
        delete base;
        base = nullptr;
    }

    // Sets the source and waits until it plays by itself.
    static bool playsBySource(ReceiverPlayer* player, const QUrl& source)
    {
        // No mediaPlay() follows, so reaching the playing state shows that setting a source is
        // enough to start it. The result is false if the deadline passes first.
        player->setSource(source);
        return QTest::qWaitFor([&] { return player->playerState() == QTMediafluxPlayer::PLAYER_PLAYING; },
                               kPlayDeadlineMs);
    }

    // The pitch and loudness of two seconds of what the rig's sink plays.
    static QString heard()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("heard.raw"));
        // Blocks while two seconds are recorded from the sink's monitor, so it measures what
        // really left the player and not what the player reports. The raw file goes with the
        // directory on return, after it has been measured.
        lumaro_test::RecordMonitor("rig_sink", file, 2);
        return lumaro_test::RawStat(file);
    }

    // Waits until the paused player's position is within a frame of targetUs.
    static bool landsAt(ReceiverPlayer* player, qlonglong targetUs)
    {
        // For a target of 1000000 any position from 960000 to 1040000 is accepted. The player must
        // be paused, or playback would carry the position on through the window.
        return QTest::qWaitFor([&] { return qAbs(player->elapsedTime() - targetUs) <= kFrameUs; }, 10000);
    }

    static QTemporaryDir* base;
    static QString mediaFolder;
    static QString clip;
};
QTemporaryDir* ReceiverSessionTest::base = nullptr;
QString ReceiverSessionTest::mediaFolder;
QString ReceiverSessionTest::clip;

TEST_F(ReceiverSessionTest, ANewSessionIsTheConnectedReceiver)
{
    ReceiverSession session;
    EXPECT_EQ(session.uid(), "admin-receiver");
    EXPECT_EQ(session.name(), "Receiver");
    EXPECT_EQ(session.status(), Session::SessionConnected);
    EXPECT_EQ(session.type(), Session::SessionTypeLocal);
    EXPECT_TRUE(session.screenEnabled());
    EXPECT_EQ(session.screenLabel(), "screenAD");
    EXPECT_EQ(session.size(), QGuiApplication::primaryScreen()->geometry().size());

    const QJsonObject node = session.jsonNode();
    EXPECT_EQ(node.value("uid").toString(), "admin-receiver");
    EXPECT_EQ(node.value("name").toString(), "Receiver");
    EXPECT_EQ(node.value("deviceType").toString(), "desktop");
    EXPECT_EQ(node.value("deviceOS").toString(), "windows");
    EXPECT_TRUE(node.value("receiver").toBool());
    EXPECT_EQ(node.value("screenLabel").toString(), "screenAD");
    // The defaults given in this block are the opposite of what is expected: true here, "x" and -1
    // below. A key missing from the node then fails instead of passing as false, empty or 0.
    EXPECT_FALSE(node.value("mutedScreen").toBool(true));
    EXPECT_EQ(node.value("connection-status").toInt(), 2);
    EXPECT_EQ(node.value("marquelVersion").toString("x"), "");
    EXPECT_EQ(node.value("width").toInt(), session.size().width());
    EXPECT_EQ(node.value("teacher").toInt(-1), 0);

    // Whatever the label, the camera's picture.
    QObject* camera = LocalCamera::instance()->videoSource();
    // Asserted first, because a null camera would equal a null source and the comparisons below
    // would pass without showing anything.
    ASSERT_NE(camera, nullptr);
    for (const QString& label : {QString(), QStringLiteral("screen"), QStringLiteral("camera"), QStringLiteral("x")})
        EXPECT_EQ(session.getSource(label), camera) << label.toStdString();
    EXPECT_NE(session.player(), nullptr);
}

// The test emits the camera's signal itself, so no device has to change, and it reads the counts
// without waiting, so the relays have to run within the emit.
TEST_F(ReceiverSessionTest, CameraChangesAreRelayedAndTheSystemManagerKeepsItsRelay)
{
    nuvel::SystemManager* system = nuvel::SystemManager::instance();
    LocalCamera* camera = LocalCamera::instance();
    // The block ends the session's life early. Inside it one emit gives one signal from each
    // relay; the emit after it has to bring the system manager's count to 2, which shows that its
    // relay does not hang on a session.
    QSignalSpy relayed(system, &nuvel::SystemManager::cameraDeviceChanged);
    {
        ReceiverSession session;
        QSignalSpy own(&session, &ReceiverSession::cameraDeviceChanged);
        Q_EMIT camera->cameraDeviceChanged();
        EXPECT_EQ(own.count(), 1);
        EXPECT_EQ(relayed.count(), 1);
    }
    Q_EMIT camera->cameraDeviceChanged();
    EXPECT_EQ(relayed.count(), 2);
}

TEST_F(ReceiverSessionTest, AClipPlaysByItselfWithItsTimesAndKeptSeeks)
{
    ReceiverSession session;
    ReceiverPlayer* player = session.player();
    QSignalSpy sources(player, &ReceiverPlayer::sourceChanged);
    ASSERT_TRUE(playsBySource(player, QUrl::fromLocalFile(clip)));
    EXPECT_EQ(sources.count(), 1);
    // Waited for separately, as the length may become known at another moment than the playing
    // state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->totalTime() == "00:00:12"; }, 5000))
        << player->totalTime().toStdString();
    const QString stat = heard();
    // The sound is judged at the sink: a rough pitch between 390 and 490 Hz, and below an
    // amplitude over 0.1, so that silence or noise does not pass for the tone.
    EXPECT_NEAR(lumaro_test::StatValue(stat, "Rough frequency"), kToneHz, 50) << stat.toStdString();
    EXPECT_GT(lumaro_test::StatValue(stat, "Maximum amplitude"), 0.1) << stat.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->currentTime() != "00:00:00"; }, 5000));

    // The same source again is not loaded again.
    {
        LogCapture log;
        // Fresh spies and a fresh log count only the second setSource(): one warning, no change of
        // state, and the outer count of sourceChanged stays at 1.
        QSignalSpy states(player, &QTMediafluxPlayer::stateChanged);
        player->setSource(QUrl::fromLocalFile(clip));
        EXPECT_EQ(log.count("WARN|ReceiverPlayer: Source already loaded"), 1);
        EXPECT_EQ(states.count(), 0);
        EXPECT_EQ(sources.count(), 1);
        EXPECT_EQ(player->playerState(), QTMediafluxPlayer::PLAYER_PLAYING);
    }

    // QML's milliseconds become the player's microseconds; targets stay within the clip.
    player->mediaPause();
    // Milliseconds go in and elapsedTime() gives microseconds, so 1000 lands at 1000000. The pause
    // before it keeps the position still while landsAt() polls.
    player->mediaSeek(1000);
    ASSERT_TRUE(landsAt(player, 1000000)) << player->elapsedTime();
    // Without an argument the step is five seconds: from 1000000 to 6000000.
    player->seekForward();
    EXPECT_TRUE(landsAt(player, 6000000)) << player->elapsedTime();
    player->mediaSeek(1000);
    ASSERT_TRUE(landsAt(player, 1000000)) << player->elapsedTime();
    // Two seconds back from 1000000 would be -1000000, so the target is held at 0.
    player->seekBackward(2000);
    EXPECT_TRUE(landsAt(player, 0)) << player->elapsedTime();
    player->mediaSeek(3000);
    ASSERT_TRUE(landsAt(player, 3000000)) << player->elapsedTime();
    // The default step is longer than the three seconds there are to go back, so this one is held
    // at 0 too.
    player->seekBackward();
    EXPECT_TRUE(landsAt(player, 0)) << player->elapsedTime();
    {
        LogCapture log;
        // 12000 + 60000 = 72000 ms, a minute past the end. The log has to name the player's own
        // duration as the position used instead.
        player->mediaSeek(kClipSeconds * 1000 + 60000);
        EXPECT_EQ(log.count(QStringLiteral("kept within the media at %1").arg(player->duration())), 1);
    }

    // Resuming goes on from where the pause left it.
    player->mediaSeek(4000);
    ASSERT_TRUE(landsAt(player, 4000000));
    player->mediaPlay();
    EXPECT_EQ(player->playerState(), QTMediafluxPlayer::PLAYER_PLAYING);
    QTest::qWait(500);
    // A resume that restarted the clip would be near 500000 after the half second. landsAt() may
    // have accepted a position as low as 3960000, and the wait plays past that gap.
    EXPECT_GE(player->elapsedTime(), 4000000);

    // The slot is called directly with a length the clip does not have: 90.5 seconds show as one
    // minute and 30, the half second being cut and not rounded up.
    player->onDurationChanged(90500000);
    EXPECT_EQ(player->totalTime(), "00:01:30");
}

TEST_F(ReceiverSessionTest, OnlyWebLinksAndMediaFilesPlayAndNoRedirectIsFollowed)
{
    ReceiverSession session;
    ReceiverPlayer* player = session.player();
    // Something has to be playing first, so that a refusal can be seen to leave the current source
    // and its playback alone.
    ASSERT_TRUE(playsBySource(player, QUrl::fromLocalFile(clip)));

    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside.webm"));
    // A copy of the good clip, so that it can only be refused for where it is and not for what it
    // holds.
    ASSERT_TRUE(QFile::copy(clip, outside));
    // Inside by name, outside by its canonical path.
    const QString link = mediaFolder + QStringLiteral("/link.webm");
    ASSERT_TRUE(QFile::link(outside, link));
    const QUrl refused[] = {
        QUrl(QStringLiteral("avdevice://video=0")),
        QUrl(QStringLiteral("qrc:/x")),
        QUrl(QStringLiteral("v4l2:///dev/video0")),
        QUrl(QStringLiteral("rtsp://127.0.0.1/x")),
        QUrl::fromLocalFile(outside),
        QUrl::fromLocalFile(link),
        QUrl::fromLocalFile(mediaFolder + QStringLiteral("/missing.webm")),
        QUrl::fromLocalFile(mediaFolder + QStringLiteral("/../outside.webm")),
        QUrl(outside),
        QUrl(QStringLiteral("http:///clip.webm")),
    };
    for (const QUrl& url : refused) {
        SCOPED_TRACE(url.toString().toStdString());
        LogCapture log;
        QSignalSpy sources(player, &ReceiverPlayer::sourceChanged);
        player->setSource(url);
        // One line per refusal, neither silence nor a repeat. The log and the spy are made anew
        // for each link, so the counts do not add up over the loop.
        EXPECT_EQ(log.count("ReceiverPlayer: "), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(sources.count(), 0);
        EXPECT_EQ(player->source(), QUrl::fromLocalFile(clip));
        EXPECT_EQ(player->playerState(), QTMediafluxPlayer::PLAYER_PLAYING);
    }
    // The media folder is shared by the suite, so the link must not stay behind for other tests.
    QFile::remove(link);

    // A clip over plain http plays.
    network_tools::CheckServer web;
    ASSERT_TRUE(QFile::copy(clip, web.path(QStringLiteral("clip.webm"))));
    web.start();
    ASSERT_TRUE(playsBySource(player, QUrl(web.url(QStringLiteral("clip.webm")))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->totalTime() == "00:00:12"; }, 5000));

    // A redirect ends the stream where it was answered.
    CountingServer target;
    // The target comes first because the redirector is built with its address.
    CountingServer redirector(target.url(QStringLiteral("clip.webm")));
    QSignalSpy failed(player, &QTMediafluxPlayer::playerError);
    player->setSource(QUrl(redirector.url(QStringLiteral("clip.webm"))));
    // The stream has to fail and not just stall. The redirector's log shows that the request was
    // made, and the target's empty log that the player did not go on to the new address.
    EXPECT_TRUE(failed.wait(kPlayDeadlineMs));
    EXPECT_TRUE(redirector.requests().startsWith("GET /clip.webm")) << redirector.requests().toStdString();
    EXPECT_TRUE(target.requests().isEmpty()) << target.requests().toStdString();
    EXPECT_NE(player->playerState(), QTMediafluxPlayer::PLAYER_PLAYING);
}

TEST_F(ReceiverSessionTest, SpeakerStateAndVolumeReachTheSinkAndThePlayer)
{
    ReceiverSession session;
    ReceiverPlayer* player = session.player();
    ASSERT_TRUE(playsBySource(player, QUrl::fromLocalFile(clip)));

    // One call has two effects, checked apart: the player's own mute flag and the mute of the sink
    // as the sound server reports it. The recording then shows that nothing is heard.
    session.setOutputEnabled(false);
    EXPECT_FALSE(session.outputEnabled());
    EXPECT_TRUE(player->muted());
    EXPECT_EQ(lumaro_test::Shell("pactl get-sink-mute rig_sink"), "Mute: yes");
    QString stat = heard();
    EXPECT_LT(lumaro_test::StatValue(stat, "Maximum amplitude"), 0.01) << stat.toStdString();

    session.setOutputEnabled(true);
    EXPECT_TRUE(session.outputEnabled());
    EXPECT_FALSE(player->muted());
    EXPECT_EQ(lumaro_test::Shell("pactl get-sink-mute rig_sink"), "Mute: no");
    stat = heard();
    EXPECT_NEAR(lumaro_test::StatValue(stat, "Rough frequency"), kToneHz, 50) << stat.toStdString();

    QSignalSpy volume(player, &ReceiverPlayer::volumeChanged);
    session.setOutputVolume(0.5f);
    // The same value again must not signal a second change, hence one volumeChanged for two calls.
    session.setOutputVolume(0.5f);
    EXPECT_EQ(volume.count(), 1);
    EXPECT_DOUBLE_EQ(player->volume(), 0.5);
    // The player takes 0.5 as it is, while the sink stands at 20%, so the two scales differ.
    // Reading the volume back through the session gives 0.5 again, within 0.005.
    EXPECT_TRUE(lumaro_test::Shell("pactl get-sink-volume rig_sink").contains(" 20% "))
        << lumaro_test::Shell("pactl get-sink-volume rig_sink").toStdString();
    EXPECT_NEAR(session.outputVolume(), 0.5f, 0.005);
    // The sink outlives the test, and its volume would lower the loudness that later recordings
    // are checked against.
    session.setOutputVolume(1.0f);
}

} // namespace
