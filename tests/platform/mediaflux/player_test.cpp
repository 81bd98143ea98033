// The player over a clip made by ffmpeg, with its sound going to the rig's
// PulseAudio null sink.
#include "mediatestkit.h"

#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qtmediafluxplayer.h"

#include "countingserver.h"
#include "logcapture.h"
#include "networktools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace mediaflux;

namespace {

// Times are in microseconds. This is the "-t 2" given to ffmpeg below, so the two must change
// together.
constexpr qlonglong kClipUs = 2000000;
// 1000000 / 25 = 40000, which makes the clip's pictures number 0 to 49, the last one starting at
// 1960000.
constexpr qlonglong kFrameUs = 40000; // 25 frames per second

// One clip is encoded for the whole suite and kept in a shared temporary directory; tests add
// files of their own beside it under other names. Players are not shared: each test creates its
// own.
class Player : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initialize();
        dir = new QTemporaryDir();
        // The "-g 25" option puts key frames at most one second apart, so a seek to an arbitrary
        // picture has to start decoding no more than 25 pictures earlier.
        ASSERT_TRUE(mediatest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                                          "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264",
                                          "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac", "-shortest",
                                          dir->filePath("clip.mp4")}));
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the clip and whatever the tests wrote next to
        // it.
        delete dir;
        dir = nullptr;
    }

    // Opens the clip and waits until it is ready.
    void open(QTMediafluxPlayer& player)
    {
        // The wait counts only signals that arrive after it begins, so playerReady has to come
        // through the event loop and not from within setPath.
        QSignalSpy ready(&player, &QTMediafluxPlayer::playerReady);
        player.setPath(dir->filePath("clip.mp4"));
        ASSERT_TRUE(ready.wait(20000));
    }

    // Returns pactl's listing of the streams now playing on the PulseAudio server, whichever
    // program they belong to. With no stream the text lacks "Sink Input #", and if pactl cannot
    // run it is empty, so callers poll until the words they need turn up.
    static QString sinkInputs()
    {
        QProcess pactl;
        pactl.start("pactl", {"list", "sink-inputs"});
        pactl.waitForFinished(10000);
        return QString::fromUtf8(pactl.readAllStandardOutput());
    }

    // The text reaches the disk when the QFile is closed by its destructor, so the file is
    // complete once this returns.
    static void write(const QString& path, const QString& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    static QTemporaryDir* dir;
};
QTemporaryDir* Player::dir = nullptr;

TEST_F(Player, OpensReportsDurationAndPlaysToTheEnd)
{
    QTMediafluxPlayer player;
    // The spies are attached before the clip is opened, because the duration may be announced
    // before the player is ready.
    QSignalSpy duration(&player, &QTMediafluxPlayer::durationChanged);
    QSignalSpy started(&player, &QTMediafluxPlayer::playerStarted);
    QSignalSpy ended(&player, &QTMediafluxPlayer::endOfMedia);
    QSignalSpy stopped(&player, &QTMediafluxPlayer::playerStopped);
    QSignalSpy time(&player, &QTMediafluxPlayer::timeChanged);
    open(player);
    EXPECT_EQ(player.playerState(), QTMediafluxPlayer::PLAYER_READY);
    // Sound and picture need not end at exactly the same moment, so the length may be off by
    // 100000, or two and a half pictures.
    EXPECT_NEAR(player.duration(), kClipUs, 100000);
    ASSERT_GE(duration.count(), 1);
    // The signal's last value and the getter must agree, or a view that follows the signal would
    // show another length.
    EXPECT_EQ(duration.last().at(0).toLongLong(), player.duration());
    // The first picture is there before playing.
    ASSERT_TRUE(player.currentFrame());
    EXPECT_EQ(player.currentFrame()->width, 160);

    player.play();
    // No event loop runs between play() and these checks, so the state and the signal must change
    // within the call itself.
    EXPECT_EQ(player.playerState(), QTMediafluxPlayer::PLAYER_PLAYING);
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_EQ(player.playerState(), QTMediafluxPlayer::PLAYER_STOPPED);
    EXPECT_EQ(stopped.count(), 1);
    ASSERT_GE(time.count(), 2);
    // Three pictures of slack: the last reported time may lie between 1880000 and 2120000.
    EXPECT_NEAR(time.last().at(0).toLongLong(), kClipUs, 3 * kFrameUs);
    // The bound is 1920000, so the picture left on show must be number 48 or 49. Reaching the end
    // keeps that picture, whereas stop() drops it.
    EXPECT_GE(player.currentFrame()->timestamp, kClipUs - 2 * kFrameUs);
}

TEST_F(Player, MissingFileReportsFailureToOpen)
{
    QTMediafluxPlayer player;
    QSignalSpy failed(&player, &QTMediafluxPlayer::playerError);
    QSignalSpy ready(&player, &QTMediafluxPlayer::playerReady);
    player.setPath(dir->filePath("missing.mp4"));
    // Opening fails through the event loop too: the signal has to arrive after setPath has
    // returned.
    ASSERT_TRUE(failed.wait(20000));
    EXPECT_FALSE(failed.first().at(0).toString().isEmpty());
    EXPECT_EQ(player.playerState(), QTMediafluxPlayer::PLAYER_ERROR);
    EXPECT_EQ(ready.count(), 0);
    // Playing what failed does nothing.
    player.play();
    EXPECT_EQ(player.playerState(), QTMediafluxPlayer::PLAYER_ERROR);
}

TEST_F(Player, PausedSeekLandsWithinOneFrame)
{
    QTMediafluxPlayer player;
    open(player);
    player.pause();
    // The state is compared with the plain number, so renumbering the enum fails here even if its
    // names stay the same.
    EXPECT_EQ(static_cast<int>(player.playerState()), 7);
    // The targets are pictures 30, 13 and 49, which takes the seek forwards, backwards and then to
    // the clip's last picture.
    for (qlonglong target : {1200000LL, 520000LL, 1960000LL}) {
        SCOPED_TRACE(target);
        QSignalSpy updated(&player, &QTVideoSource::frameUpdated);
        player.seek(target);
        bool landed = false;
        // At most 100 waits of 200 ms, or 20 seconds. The result of a wait is ignored because the
        // right picture may already be there, and pictures from before the seek may still arrive;
        // what counts is the timestamp of the current one.
        for (int i = 0; i < 100 && !landed; ++i) {
            updated.wait(200);
            auto frame = player.currentFrame();
            landed = frame && qAbs(frame->timestamp - target) <= kFrameUs;
        }
        EXPECT_TRUE(landed) << player.currentFrame()->timestamp;
        // The reported time has to follow the seek although the player is paused and no clock is
        // running.
        EXPECT_NEAR(player.elapsedTime(), target, kFrameUs);
    }
}

TEST_F(Player, SoundReachesTheOutputAndFollowsMute)
{
    QTMediafluxPlayer player;
    player.setVolume(0.5);
    open(player);
    player.play();
    QString inputs;
    for (int i = 0; i < 50 && !inputs.contains("Sink Input #"); ++i) {
        // The temporary spy serves as a pause of up to 100 ms that keeps the event loop turning,
        // which a plain sleep would not do.
        QSignalSpy(&player, &QTMediafluxPlayer::timeChanged).wait(100);
        inputs = sinkInputs();
    }
    ASSERT_TRUE(inputs.contains("Sink Input #")) << qPrintable(inputs);
    // Seeing "no" first shows that the "yes" awaited below is the work of mute() and not the
    // stream's initial state.
    EXPECT_TRUE(inputs.contains("Mute: no")) << qPrintable(inputs);
    player.mute();
    // The loop starts with the listing from before mute(), so it asks pactl again at least once.
    for (int i = 0; i < 50 && !inputs.contains("Mute: yes"); ++i) {
        QSignalSpy(&player, &QTMediafluxPlayer::timeChanged).wait(100);
        inputs = sinkInputs();
    }
    EXPECT_TRUE(inputs.contains("Mute: yes")) << qPrintable(inputs);
}

TEST_F(Player, StopsAndIsDestroyedWhilePlaying)
{
    // Round 0 goes through stop() before destruction; rounds 1 and 2 destroy the player while it
    // is still playing.
    for (int round = 0; round < 3; ++round) {
        auto player = std::make_unique<QTMediafluxPlayer>();
        open(*player);
        QSignalSpy stopped(player.get(), &QTMediafluxPlayer::playerStopped);
        player->setPendingPlay(true);
        player->play();
        // Lets the event loop run until the first time update, or 300 ms at most, so that playback
        // is under way.
        QSignalSpy(player.get(), &QTMediafluxPlayer::timeChanged).wait(300);
        if (round == 0) {
            player->stop();
            EXPECT_EQ(stopped.count(), 1);
            EXPECT_EQ(player->playerState(), QTMediafluxPlayer::PLAYER_STOPPED);
            // An explicit stop drops the picture, unlike running to the end of the media, after
            // which the last one remains.
            EXPECT_FALSE(player->currentFrame());
        }
        // Destroyed with pictures and bus messages still in flight.
        player.reset();
    }
}

TEST_F(Player, ResumingAfterAPauseIsNoNewStart)
{
    QTMediafluxPlayer player;
    QSignalSpy started(&player, &QTMediafluxPlayer::playerStarted);
    open(player);
    player.play();
    // A pause followed by play() continues the same run, so playerStarted stays at one; only the
    // stop() further down makes the next play() count as a start. The event loop does not run
    // between these calls, so the signals must be emitted within them.
    player.pause();
    player.play();
    EXPECT_EQ(player.playerState(), QTMediafluxPlayer::PLAYER_PLAYING);
    EXPECT_EQ(started.count(), 1);
    player.stop();
    player.play();
    EXPECT_EQ(started.count(), 2);
}

TEST_F(Player, PendingPlayStartsOnceReady)
{
    QTMediafluxPlayer player;
    QSignalSpy started(&player, &QTMediafluxPlayer::playerStarted);
    // The wish to play is recorded before there is anything to play, and nothing here calls
    // play(): the player has to start by itself on becoming ready.
    player.setPendingPlay(true);
    open(player);
    EXPECT_EQ(player.playerState(), QTMediafluxPlayer::PLAYER_PLAYING);
    EXPECT_EQ(started.count(), 1);
}

// Manifests name their segments' addresses, which their demuxers would fetch
// past the source element; none is fetched and the manifest fails to open.
TEST_F(Player, AdaptiveManifestsFailWithoutFetchingWhatTheyName)
{
    // This server stands behind the addresses named in the manifests and records its requests, so
    // a single fetched segment would show up. The other server hands out the manifests themselves.
    CountingServer segments;
    network_tools::CheckServer web;
    struct Manifest {
        const char* name;
        QString text;
    };
    const Manifest manifests[] = {
        {"list.m3u8",
         QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                        "#EXTINF:2.0,\n%1\n#EXT-X-ENDLIST\n")
             .arg(segments.url(QStringLiteral("hls-segment.ts")))},
        {"show.mpd",
         QStringLiteral("<?xml version=\"1.0\"?>\n"
                        "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                        "mediaPresentationDuration=\"PT2S\" minBufferTime=\"PT1S\" "
                        "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">\n"
                        " <Period><AdaptationSet mimeType=\"video/mp4\">\n"
                        "  <Representation id=\"v\" bandwidth=\"100000\" codecs=\"avc1.42c00d\" width=\"160\" "
                        "height=\"120\"><BaseURL>%1</BaseURL></Representation>\n"
                        " </AdaptationSet></Period>\n</MPD>\n<!-- %2 -->\n")
             .arg(segments.url(QStringLiteral("dash-segment.mp4")))
             // Over http its type is found only past the typefinder's first look.
             .arg(QString(8192, QLatin1Char('x')))},
    };
    // Each manifest is written twice, to be opened once as a local file and once over http.
    for (const Manifest& manifest : manifests) {
        write(dir->filePath(QString::fromLatin1(manifest.name)), manifest.text);
        write(web.path(QString::fromLatin1(manifest.name)), manifest.text);
    }
    ASSERT_TRUE(QFile::copy(dir->filePath("clip.mp4"), web.path("clip.mp4")));
    web.start();

    for (const Manifest& manifest : manifests) {
        const QString name = QString::fromLatin1(manifest.name);
        for (const QString& source : {dir->filePath(name), web.url(name)}) {
            SCOPED_TRACE(source.toStdString());
            QTMediafluxPlayer player;
            QSignalSpy failed(&player, &QTMediafluxPlayer::playerError);
            QSignalSpy ready(&player, &QTMediafluxPlayer::playerReady);
            // With play pending, a manifest that did open would go straight on to playing, which
            // gives a demuxer the greatest chance to fetch its segments.
            player.setPendingPlay(true);
            player.setPath(source);
            ASSERT_TRUE(failed.wait(20000));
            EXPECT_EQ(ready.count(), 0);
            EXPECT_EQ(player.playerState(), QTMediafluxPlayer::PLAYER_ERROR);
            // Checked after the failure has been reported, so requests made while the manifest was
            // being opened are counted.
            EXPECT_TRUE(segments.requests().isEmpty()) << segments.requests().toStdString();
        }
    }

    // A plain clip over http still plays.
    QTMediafluxPlayer player;
    // Shows that the failures above come from the manifests and not from http as such.
    QSignalSpy started(&player, &QTMediafluxPlayer::playerStarted);
    player.setPendingPlay(true);
    player.setPath(web.url("clip.mp4"));
    ASSERT_TRUE(started.wait(20000));
    EXPECT_NEAR(player.duration(), kClipUs, 100000);
}

// A link's path or query may carry a token: the log and the error name the
// media by its scheme and host, or a file by its name.
TEST_F(Player, TheLogNamesTheMediaOnlyByItsHostOrFileName)
{
    CountingServer web;
    const QString folder = QStringLiteral("private-folder");
    const QString token = QStringLiteral("s3cr3t");
    // The address or path to open, and the part of it that must still be readable in the log or
    // the error.
    struct Case {
        QString source;
        QString shown;
    };
    const Case cases[] = {
        {web.url(folder + QStringLiteral("/clip.mp4?token=") + token), QStringLiteral("http://127.0.0.1")},
        {dir->filePath(folder + QStringLiteral("/missing-clip.mp4")), QStringLiteral("missing-clip.mp4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        // Created before the player so that lines written while opening are caught as well.
        LogCapture log;
        QTMediafluxPlayer player;
        QSignalSpy failed(&player, &QTMediafluxPlayer::playerError);
        player.setPath(c.source);
        ASSERT_TRUE(failed.wait(20000));
        // Log lines and error message are joined into one text, so a leak through either of them
        // fails the checks.
        const QString all = log.lines().join(QLatin1Char('\n')) + QLatin1Char('\n')
            + failed.first().at(0).toString();
        EXPECT_FALSE(all.contains(folder)) << all.toStdString();
        EXPECT_FALSE(all.contains(token)) << all.toStdString();
        EXPECT_TRUE(all.contains(c.shown)) << all.toStdString();
    }
    // The full address, query included, must still reach the server: it is shortened for display
    // and not for the request.
    EXPECT_TRUE(web.requests().startsWith("GET /private-folder/clip.mp4?token=s3cr3t"))
        << web.requests().toStdString();
}

// The shown picture converts with the matrix and range the file's colorimetry
// states; an untagged small file gets BT.601 limited range by the view's rule.
TEST_F(Player, PicturesCarryTheFilesColourMatrixAndRange)
{
    // For every case, the ffmpeg options that tag the clip and the matrix and range expected of
    // its first picture. Both bt470bg and smpte170m stand for the BT.601 matrix, and the smpte170m
    // case names no range, which has to come out as limited.
    const struct {
        const char* name;
        QStringList tags;
        ColorMatrix matrix;
        ColorRange range;
    } cases[] = {
        {"bt709", {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_range", "tv"}, COLOR_MATRIX_BT709,
         COLOR_RANGE_LIMITED},
        {"bt470bg", {"-pix_fmt", "yuv420p", "-colorspace", "bt470bg", "-color_range", "tv"}, COLOR_MATRIX_BT601,
         COLOR_RANGE_LIMITED},
        {"smpte170m", {"-pix_fmt", "yuv420p", "-colorspace", "smpte170m"}, COLOR_MATRIX_BT601, COLOR_RANGE_LIMITED},
        {"yuvj420p", {"-pix_fmt", "yuvj420p"}, COLOR_MATRIX_BT601, COLOR_RANGE_FULL},
        {"pc_bt709", {"-pix_fmt", "yuv420p", "-color_range", "pc", "-colorspace", "bt709"}, COLOR_MATRIX_BT709,
         COLOR_RANGE_FULL},
        {"untagged", {"-pix_fmt", "yuv420p"}, COLOR_MATRIX_BT601, COLOR_RANGE_LIMITED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir->filePath(QString("%1.mp4").arg(c.name));
        // The tags follow the input, so ffmpeg applies them to the file it writes and not to the
        // generated source.
        ASSERT_TRUE(mediatest::runFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
                                                     "-frames:v", "5"}
                                         + c.tags + QStringList{"-c:v", "libx264", "-preset", "ultrafast", file}));
        QTMediafluxPlayer player;
        QSignalSpy ready(&player, &QTMediafluxPlayer::playerReady);
        player.setPath(file);
        ASSERT_TRUE(ready.wait(20000));
        const auto frame = player.currentFrame();
        ASSERT_TRUE(frame);
        // The comparison uses the resolved matrix, since the frame's own field may be left
        // unspecified; that raw value is printed on failure.
        EXPECT_EQ(effectiveColorMatrix(*frame), c.matrix) << frame->colorMatrix;
        EXPECT_EQ(effectiveColorRange(*frame), c.range) << frame->colorRange;
    }
}

} // namespace
