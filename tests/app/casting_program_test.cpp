// The whole program with Google Cast and (by its setting) Miracast on: a Cast
// sender's bars fill the main window and its tone reaches the sink while it
// presents; then a Miracast source takes its place. A sender that renegotiates
// keeps its session, also when the GUI thread hears of its drop and its rejoin
// late. Apart, a Miracast source's streams of known colours, tagged with their
// matrix and range, show those colours in a grab of the screen.
#include "castingchecks.h"
#include "networktools.h"
#include "programfixture.h"
#include "programhook.h"
#include "tests/libs/miracast/loopbacktest.h"
#include "pulsetools.h"
#include "tests/support/steadysound.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QImage>
#include <QProcess>

#include <array>
#include <iostream>
#include <iterator>

namespace {

// The Cast library's channel port; the avahi rig's namespace keeps it free.
constexpr int kCastPort = 8009;
// The RTP port of the first Miracast session.
constexpr int kMiracastRtpPort = 51568;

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

bool Ffmpeg(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("ffmpeg"), QStringList {"-nostdin", "-v", "error", "-y"} + arguments) == 0;
}

// The colour table's picture: one colour per quarter (top left, top right,
// bottom left, bottom right). Each row turns them one place on, so that a grab
// tells which row it shows.
const std::array<QRgb, 4> kQuarterColours = {qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(0, 255, 0),
                                             qRgb(191, 191, 191)};

QRgb quarterColour(int row, int quarter)
{
    return kQuarterColours[(quarter + row) % 4];
}

struct ColourRow
{
    const char* name;
    int width;
    int height;
    // How ffmpeg turns the RGB picture into YUV (its scale filter's names).
    const char* matrix;
    const char* range;
    // What the encoder writes into the stream's VUI.
    QStringList tags;
};

// The untagged row comes first: the decoder keeps what an earlier parameter set
// stated where a later one states nothing.
const ColourRow kColourRows[] = {
    // Untagged: the senders' rule takes BT.709 limited from 720 lines up.
    {"untagged 1280x720", 1280, 720, "bt709", "tv", {}},
    {"BT.709 limited 1920x1080", 1920, 1080, "bt709", "tv",
     {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"}},
    {"BT.601 limited 1920x1080", 1920, 1080, "bt601", "tv",
     {"-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-color_range", "tv"}},
    {"BT.601 full range 1920x1080", 1920, 1080, "bt601", "pc",
     {"-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-color_range", "pc"}},
};

// The first row also covers the session's start.
int rowSeconds(int row)
{
    return row == 0 ? 15 : 8;
}

// One row's H.264 stream (Annex B), a key frame each second.
bool makeColourRow(int index, const QString& path)
{
    const ColourRow& row = kColourRows[index];
    QString graph;
    for (int quarter = 0; quarter < 4; ++quarter)
        graph += QStringLiteral("color=c=0x%1:s=%2x%3:r=30:d=%4,format=rgb24[q%5];")
                     .arg(quarterColour(index, quarter) & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                     .arg(row.width / 2)
                     .arg(row.height / 2)
                     .arg(rowSeconds(index))
                     .arg(quarter);
    graph += QStringLiteral("[q0][q1]hstack[top];[q2][q3]hstack[bottom];[top][bottom]vstack,"
                            "scale=out_color_matrix=%1:out_range=%2,format=yuv420p")
                 .arg(row.matrix, row.range);
    return Ffmpeg(QStringList {"-filter_complex", graph, "-c:v", "libx264", "-preset", "ultrafast", "-qp", "8", "-g",
                               "30", "-bf", "0"}
                  + row.tags + QStringList {"-f", "h264", path});
}

QString colourName(QRgb pixel)
{
    return QStringLiteral("#%1").arg(pixel & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

std::array<QRgb, 4> quarterCentres(const QImage& grab)
{
    std::array<QRgb, 4> pixels {};
    if (grab.isNull())
        return pixels;
    for (int quarter = 0; quarter < 4; ++quarter)
        pixels[quarter] = grab.pixel(grab.width() * (1 + 2 * (quarter % 2)) / 4,
                                     grab.height() * (1 + 2 * (quarter / 2)) / 4);
    return pixels;
}

int distance(QRgb a, QRgb b)
{
    return qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
}

// Each quarter of the grab is within `tolerance` of the row's colour there.
bool showsRow(const QImage& grab, int row, int tolerance)
{
    const std::array<QRgb, 4> pixels = quarterCentres(grab);
    for (int quarter = 0; quarter < 4; ++quarter)
        if (grab.isNull() || distance(pixels[quarter], quarterColour(row, quarter)) > tolerance)
            return false;
    return true;
}

// Each quarter of the grab is nearer to the row's colour there than to the
// other three, however far a wrong conversion moved it.
bool tellsRow(const QImage& grab, int row)
{
    const std::array<QRgb, 4> pixels = quarterCentres(grab);
    for (int quarter = 0; quarter < 4; ++quarter)
        for (QRgb other : kQuarterColours)
            if (grab.isNull()
                || distance(pixels[quarter], other) < distance(pixels[quarter], quarterColour(row, quarter)))
                return false;
    return true;
}

// "encoded -> shown" for each quarter of the grab.
std::string describeRow(const QImage& grab, int row)
{
    const std::array<QRgb, 4> pixels = quarterCentres(grab);
    QStringList quarters;
    for (int quarter = 0; quarter < 4; ++quarter)
        quarters << colourName(quarterColour(row, quarter)) + QStringLiteral(" -> ") + colourName(pixels[quarter]);
    return quarters.join(QStringLiteral(", ")).toStdString();
}

class CastingProgramTest : public ProgramTest
{
protected:
    static void SetUpTestSuite()
    {
        ProgramTest::SetUpTestSuite();
        s_media = new QTemporaryDir();
        const QString dir = s_media->path();
        const QString picture = "testsrc=size=640x360:rate=30";
        const QString tone = "sine=frequency=1000:sample_rate=48000";
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", picture + ":duration=30", "-c:v", "libvpx", "-deadline", "realtime",
                            "-cpu-used", "16", "-g", "15", "-b:v", "800k", "-f", "ivf", dir + "/v.ivf"}));
        // The mono sine copied to both channels at its own level, long enough
        // for the steady-sound measure once it is heard.
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", tone + ":duration=30", "-af", "pan=stereo|c0=c0|c1=c0", "-c:a",
                            "libopus", "-b:a", "128k", "-f", "ogg", dir + "/a.ogg"}));
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-t", "15", "-map", "0:v", "-map",
                            "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-bf", "0", "-pix_fmt",
                            "yuv420p", "-c:a", "aac", "-ac", "2", "-ar", "48000", "-f", "mpegts", dir + "/av.ts"}));
    }
    static void TearDownTestSuite()
    {
        delete s_media;
        s_media = nullptr;
        ProgramTest::TearDownTestSuite();
    }

    // The program with Google Cast and Miracast on, once both services have started.
    std::unique_ptr<QProcess> startCasting()
    {
        EXPECT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
        network_tools::ip(QStringLiteral("route replace default via ") + qEnvironmentVariable("LUMARO_PEER_ADDR"));
        if (!m_checkStarted) {
            m_check.start();
            m_checkStarted = true;
        }
        writeConfiguration({{QStringLiteral("netcheck/url"), m_check.url()},
                            {QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")},
                            {QStringLiteral("rest/stunturnhost"), QStringLiteral("http://127.0.0.1:9")},
                            {QStringLiteral("rest/updatehost"), QStringLiteral("http://127.0.0.1:9")},
                            {QStringLiteral("xmpp/host"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("xmpp/port"), QStringLiteral("9")}});
        qputenv("PELORUS_STATE_DIR", m_data->filePath(QStringLiteral("pelorus")).toUtf8());
        // The Miracast library reads its listener's port from its state file.
        m_listenPort = lumaro_test::FreePort();
        const QString tolvane = m_data->filePath(QStringLiteral("tolvane"));
        EXPECT_TRUE(QDir().mkpath(tolvane));
        QFile ini(tolvane + QStringLiteral("/tolvane.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[tolvane]\nmiracast/listenport=%1\n").arg(m_listenPort).toUtf8());
        ini.close();
        qputenv("TOLVANE_STATE_DIR", tolvane.toUtf8());
        writeUserSettings("hostname=Lumaro Room\nmiracast-enabled-receiver=true\n");

        auto run = start(LUMARO_TEST_KEYS_PROGRAM);
        // Each run of the program in one test adds to the same log.
        ++m_runs;
        EXPECT_TRUE(waitForLog(QStringLiteral("Google Cast service started"), m_runs)) << allLogs().toStdString();
        EXPECT_TRUE(waitForLog(QStringLiteral("Miracast service started"), m_runs)) << allLogs().toStdString();
        return run;
    }

    // A Miracast source that negotiates its session and holds it for `holdSeconds`.
    void startMiracastSource(QProcess& source, int holdSeconds) const
    {
        source.setProcessChannelMode(QProcess::ForwardedChannels);
        source.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_source.py",
                                          "--listen-port", QString::number(m_listenPort), "--end", "hold", "--hold",
                                          QString::number(holdSeconds)});
        // The source first negotiates its session; its stream then starts it.
        castingtest::WaitUntil([] { return false; }, 3000);
    }

    // Plays a transport stream to the first Miracast session at its own pace.
    static void startMiracastStream(QProcess& rtp, const QString& file, int seconds)
    {
        rtp.setProcessChannelMode(QProcess::ForwardedChannels);
        rtp.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_rtp_sender.py", file,
                                       "--port", QString::number(kMiracastRtpPort), "--duration",
                                       QString::number(seconds)});
    }

    // A VP8 stream of `seconds` of the lavfi source at 640x360, made once per suite.
    static QString vp8Fixture(const QString& source, int seconds)
    {
        const QString path = QStringLiteral("%1/%2-%3.ivf")
                                 .arg(s_media->path(), QString(source).replace(QRegularExpression("\\W"), "_"))
                                 .arg(seconds);
        if (QFile::exists(path))
            return path;
        const bool made = Ffmpeg({"-f", "lavfi", "-i",
                                  source + (source.contains(QLatin1Char('=')) ? ":" : "=")
                                      + QStringLiteral("size=640x360:rate=30:duration=%1").arg(seconds), "-c:v",
                                  "libvpx", "-deadline", "realtime", "-cpu-used", "16", "-g", "15", "-b:v", "800k",
                                  "-f", "ivf", path});
        return made ? path : QString();
    }
    // The window shows red (sampled off the centre, where the pointer rests).
    static bool showsRed()
    {
        const QImage grab = grabScreen();
        return !grab.isNull() && castingtest::Near(grab.pixel(grab.width() / 4, grab.height() / 2), 255, 0, 0)
            && castingtest::Near(grab.pixel(grab.width() * 3 / 4, grab.height() / 3), 255, 0, 0);
    }

    inline static QTemporaryDir* s_media = nullptr;
    network_tools::CheckServer m_check;
    bool m_checkStarted = false;
    int m_runs = 0;
    int m_listenPort = 0;
};

TEST_F(CastingProgramTest, ACastSenderPresentsThenAMiracastSourceTakesOver)
{
    auto run = startCasting();
    ASSERT_FALSE(HasFailure());
    lumaro_test::Shell("pactl set-sink-volume rig_sink 100%");

    QProcess cast;
    cast.setProcessChannelMode(QProcess::ForwardedChannels);
    cast.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/cast_sender.py", "--port",
                                    QString::number(kCastPort), "--video", s_media->path() + "/v.ivf", "--audio",
                                    s_media->path() + "/a.ogg", "--hold", "30"});
    EXPECT_TRUE(waitForLog(QStringLiteral("Making presenter the call"))) << allLogs().toStdString();
    const steadysound::Result heard
        = steadysound::Record(1000.0, steadysound::SineRms(steadysound::kFfmpegSinePeak), 15);
    EXPECT_TRUE(heard.steady()) << heard.describe();
    std::cout << "Google Cast Opus: " << heard.describe() << std::endl;
    EXPECT_TRUE(castingtest::WaitUntil([] { return castingtest::HasBars(grabScreen()); }, 60000))
        << allLogs().toStdString();

    QProcess source;
    startMiracastSource(source, 30);
    QProcess rtp;
    startMiracastStream(rtp, s_media->path() + "/av.ts", 15);
    EXPECT_TRUE(castingtest::WaitUntil([&] { return allLogs().count(QStringLiteral("Making presenter the call")) >= 2; },
                                       60000))
        << allLogs().toStdString();
    EXPECT_TRUE(castingtest::WaitUntil([] { return castingtest::HasBars(grabScreen()); }, 60000));

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
    for (QProcess* p : {&rtp, &source, &cast}) {
        p->kill();
        p->waitForFinished(5000);
    }
}

// A second OFFER on the streaming channel (a sender switching what it
// mirrors): its ANSWER comes, the new stream's colour fills the window, and
// the sender keeps its session and stays the presenter throughout.
TEST_F(CastingProgramTest, ASecondOfferKeepsTheSessionAndShowsTheNewStream)
{
    const QString bars = vp8Fixture("testsrc", 10);
    const QString red = vp8Fixture("color=c=red", 15);
    ASSERT_FALSE(bars.isEmpty() || red.isEmpty());
    auto run = startCasting();
    ASSERT_FALSE(HasFailure());

    QProcess cast;
    cast.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cast.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/cast_sender.py", "--port",
                                    QString::number(kCastPort), "--video", bars, "--renegotiate", red, "--hold",
                                    "10"});
    QByteArray said;
    const auto answers = [&] {
        said += cast.readAllStandardOutput();
        return said.count("answer ");
    };
    EXPECT_TRUE(waitForLog(QStringLiteral("Making presenter the call"))) << allLogs().toStdString();
    EXPECT_TRUE(castingtest::WaitUntil([] { return castingtest::HasBars(grabScreen()); }, 30000))
        << allLogs().toStdString();
    EXPECT_TRUE(castingtest::WaitUntil([&] { return answers() >= 2; }, 30000)) << said.toStdString();
    EXPECT_TRUE(castingtest::WaitUntil(showsRed, 30000)) << allLogs().toStdString();

    const QString logs = allLogs();
    EXPECT_TRUE(logs.contains(QStringLiteral("session continues:"))) << logs.toStdString();
    EXPECT_EQ(logs.count(QStringLiteral("GoogleCastSession::GoogleCastSession(")), 1) << logs.toStdString();
    EXPECT_EQ(logs.count(QStringLiteral("CastingSession::close(")), 0) << logs.toStdString();
    EXPECT_EQ(logs.count(QStringLiteral("Making presenter the call")), 1) << logs.toStdString();

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
    cast.kill();
    cast.waitForFinished(5000);
}

// The sender's first stream ends for its silence and its next OFFER comes
// after the drop hold, both while the GUI thread is held: the meeting then
// hears of the drop and of the rejoin of the same id one after the other. The
// rejoined sender keeps its channel and shows its picture; the dropped cast's
// source and decoder go.
TEST_F(CastingProgramTest, ARejoinBeforeTheDropIsHeardKeepsItsConnectionAndPicture)
{
    const QString bars = vp8Fixture("testsrc", 10);
    const QString red = vp8Fixture("color=c=red", 40);
    ASSERT_FALSE(bars.isEmpty() || red.isEmpty());
    const QString hookPath = m_data->filePath(QStringLiteral("hook"));
    m_extraEnv.insert(QStringLiteral("LUMARO_TEST_HOOK"), hookPath);
    auto run = startCasting();
    ASSERT_FALSE(HasFailure());

    QProcess cast;
    cast.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cast.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/cast_sender.py", "--port",
                                    QString::number(kCastPort), "--video", bars, "--renegotiate", red,
                                    "--renegotiate-after", "10", "--hold", "5"});
    QByteArray said;
    const auto says = [&](const char* word) {
        said += cast.readAllStandardOutput();
        return said.contains(word);
    };
    const QString presenting = QStringLiteral("Making presenter the call");
    ASSERT_TRUE(waitForLog(presenting)) << allLogs().toStdString();
    EXPECT_TRUE(castingtest::WaitUntil([] { return castingtest::HasBars(grabScreen()); }, 30000));
    ASSERT_TRUE(castingtest::WaitUntil([&] { return says("paused"); }, 60000)) << said.toStdString();

    QLocalSocket hook;
    ASSERT_TRUE(HoldGuiThread(hook, hookPath, 16000));
    EXPECT_TRUE(waitForLog(QStringLiteral("GoogleCastPrivate::endHeldDrop"), 1, 12000)) << allLogs().toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("GoogleCastPrivate::onClientConnected"), 2, 12000));
    EXPECT_EQ(hook.bytesAvailable(), 0) << "the GUI thread heard of the drop only after the rejoin";
    ASSERT_TRUE(hook.waitForReadyRead(30000));
    EXPECT_EQ(hook.readLine().trimmed(), QByteArray("held"));

    // The rejoin is a new session of the same id, which presents once it shows a picture.
    EXPECT_TRUE(waitForLog(presenting, 2)) << allLogs().toStdString();
    EXPECT_TRUE(castingtest::WaitUntil(showsRed, 30000)) << allLogs().toStdString();
    const QString logs = allLogs();
    EXPECT_EQ(logs.count(QStringLiteral("GoogleCastSession::GoogleCastSession(")), 2);
    // The dropped cast's source, and its connection with the decoders it owned.
    EXPECT_EQ(logs.count(QStringLiteral("CastingSession::close(")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("GoogleCast::removeVideoSource(")), 1);
    EXPECT_GE(logs.count(QStringLiteral("CustomRembrelConnectionInterface::~CustomRembrelConnectionInterface")), 1);
    // Its channel stayed to the end of the second stream.
    EXPECT_TRUE(cast.waitForFinished(90000));
    EXPECT_TRUE(says("ok")) << said.toStdString();
    EXPECT_FALSE(says("FAIL")) << said.toStdString();
    EXPECT_EQ(allLogs().count(QStringLiteral("GoogleCastPrivate::onKickClient")), 0);

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
}

// A Miracast source's picture fills the window soon after it announces
// itself: its video decodes at once, before the view hands its session an
// item (only once the first picture is there). Its stream runs from before
// the announcement, as a source's encoder does, with a key frame every third
// of a second.
TEST_F(CastingProgramTest, AMiracastSourcesPictureShowsSoonAfterItAnnounces)
{
    const QString stream = s_media->path() + "/quick.ts";
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=30", "-f", "lavfi", "-i",
                        "sine=frequency=1000:sample_rate=48000", "-t", "40", "-map", "0:v", "-map", "1:a", "-c:v",
                        "libx264", "-preset", "ultrafast", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a",
                        "aac", "-ac", "2", "-ar", "48000", "-f", "mpegts", stream}));
    auto run = startCasting();
    ASSERT_FALSE(HasFailure());
    QProcess rtp;
    startMiracastStream(rtp, stream, 40);
    QProcess source;
    source.setProcessChannelMode(QProcess::SeparateChannels);
    source.setReadChannel(QProcess::StandardOutput);
    source.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_source.py",
                                      "--listen-port", QString::number(m_listenPort), "--end", "hold", "--hold",
                                      "30"});
    // Its SOURCE_READY follows this line at once.
    QElapsedTimer sinceReady;
    ASSERT_TRUE(castingtest::WaitUntil(
        [&] {
            while (source.canReadLine())
                if (source.readLine().startsWith("rtsp ")) {
                    sinceReady.start();
                    return true;
                }
            return false;
        },
        20000));
    // A grab takes a while itself: the time counts to the end of the first
    // grab that shows the picture; the grab before it did not.
    qint64 notYetMs = -1;
    qint64 shownMs = -1;
    const bool shown = castingtest::WaitUntil(
        [&] {
            const qint64 startedMs = sinceReady.elapsed();
            if (!castingtest::HasBars(grabScreen())) {
                notYetMs = startedMs;
                return false;
            }
            shownMs = sinceReady.elapsed();
            return true;
        },
        30000);
    EXPECT_TRUE(shown) << allLogs().toStdString();
    std::cout << "Miracast picture shown by " << shownMs << " ms after SOURCE_READY (not yet at " << notYetMs
              << " ms)" << std::endl;
    // About 0.75 s here against a 2 s goal; a wait for the view's item (given
    // only after the first picture) would hold the decoder 5 s.
    EXPECT_LT(shownMs, 4500) << allLogs().toStdString();

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
    for (QProcess* p : {&rtp, &source}) {
        p->kill();
        p->waitForFinished(5000);
    }
}

// GStreamer's H.264 and AAC in its transport-stream muxer (one AAC frame per
// PES packet), into `sink`; live sources when `live`. The pictures are 4:2:0,
// as Wi-Fi Display sources send them (x264enc would take 4:4:4 otherwise).
QStringList gstMiracastPipeline(int seconds, bool live, const QStringList& sink)
{
    const QString isLive = live ? "is-live=true" : "is-live=false";
    // audiotestsrc's volume 0.125 is ffmpeg's sine amplitude.
    return QStringList {"-q", "-e", "mpegtsmux", "name=m", "alignment=7", "!"} + sink
        + QStringList {"videotestsrc", isLive, "pattern=smpte", QStringLiteral("num-buffers=%1").arg(seconds * 30), "!",
                       "video/x-raw,format=I420,width=640,height=360,framerate=30/1", "!", "x264enc", "tune=zerolatency",
                       "key-int-max=30", "speed-preset=ultrafast", "!", "h264parse", "config-interval=-1", "!",
                       "queue", "!", "m.", "audiotestsrc", isLive, "wave=sine", "freq=1000", "volume=0.125",
                       "samplesperbuffer=1024", QStringLiteral("num-buffers=%1").arg(seconds * 48000 / 1024), "!",
                       "audio/x-raw,rate=48000,channels=2", "!", "avenc_aac", "!", "aacparse", "!", "queue", "!",
                       "m."};
}

// A Miracast source's 1 kHz tone is heard steadily at the level it was sent,
// whichever way its transport stream carries the sound: one AAC frame per PES
// packet (GStreamer's muxer, from a file and live), several per packet
// (ffmpeg's), or LPCM.
TEST_F(CastingProgramTest, AMiracastSourcesToneIsHeardSteadily)
{
    const QString dir = s_media->path();
    constexpr int kSeconds = 25;
    const QString gst = dir + "/gst.ts";
    ASSERT_EQ(QProcess::execute("gst-launch-1.0", gstMiracastPipeline(kSeconds, false, {"filesink", "location=" + gst})),
              0);
    // The mono sine copied to both channels at its own level.
    const QStringList picture {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=640x360:rate=30:duration=%1").arg(kSeconds),
                               "-f", "lavfi", "-i", QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=%1").arg(kSeconds),
                               "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30",
                               "-bf", "0", "-pix_fmt", "yuv420p", "-af", "pan=stereo|c0=c0|c1=c0", "-ar", "48000"};
    const QString ffmpeg = dir + "/ffmpeg.ts";
    ASSERT_TRUE(Ffmpeg(picture + QStringList {"-c:a", "aac", "-b:a", "192k", "-f", "mpegts", ffmpeg}));
    const QString lpcm = dir + "/lpcm.ts";
    ASSERT_TRUE(Ffmpeg(picture + QStringList {"-c:a", "pcm_bluray", "-f", "mpegts", lpcm}));
    // ffmpeg marks LPCM as a private stream; a Miracast source gives it its own type.
    ASSERT_EQ(QProcess::execute("/usr/bin/python3",
                                {"-c",
                                 "import sys; sys.path.insert(0, sys.argv[1]); import miracast_ts_fixtures as f; "
                                 "f.rewrite_pcm_stream_type(sys.argv[2])",
                                 QString(LUMARO_SOURCE_DIR) + "/tests/peers", lpcm}),
              0);

    struct Layout {
        const char* name;
        QString file; // empty: GStreamer sends live
    };
    for (const Layout& layout : {Layout {"AAC, one frame per PES, live", {}}, Layout {"AAC, one frame per PES", gst},
                                 Layout {"AAC, frames packed in a PES", ffmpeg}, Layout {"LPCM", lpcm}}) {
        SCOPED_TRACE(layout.name);
        auto run = startCasting();
        lumaro_test::Shell("pactl set-sink-volume rig_sink 100%");
        QProcess source;
        startMiracastSource(source, kSeconds + 10);
        QProcess rtp;
        if (layout.file.isEmpty()) {
            rtp.setProcessChannelMode(QProcess::ForwardedChannels);
            rtp.start("gst-launch-1.0",
                      gstMiracastPipeline(kSeconds, true,
                                          {"rtpmp2tpay", "!", "udpsink", "host=127.0.0.1",
                                           QStringLiteral("port=%1").arg(kMiracastRtpPort)}));
        } else {
            startMiracastStream(rtp, layout.file, kSeconds);
        }
        const steadysound::Result heard
            = steadysound::Record(1000.0, steadysound::SineRms(steadysound::kFfmpegSinePeak), 20);
        EXPECT_TRUE(heard.steady()) << heard.describe() << "\n" << allLogs().toStdString();
        std::cout << "Miracast " << layout.name << ": " << heard.describe() << std::endl;
        run->terminate();
        EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
        for (QProcess* p : {&rtp, &source}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

// The table of colour rows, one after another in one stream through a Miracast
// session: each row's quarters show within 3 of the colours they were made with.
TEST_F(CastingProgramTest, MiracastStreamsShowTheirEncodedColours)
{
    const QString dir = s_media->path();
    const int rows = int(std::size(kColourRows));
    int seconds = 0;
    QFile all(dir + "/colours.h264");
    ASSERT_TRUE(all.open(QIODevice::WriteOnly));
    for (int row = 0; row < rows; ++row) {
        const QString path = dir + QStringLiteral("/colour%1.h264").arg(row);
        ASSERT_TRUE(makeColourRow(row, path)) << kColourRows[row].name;
        QFile part(path);
        ASSERT_TRUE(part.open(QIODevice::ReadOnly));
        // Each row starts with its own parameter sets, so the streams join as they are.
        all.write(part.readAll());
        seconds += rowSeconds(row);
    }
    all.close();
    ASSERT_TRUE(Ffmpeg({"-framerate", "30", "-i", dir + "/colours.h264", "-f", "lavfi", "-i",
                        QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds), "-map", "0:v",
                        "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-ac", "2", "-ar", "48000", "-f", "mpegts",
                        dir + "/colours.ts"}));

    auto run = startCasting();
    ASSERT_FALSE(HasFailure());
    QProcess source;
    startMiracastSource(source, seconds + 30);
    QProcess rtp;
    startMiracastStream(rtp, dir + "/colours.ts", seconds);

    for (int row = 0; row < rows; ++row) {
        QImage grab;
        // Once the grab tells the row, its colours are compared on a grab of their own.
        const bool shown = castingtest::WaitUntil(
            [&] {
                grab = grabScreen();
                return tellsRow(grab, row);
            },
            60000);
        EXPECT_TRUE(shown) << kColourRows[row].name << " never shown; last grab: " << describeRow(grab, row) << "\n"
                           << allLogs().toStdString();
        if (!shown)
            continue;
        grab = grabScreen();
        EXPECT_TRUE(showsRow(grab, row, 3)) << kColourRows[row].name << ": " << describeRow(grab, row);
        std::cout << kColourRows[row].name << ": " << describeRow(grab, row) << std::endl;
    }

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs));
    for (QProcess* p : {&rtp, &source}) {
        p->kill();
        p->waitForFinished(5000);
    }
}

} // namespace
