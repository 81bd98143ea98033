// The whole program with Google Cast and (by its setting) Miracast on: a Cast
// sender's bars fill the main window and its tone reaches the sink while it
// presents; then a Miracast source takes its place.
#include "castingchecks.h"
#include "networktools.h"
#include "programfixture.h"
#include "tests/libs/miracast/loopbacktest.h"

#include <QImage>
#include <QProcess>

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
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", picture + ":duration=15", "-c:v", "libvpx", "-deadline", "realtime",
                            "-cpu-used", "16", "-g", "15", "-b:v", "800k", "-f", "ivf", dir + "/v.ivf"}));
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", tone + ":duration=15", "-ac", "2", "-c:a", "libopus", "-f", "ogg",
                            dir + "/a.ogg"}));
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

    inline static QTemporaryDir* s_media = nullptr;
};

TEST_F(CastingProgramTest, ACastSenderPresentsThenAMiracastSourceTakesOver)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::ip(QStringLiteral("route replace default via ") + qEnvironmentVariable("LUMARO_PEER_ADDR"));
    network_tools::CheckServer check;
    check.start();
    writeConfiguration({{QStringLiteral("netcheck/url"), check.url()},
                        {QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")},
                        {QStringLiteral("rest/stunturnhost"), QStringLiteral("http://127.0.0.1:9")},
                        {QStringLiteral("rest/updatehost"), QStringLiteral("http://127.0.0.1:9")},
                        {QStringLiteral("xmpp/host"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("xmpp/port"), QStringLiteral("9")}});
    qputenv("PELORUS_STATE_DIR", m_data->filePath(QStringLiteral("pelorus")).toUtf8());
    // The Miracast library reads its listener's port from its state file.
    const int listenPort = lumaro_test::FreePort();
    const QString tolvane = m_data->filePath(QStringLiteral("tolvane"));
    ASSERT_TRUE(QDir().mkpath(tolvane));
    QFile ini(tolvane + QStringLiteral("/tolvane.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[tolvane]\nmiracast/listenport=%1\n").arg(listenPort).toUtf8());
    ini.close();
    qputenv("TOLVANE_STATE_DIR", tolvane.toUtf8());
    writeUserSettings("hostname=Lumaro Room\nmiracast-enabled-receiver=true\n");

    auto run = start(LUMARO_TEST_KEYS_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("Google Cast service started"))) << allLogs().toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("Miracast service started"))) << allLogs().toStdString();

    QProcess cast;
    cast.setProcessChannelMode(QProcess::ForwardedChannels);
    cast.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/cast_sender.py", "--port",
                                    QString::number(kCastPort), "--video", s_media->path() + "/v.ivf", "--audio",
                                    s_media->path() + "/a.ogg", "--hold", "20"});
    EXPECT_TRUE(waitForLog(QStringLiteral("Making presenter the call"))) << allLogs().toStdString();
    EXPECT_TRUE(castingtest::LoudnessBecomes([](double rms) { return rms > 1000; }));
    EXPECT_TRUE(castingtest::WaitUntil([] { return castingtest::HasBars(grabScreen()); }, 60000))
        << allLogs().toStdString();

    QProcess source;
    source.setProcessChannelMode(QProcess::ForwardedChannels);
    source.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_source.py",
                                      "--listen-port", QString::number(listenPort), "--end", "hold", "--hold", "30"});
    // The source first negotiates its session; its stream then starts it.
    castingtest::WaitUntil([] { return false; }, 3000);
    QProcess rtp;
    rtp.setProcessChannelMode(QProcess::ForwardedChannels);
    rtp.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_rtp_sender.py",
                                   s_media->path() + "/av.ts", "--port", QString::number(kMiracastRtpPort),
                                   "--duration", "15"});
    EXPECT_TRUE(castingtest::WaitUntil([&] { return allLogs().count(QStringLiteral("Making presenter the call")) >= 2; },
                                       60000))
        << allLogs().toStdString();
    EXPECT_TRUE(castingtest::WaitUntil([] { return castingtest::HasBars(grabScreen()); }, 60000));

    run->terminate();
    EXPECT_TRUE(run->waitForFinished(60000));
    for (QProcess* p : {&rtp, &source, &cast}) {
        p->kill();
        p->waitForFinished(5000);
    }
}

} // namespace
