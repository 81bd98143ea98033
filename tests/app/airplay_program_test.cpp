// The whole program with the test key exchange: the local meeting advertises
// AirPlay on the rig's second address, a sender's mirrored bars fill the main
// window and its tone reaches the sink while it presents, a second sender
// replaces it.
#include "airplaypeer.h"
#include "avahipeer.h"
#include "programfixture.h"
#include "tests/support/steadysound.h"

#include <QImage>
#include <QProcess>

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

    inline static QTemporaryDir* s_media = nullptr;
};

TEST_F(AirplayProgramTest, MirroredSenderFillsTheMainWindowAndASecondReplacesIt)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url());
    qputenv("PELORUS_STATE_DIR", m_data->filePath(QStringLiteral("pelorus")).toUtf8());
    // A name the user gave, which AirPlay advertises.
    writeUserSettings("hostname=Lumaro Room\n");

    auto run = start(LUMARO_TEST_KEYS_PROGRAM);
    // The receiver's volume at 100 %, where the sink plays what was sent.
    QProcess::execute("pactl", {"set-sink-volume", "rig_sink", "100%"});
    ASSERT_TRUE(waitForLog(QStringLiteral("Trying to start airiplay with Ip \"10.213.0.5\" and name")))
        << allLogs().toStdString();
    avahi_peer::Service service;
    ASSERT_TRUE(castingtest::WaitUntil(
        [&] {
            service = browseAirplay();
            return service.port > 0;
        },
        60000))
        << allLogs().toStdString();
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
    EXPECT_TRUE(run->waitForFinished(60000));
}

} // namespace
