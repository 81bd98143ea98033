// The whole program with the test key exchange: the local meeting advertises
// AirPlay on the rig's second address, a sender's mirrored bars fill the main
// window and its tone reaches the sink while it presents, a second sender
// replaces it; media a sender names by address plays in the window and obeys
// the sender's controls; only a sender that shows something replaces the
// presenter; a sender's id names its own connection only, also when it drops
// and rejoins before the GUI thread has heard of the drop; a media server that
// sends one byte a second holds up no other sender, replacement, stop or exit.
#include "airplaypeer.h"
#include "avahipeer.h"
#include "programfixture.h"
#include "programhook.h"
#include "tests/support/steadysound.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"
#include "tests/libs/airplay/urlplayback/url_sender.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <cmath>
#include <fstream>
#include <sstream>
#include <iostream>

namespace {

// The whole screen, grabbed by ffmpeg from the rig's X server.
QImage grabScreen()
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("x11grab"), QStringLiteral("-video_size"), QStringLiteral("1280x720"),
                  QStringLiteral("-i"), qEnvironmentVariable("DISPLAY") + QStringLiteral("+0,0"),
                  QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("image2pipe"),
                  QStringLiteral("-vcodec"), QStringLiteral("png"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(20000))
        return QImage();
    return QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG");
}

class AirplayProgramTest : public ProgramTest
{
protected:
    static void SetUpTestSuite()
    {
        ProgramTest::SetUpTestSuite();
        // A tone long enough for the steady-sound measure without a seam.
        s_media = castingtest::MakeSenderMedia("testsrc=size=640x360:rate=30", 30).release();
        ASSERT_TRUE(s_media);
    }
    static void TearDownTestSuite()
    {
        delete s_media;
        s_media = nullptr;
        ProgramTest::TearDownTestSuite();
    }

    // The AirPlay service of the rig side as the peer side browses it.
    static avahi_peer::Service browseAirplay()
    {
        for (const avahi_peer::Service& service : avahi_peer::browse(QStringLiteral("_airplay._tcp")))
            if (service.address == QLatin1String("10.213.0.5"))
                return service;
        return {};
    }
    // The started program's AirPlay service once the peer side sees it; port 0 when it did not appear.
    avahi_peer::Service advertised()
    {
        avahi_peer::Service service;
        if (!waitForLog(QStringLiteral("Trying to start airiplay with Ip \"10.213.0.5\" and name")))
            return service;
        castingtest::WaitUntil(
            [&] {
                service = browseAirplay();
                return service.port > 0;
            },
            60000);
        return service;
    }
    // A local meeting with AirPlay on, the pairing state in the data folder.
    void prepareProgram(network_tools::CheckServer& check)
    {
        check.start();
        writeLocalMeetingConfiguration(check.url());
        qputenv("PELORUS_STATE_DIR", m_data->filePath(QStringLiteral("pelorus")).toUtf8());
    }

    inline static QTemporaryDir* s_media = nullptr;
};

// Four points of the picture have the colour (the grab's centre has the pointer).
bool ShowsColour(const QImage& image, int r, int g, int b)
{
    if (image.isNull())
        return false;
    for (const QPointF& at : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)})
        if (!castingtest::Near(image.pixel(int(at.x() * image.width()), int(at.y() * image.height())), r, g, b))
            return false;
    return true;
}

TEST_F(AirplayProgramTest, MirroredSenderFillsTheMainWindowAndASecondReplacesIt)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    prepareProgram(check);
    // A name the user gave, which AirPlay advertises.
    writeUserSettings("hostname=Lumaro Room\n");

    auto run = start(LUMARO_TEST_KEYS_PROGRAM);
    // The receiver's volume at 100 %, where the sink plays what was sent.
    QProcess::execute("pactl", {"set-sink-volume", "rig_sink", "100%"});
    const avahi_peer::Service service = advertised();
    ASSERT_GT(service.port, 0) << allLogs().toStdString();
    EXPECT_EQ(service.name, QStringLiteral("Lumaro Room"));

    castingtest::Sender first(s_media->path(), service.port, QStringLiteral("First"),
                              QStringLiteral("aa:bb:cc:dd:ee:21"), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(first.says(QStringLiteral("streaming=1"))) << first.output.toStdString();
    EXPECT_TRUE(castingtest::WaitUntil([] { return castingtest::HasBars(grabScreen()); }, 60000))
        << allLogs().toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("Making presenter the call \"aa:bb:cc:dd:ee:21\"")));
    const steadysound::Result heard = steadysound::Record(1000.0, steadysound::SineRms(castingtest::kSenderTonePeak), 15);
    EXPECT_TRUE(heard.steady()) << heard.describe();
    std::cout << "AirPlay mirroring with ALAC: " << heard.describe() << std::endl;

    castingtest::Sender second(s_media->path(), service.port, QStringLiteral("Second"),
                               QStringLiteral("aa:bb:cc:dd:ee:22"), QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(second.says(QStringLiteral("streaming=1"))) << second.output.toStdString();
    EXPECT_TRUE(first.says(QStringLiteral("closed=control"))) << first.output.toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("Making presenter the call \"aa:bb:cc:dd:ee:22\"")))
        << allLogs().toStdString();
    EXPECT_TRUE(castingtest::WaitUntil([] { return castingtest::HasBars(grabScreen()); }, 60000));

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
}

// An AirPlay audio sender (no mirroring) sends its frames once, in real time,
// in each audio format one after the other: the room hears the tone
// steadily, at its level.
TEST_F(AirplayProgramTest, AnAudioSendersToneIsHeardSteadilyInEachFormat)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    prepareProgram(check);
    auto run = start(LUMARO_TEST_KEYS_PROGRAM);
    QProcess::execute("pactl", {"set-sink-volume", "rig_sink", "100%"});
    const avahi_peer::Service service = advertised();
    ASSERT_GT(service.port, 0) << allLogs().toStdString();

    const struct {
        const char* name;
        QStringList media;
    } formats[] = {
        {"AirPlay audio with ALAC", {"--m4a", s_media->filePath("tone.m4a")}},
        {"AirPlay audio with AAC-ELD", {"--eld"}},
    };
    int listened = 0;
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        // The last stream has ended, and its frames played, before the next one's tone is listened for.
        if (listened++)
            EXPECT_TRUE(waitForLog(QStringLiteral("CustomPelorusConnectionInterface::CBDeInitAudio"), 1, 20000))
                << allLogs().toStdString();
        QProcess sender;
        sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sender.start("/usr/bin/python3",
                     QStringList{QString(LUMARO_SOURCE_DIR) + "/tests/peers/airplay_stream_sender.py", "audio",
                                 "--port", QString::number(service.port), "--k0",
                                 QString::fromStdString(airplaytest::Hex(airplaytest::TestKeys().streamK0.data(), 16)),
                                 "--source", "127.0.0.2"}
                         + format.media);
        EXPECT_TRUE(castingtest::HeardSteadily(format.name, castingtest::kSenderTonePeak))
            << allLogs().toStdString();
        EXPECT_TRUE(sender.waitForFinished(60000));
        EXPECT_TRUE(sender.readAllStandardOutput().contains("audio_status=200"));
    }

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
}

TEST_F(AirplayProgramTest, OnlyASenderThatShowsSomethingReplacesThePresenter)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    prepareProgram(check);
    auto run = start(LUMARO_TEST_KEYS_PROGRAM);
    const avahi_peer::Service service = advertised();
    ASSERT_GT(service.port, 0) << allLogs().toStdString();

    castingtest::Sender mirroring(s_media->path(), service.port, QStringLiteral("A"), QStringLiteral("aa:bb:cc:dd:ee:31"),
                                  QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(mirroring.says(QStringLiteral("streaming=1"))) << mirroring.output.toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("Making presenter the call \"aa:bb:cc:dd:ee:31\""))) << allLogs().toStdString();
    ASSERT_TRUE(castingtest::WaitUntil([] { return castingtest::HasBars(grabScreen()); }, 60000));

    // A sender without a stream key (its streams are refused) and one whose
    // "/play" names nothing: neither takes the screen, both go after 10 s.
    QElapsedTimer joined;
    joined.start();
    castingtest::Sender refused(s_media->path(), service.port, QStringLiteral("B"), QStringLiteral("aa:bb:cc:dd:ee:32"),
                                QStringLiteral("127.0.0.3"), {QStringLiteral("--no-stream-key")});
    ASSERT_TRUE(refused.says(QStringLiteral("holding=1"))) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(QStringLiteral("mirroring_status=500"))) << refused.output.toStdString();
    airplaytest::UrlSender empty(service.port, "127.0.0.4");
    empty.Send("{\"op\": \"request\", \"target\": \"/play\", \"session\": \"S1\"}");
    EXPECT_FALSE(empty.WaitLine({"\"answer\"", "200 OK"}, std::chrono::seconds(10)).empty());
    const QString dropped = QStringLiteral("showed no picture or sound in time; dropped");
    int barsLost = 0;
    castingtest::WaitUntil(
        [&] {
            barsLost += !castingtest::HasBars(grabScreen());
            return allLogs().count(dropped) >= 2;
        },
        60000);
    EXPECT_EQ(allLogs().count(dropped), 2) << allLogs().toStdString();
    EXPECT_GE(joined.elapsed(), 9000) << "not before the limit";
    EXPECT_EQ(barsLost, 0) << "the presenter's picture stayed";
    EXPECT_TRUE(refused.says(QStringLiteral("closed=control"))) << refused.output.toStdString();
    EXPECT_FALSE(mirroring.says(QStringLiteral("closed=control"), 100)) << "the presenter was kept";
    EXPECT_EQ(allLogs().count(QStringLiteral("Making presenter the call")), 1);

    // A sender that mirrors does replace it, and one that only plays sound replaces that.
    castingtest::Sender proper(s_media->path(), service.port, QStringLiteral("B"), QStringLiteral("aa:bb:cc:dd:ee:33"),
                               QStringLiteral("127.0.0.5"));
    ASSERT_TRUE(proper.says(QStringLiteral("streaming=1"))) << proper.output.toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("Making presenter the call \"aa:bb:cc:dd:ee:33\""))) << allLogs().toStdString();
    EXPECT_TRUE(mirroring.says(QStringLiteral("closed=control"))) << mirroring.output.toStdString();
    castingtest::Sender sound(s_media->path(), service.port, QStringLiteral("D"), QStringLiteral("aa:bb:cc:dd:ee:34"),
                              QStringLiteral("127.0.0.6"), {QStringLiteral("--audio-only")});
    ASSERT_TRUE(sound.says(QStringLiteral("streaming=1"))) << sound.output.toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("Making presenter the call \"aa:bb:cc:dd:ee:34\""))) << allLogs().toStdString();
    EXPECT_TRUE(proper.says(QStringLiteral("closed=control"))) << proper.output.toStdString();

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
}

TEST_F(AirplayProgramTest, ASendersIdIsItsConnectionsAndARejoinBeforeTheDropIsHeardKeepsItsPicture)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    prepareProgram(check);
    const QString hookPath = m_data->filePath(QStringLiteral("hook"));
    m_extraEnv.insert(QStringLiteral("LUMARO_TEST_HOOK"), hookPath);
    auto run = start(LUMARO_TEST_KEYS_PROGRAM);
    const avahi_peer::Service service = advertised();
    ASSERT_GT(service.port, 0) << allLogs().toStdString();
    const QString id = QStringLiteral("aa:bb:cc:dd:ee:41");
    const QString presenting = QStringLiteral("Making presenter the call \"") + id + QStringLiteral("\"");

    auto first = std::make_unique<castingtest::Sender>(s_media->path(), service.port, QStringLiteral("A"), id,
                                                       QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(first->says(QStringLiteral("streaming=1"))) << first->output.toStdString();
    ASSERT_TRUE(waitForLog(presenting)) << allLogs().toStdString();

    // Senders naming the presenter's id, a reserved id or an over-long one
    // come and go: the presenter and its session stay.
    for (const QString& named : {id, QStringLiteral("all"), QString(300, QLatin1Char('x'))}) {
        castingtest::Sender other(s_media->path(), service.port, QStringLiteral("B"), named, QStringLiteral("127.0.0.3"),
                                  {QStringLiteral("--no-stream-key")});
        // Held, or turned away at its set-up or later: the timing is the receiver's.
        EXPECT_TRUE(castingtest::WaitUntil(
            [&] {
                return other.says(QStringLiteral("holding=1"), 0) || other.says(QStringLiteral("closed=setup"), 0)
                    || other.says(QStringLiteral("closed=control"), 0);
            },
            30000))
            << other.output.toStdString();
        QThread::msleep(1000);
    }
    EXPECT_FALSE(first->says(QStringLiteral("closed=control"), 2000)) << first->output.toStdString();
    EXPECT_TRUE(castingtest::HasBars(grabScreen()));
    EXPECT_EQ(allLogs().count(presenting), 1);

    // The GUI thread held while the sender drops and comes back under the same id.
    QLocalSocket hook;
    ASSERT_TRUE(HoldGuiThread(hook, hookPath, 15000));
    const QString dropHeard = QStringLiteral("AirplayPrivate::onClientDisconnected(QString, QString, QString, airplay::ConnectionRef) \"") + id;
    const QString joinHeard = QStringLiteral("AirplayPrivate::onClientConnected(QString, QString, QString, airplay::ConnectionRef) \"") + id;
    first->leave();
    EXPECT_TRUE(first->says(QStringLiteral("stopped=1"))) << first->output.toStdString();
    first.reset();
    EXPECT_TRUE(waitForLog(dropHeard, 1, 10000));
    castingtest::Sender again(s_media->path(), service.port, QStringLiteral("A"), id, QStringLiteral("127.0.0.4"));
    EXPECT_TRUE(again.says(QStringLiteral("streaming=1"))) << again.output.toStdString();
    EXPECT_TRUE(waitForLog(joinHeard, 2, 10000));
    EXPECT_EQ(hook.bytesAvailable(), 0) << "the GUI thread heard of the drop only after the rejoin";
    ASSERT_TRUE(hook.waitForReadyRead(30000));
    EXPECT_EQ(hook.readLine().trimmed(), QByteArray("held"));

    // The rejoined sender keeps its connection and shows its picture.
    EXPECT_TRUE(waitForLog(presenting, 2)) << allLogs().toStdString();
    EXPECT_TRUE(castingtest::WaitUntil([] { return castingtest::HasBars(grabScreen()); }, 60000));
    EXPECT_FALSE(again.says(QStringLiteral("closed=control"), 5000)) << again.output.toStdString();

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string UrlRequest(const std::string& method, const std::string& target)
{
    return "{\"op\": \"request\", \"method\": " + Quoted(method) + ", \"target\": " + Quoted(target)
           + ", \"session\": \"S1\"}";
}

// The position the sender's "GET /scrub" reports; NaN without an answer.
double ScrubPosition(airplaytest::UrlSender& sender)
{
    const size_t from = sender.LineCount();
    sender.Send(UrlRequest("GET", "/scrub"));
    const std::string answer = sender.WaitLine({"\"answer\"", "position: "}, std::chrono::seconds(10), from);
    const size_t at = answer.find("position: ");
    return at == std::string::npos ? std::nan("") : std::atof(answer.c_str() + at + 10);
}

TEST_F(AirplayProgramTest, MediaByAddressPlaysInTheWindowAndFollowsTheSendersControls)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    // One flat colour each, 40 s, 1 s between key frames; an MP4 file and
    // HLS playlists of transport stream and fragmented MP4 segments.
    struct Item {
        const char* name;
        const char* file;
        const char* path;
        int r, g, b;
        const char* format;
    } const items[] = {
        {"mp4", "clip.mp4", "/range/clip.mp4", 0x20, 0x40, 0xd0, "-movflags +faststart"},
        {"hls-ts", "ts/index.m3u8", "/ts/index.m3u8", 0x20, 0xb0, 0x40, "-f hls -hls_time 2 -hls_list_size 0"},
        // Fragments as byte ranges of one file per rendition, the sound its own rendition.
        {"hls-fmp4", "fmp4/v%v.m3u8", "/range/fmp4/master.m3u8", 0xd0, 0x30, 0x30,
         "-map 0:v -map 1:a -ac 2 -f hls -hls_time 2 -hls_playlist_type vod -hls_segment_type fmp4 "
         "-hls_flags single_file -master_pl_name master.m3u8 -var_stream_map 'v:0,agroup:aud a:0,agroup:aud'"},
    };
    airplaytest::ServedFolder served("/tmp/airplay-program-media.XXXXXX", [&](const std::string& dir) {
        airplaytest::RunCommand("mkdir -p '" + dir + "/ts' '" + dir + "/fmp4'");
        for (const Item& item : items) {
            char colour[16];
            std::snprintf(colour, sizeof(colour), "0x%02x%02x%02x", item.r, item.g, item.b);
            if (!airplaytest::MakeMedia(dir,
                                        std::string("-f lavfi -i color=c=") + colour
                                            + ":size=640x360:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                                              "-t 40 -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac "
                                            + item.format,
                                        item.file))
                return false;
        }
        return true;
    });
    ASSERT_TRUE(served.ready) << airplaytest::ReadWholeFile(served.dir + "/server.log");
    served.api.reset(); // the program makes its own

    network_tools::CheckServer check;
    prepareProgram(check);
    auto run = start(LUMARO_TEST_KEYS_PROGRAM);
    const avahi_peer::Service service = advertised();
    ASSERT_GT(service.port, 0) << allLogs().toStdString();

    int source = 10;
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        airplaytest::UrlSender sender(service.port, "127.0.0." + std::to_string(source++));
        sender.Send("{\"op\": \"reverse\", \"session\": \"S1\"}");
        ASSERT_FALSE(sender.WaitLine({"101 Switching Protocols"}, std::chrono::seconds(10)).empty());
        sender.Send("{\"op\": \"request\", \"target\": \"/play\", \"session\": \"S1\", \"plist\": {\"Content-Location\": "
                    + Quoted(served.server.Url("http", item.path)) + ", \"Start-Position\": 0.0}}");
        ASSERT_FALSE(sender.WaitLine({"\"answer\"", "200 OK"}, std::chrono::seconds(10)).empty());
        QImage grab;
        EXPECT_TRUE(castingtest::WaitUntil(
            [&] {
                grab = grabScreen();
                return ShowsColour(grab, item.r, item.g, item.b);
            },
            60000))
            << "shown: " << (grab.isNull() ? std::string("nothing") : QColor(grab.pixel(grab.width() / 4, grab.height() / 4)).name().toStdString());

        // Playing: the position grows.
        const double first = ScrubPosition(sender);
        EXPECT_TRUE(castingtest::WaitUntil([&] { return ScrubPosition(sender) > first + 1.0; }, 30000)) << first;
        // Paused: it holds.
        sender.Send(UrlRequest("POST", "/rate?value=0.000000"));
        EXPECT_FALSE(sender.WaitLine({"\"state\": \"paused\""}, std::chrono::seconds(10)).empty());
        QThread::msleep(1500);
        const double held = ScrubPosition(sender);
        QThread::msleep(2000);
        EXPECT_NEAR(ScrubPosition(sender), held, 0.3);
        // A seek moves it to the key frame at or before the place asked for, and playing goes on from there.
        sender.Send(UrlRequest("POST", "/rate?value=1.000000"));
        sender.Send(UrlRequest("POST", "/scrub?position=30.500000"));
        EXPECT_TRUE(castingtest::WaitUntil(
            [&] {
                const double at = ScrubPosition(sender);
                return at >= 29.5 && at < 36.0;
            },
            30000))
            << ScrubPosition(sender);
        // Stopped: the window goes back to the home view.
        const int homes = allLogs().count(QStringLiteral("States.state: Home"));
        sender.Send(UrlRequest("POST", "/stop"));
        EXPECT_TRUE(waitForLog(QStringLiteral("States.state: Home"), homes + 1, 30000));
        EXPECT_TRUE(castingtest::WaitUntil([&] { return !ShowsColour(grabScreen(), item.r, item.g, item.b); }, 30000));
    }

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
}

// What the media server sent in its latest slow answer for a file, and how
// much of it it had sent when it saw the receiver close that connection (-1
// while it is open).
struct SlowAnswer {
    int request = 0;
    int sent = 0;
    int closedAt = -1;
};

SlowAnswer ReadSlowAnswer(const std::string& dir, const std::string& file)
{
    SlowAnswer answer;
    std::istringstream lines(airplaytest::ReadWholeFile(dir + "/slow"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name, what;
        int request = 0;
        int bytes = 0;
        words >> name >> request >> what >> bytes;
        if (name != file || request < answer.request)
            continue;
        if (request > answer.request)
            answer = SlowAnswer {request, 0, -1};
        if (what == "sent")
            answer.sent = bytes;
        else if (what == "closed")
            answer.closedAt = bytes;
    }
    return answer;
}

// A media server that sends its playlists one byte a second holds up nothing
// else: another sender pairs and mirrors meanwhile, and its picture replacing
// the playing sender, a "/stop", a "/play" that replaces a player and the
// program's exit each end the player's fetch by the server's next byte.
TEST_F(AirplayProgramTest, ASlowMediaServerHoldsUpNeitherOtherSendersNorStopReplacementAndExit)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    airplaytest::ServedFolder served("/tmp/airplay-program-slow.XXXXXX", [&](const std::string& dir) {
        for (const char* name : {"a.m3u8", "b.m3u8", "c.m3u8", "d.m3u8"}) {
            std::ofstream(dir + "/" + name) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                               "#EXTINF:2.0,\nsegment0.ts\n#EXT-X-ENDLIST\n";
        }
        return true;
    });
    ASSERT_TRUE(served.ready) << airplaytest::ReadWholeFile(served.dir + "/server.log");
    served.api.reset(); // the program makes its own
    const auto slow = [&](const char* file) { return ReadSlowAnswer(served.dir, std::string("/") + file); };
    const auto record = [&] { return airplaytest::ReadWholeFile(served.dir + "/slow"); };

    network_tools::CheckServer check;
    prepareProgram(check);
    auto run = start(LUMARO_TEST_KEYS_PROGRAM);
    const avahi_peer::Service service = advertised();
    ASSERT_GT(service.port, 0) << allLogs().toStdString();

    const auto askToPlay = [&](airplaytest::UrlSender& sender, const char* file) {
        const size_t from = sender.LineCount();
        sender.Send("{\"op\": \"request\", \"target\": \"/play\", \"session\": \"S1\", \"plist\": {\"Content-Location\": "
                    + Quoted(served.server.Url("http", std::string("/slow/") + file)) + ", \"Start-Position\": 0.0}}");
        EXPECT_FALSE(sender.WaitLine({"\"answer\"", "200 OK"}, std::chrono::seconds(10), from).empty()) << file;
    };
    const auto fetching = [&](const char* file) {
        EXPECT_TRUE(castingtest::WaitUntil([&] { return slow(file).sent >= 2; }, 30000)) << record();
    };
    // The fetch, at `sent` bytes when what ends it was answered, closes by the next byte.
    const auto endsByTheNextByte = [&](const char* file, int sent) {
        EXPECT_TRUE(castingtest::WaitUntil([&] { return slow(file).closedAt >= 0; }, 30000)) << record();
        EXPECT_LE(slow(file).closedAt, sent + 1) << file << "\n" << record();
    };

    // A playing sender, replaced by one that pairs and mirrors meanwhile.
    airplaytest::UrlSender first(service.port, "127.0.0.10");
    askToPlay(first, "a.m3u8");
    fetching("a.m3u8");
    castingtest::Sender mirroring(s_media->path(), service.port, QStringLiteral("M"),
                                  QStringLiteral("aa:bb:cc:dd:ee:51"), QStringLiteral("127.0.0.3"));
    EXPECT_TRUE(mirroring.says(QStringLiteral("streaming=1"))) << mirroring.output.toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("Making presenter the call \"aa:bb:cc:dd:ee:51\""))) << allLogs().toStdString();
    endsByTheNextByte("a.m3u8", slow("a.m3u8").sent);
    EXPECT_TRUE(castingtest::WaitUntil([] { return castingtest::HasBars(grabScreen()); }, 60000));

    // A stop, and a player replaced by the next "/play", on a second sender.
    airplaytest::UrlSender second(service.port, "127.0.0.11");
    askToPlay(second, "b.m3u8");
    fetching("b.m3u8");
    size_t from = second.LineCount();
    second.Send(UrlRequest("POST", "/stop"));
    EXPECT_FALSE(second.WaitLine({"\"answer\"", "200 OK"}, std::chrono::seconds(10), from).empty());
    endsByTheNextByte("b.m3u8", slow("b.m3u8").sent);
    askToPlay(second, "c.m3u8");
    fetching("c.m3u8");
    askToPlay(second, "d.m3u8");
    endsByTheNextByte("c.m3u8", slow("c.m3u8").sent);
    fetching("d.m3u8");

    // The program ends while a player still fetches; the presenter stayed throughout.
    EXPECT_LT(slow("d.m3u8").closedAt, 0);
    EXPECT_FALSE(mirroring.says(QStringLiteral("closed=control"), 100)) << mirroring.output.toStdString();
    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
    EXPECT_TRUE(castingtest::WaitUntil([&] { return slow("d.m3u8").closedAt >= 0; }, 10000)) << record();
}

} // namespace
