// The meeting's Google Cast and Miracast services with the real libraries
// under the avahi, X and sound server rigs: the Google Cast readiness table,
// and a Cast sender and (with the miracast setting on) a Miracast source that
// each become a session of their kind and present.
#include "meetingfixture.h"

#include "casting/googlecast/googlecast.h"
#include "casting/googlecast/googlecastprivate.h"
#include "casting/miracast/miracast.h"
#include "libs/googlecast/RembrelServer.h"
#include "meeting/kinds/googlecastsession.h"
#include "meeting/kinds/miracastsession.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"
#include "rtc/qvrtc.h"
#include "signaling/localservices.h"
#include "tests/libs/miracast/loopbacktest.h"

#include <QDir>
#include <QFile>

#include "castingchecks.h"
#include "logcapture.h"
#include "surfacewindow.h"

#include <QProcess>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <future>

#include <dlfcn.h>

using nuvel::Meeting;
using nuvel::Session;

namespace {

// The RTP port of the first Miracast session.
constexpr int kMiracastRtpPort = 51568;

class MeetingCasting : public MeetingFixture
{
protected:
    static void SetUpTestSuite()
    {
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        setUpMeetingSuite({{QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")}});
        media = new QTemporaryDir();
        const QString dir = media->path();
        const QString picture = "testsrc=size=640x360:rate=30";
        const QString tone = "sine=frequency=1000:sample_rate=48000";
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", picture + ":duration=30",
                                               "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "16", "-g", "15",
                                               "-b:v", "800k", "-f", "ivf", dir + "/v.ivf"}),
                  0);
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", tone + ":duration=30",
                                               "-af", "pan=stereo|c0=c0|c1=c0", "-c:a", "libopus", "-f", "ogg", dir + "/a.ogg"}),
                  0);
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", picture, "-f",
                                               "lavfi", "-i", tone, "-t", "30", "-map", "0:v", "-map", "1:a", "-c:v",
                                               "libx264", "-preset", "ultrafast", "-g", "30", "-bf", "0", "-pix_fmt",
                                               "yuv420p", "-c:a", "aac", "-af", "pan=stereo|c0=c0|c1=c0", "-ar", "48000", "-f", "mpegts",
                                               dir + "/av.ts"}),
                  0);
    }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
        MeetingFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "needs the avahi rig";
        // The Miracast library (the shipped build here) reads its listener's port from its state file.
        qputenv("TOLVANE_STATE_DIR", (state.path() + "/state").toUtf8());
        listenPort = lumaro_test::FreePort();
        ASSERT_TRUE(QDir().mkpath(state.path() + "/state"));
        QFile ini(state.path() + "/state/tolvane.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[tolvane]\nmiracast/listenport=%1\n").arg(listenPort).toUtf8());
        ini.close();
        nuvel::SettingsManager::instance()->setName(QStringLiteral("Lumaro Room"));
        nuvel::SettingsManager::instance()->setGoogleCast(true);
        nuvel::SettingsManager::instance()->setMiracast(true);
        MeetingFixture::SetUp();
    }
    void TearDown() override
    {
        for (QProcess* p : {&peer, &media2}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        MeetingFixture::TearDown();
        qvrtc::QVRtc::instance()->clearPresenter();
        nuvel::SettingsManager::instance()->setMiracast(false);
    }

    bool googleCastStarted() { return waitFor([&] { return meeting->googleCast()->status() == googlecast::Started; }, 30000); }

    // A Miracast source announcing and then streaming 30 s in real time, as
    // presents() hears it; the meeting's session for it, or null.
    Session* projectMiracast(int holdSeconds)
    {
        QSignalSpy added(meeting.get(), &Meeting::sessionAdded);
        peer.setProcessChannelMode(QProcess::ForwardedChannels);
        peer.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_source.py", "--listen-port",
                                        QString::number(listenPort), "--end", "hold", "--hold",
                                        QString::number(holdSeconds)});
        // The session comes once the source's stream starts.
        QTest::qWait(3000);
        media2.setProcessChannelMode(QProcess::ForwardedChannels);
        media2.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_rtp_sender.py",
                                          media->path() + "/av.ts", "--port", QString::number(kMiracastRtpPort),
                                          "--duration", "30"});
        if (!waitFor([&] { return added.count() == 1; }, 30000))
            return nullptr;
        return qvariant_cast<Session*>(added.at(0).at(0));
    }

    // The session that appeared, its source in a window, made presenter and heard.
    void presents(Session* session)
    {
        mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 320, 180);
        ASSERT_TRUE(item);
        item->setSourceObject(session->getSource(QStringLiteral("screen")));
        session->setSurfaceItem(item);
        meeting->setPresenter(session);
        ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingPresenting; }));
        EXPECT_EQ(meeting->presenter(), session);
        EXPECT_TRUE(castingtest::WaitUntil([&] { return castingtest::HasBars(view.grabWindow()); }, 30000));
        EXPECT_TRUE(castingtest::HeardSteadily("Presenter in the meeting", steadysound::kFfmpegSinePeak));
    }

    static QTemporaryDir* media;
    QTemporaryDir state;
    int listenPort = 0;
    QProcess peer;
    QProcess media2;
    QQuickView view;
};
QTemporaryDir* MeetingCasting::media = nullptr;

TEST_F(MeetingCasting, GoogleCastReadinessFollowsTheServiceStatus)
{
    QSignalSpy ready(meeting.get(), &Meeting::googleCastServiceReadyChanged);
    ASSERT_TRUE(startMeeting());
    ASSERT_TRUE(googleCastStarted());
    EXPECT_TRUE(waitFor([&] { return meeting->googleCastServiceReady(); }));
    googlecast::GoogleCastPrivate* service = meeting->googleCast()->service();
    Q_EMIT service->pause();
    EXPECT_TRUE(waitFor([&] { return !meeting->googleCastServiceReady(); }));
    Q_EMIT service->resume();
    EXPECT_TRUE(waitFor([&] { return meeting->googleCastServiceReady(); }));
    // Stopped with the setting on: not ready.
    meeting->googleCast()->stop();
    EXPECT_TRUE(waitFor([&] { return meeting->googleCast()->status() == googlecast::Stopped; }));
    EXPECT_TRUE(waitFor([&] { return !meeting->googleCastServiceReady(); }));
    EXPECT_GE(ready.count(), 3);
}

TEST_F(MeetingCasting, AFailedGoogleCastStartLeavesTheServiceReadyAndIsNotRetried)
{
    using orvanti::rembrel::sdk::RembrelServer;
    LogCapture log;
    // The meeting's own local server listens in that range.
    auto taken = std::make_unique<castingtest::TakenPorts>(RembrelServer::kCastPort, RembrelServer::kPortAttempts,
                                                           std::vector<int> {nuvel::LocalServerPort});
    ASSERT_EQ(taken->failedPort(), 0);
    ASSERT_TRUE(startMeeting());
    // The services start once the Bonjour check has passed.
    ASSERT_TRUE(waitFor([&] { return log.count("Error: Google Cast service not started") >= 1; }, 60000));
    EXPECT_TRUE(waitFor([&] { return log.count("Google Cast service failed to start") >= 1; }, 30000));
    EXPECT_TRUE(waitFor([&] { return meeting->googleCastServiceReady(); }));
    EXPECT_EQ(meeting->googleCast()->status(), googlecast::Stopped);
    // Only the meeting's own rounds of starting the services try again (its
    // creation and the Bonjour check's end): no start follows a failure.
    QTest::qWait(3000);
    const int starts = log.count("Starting Google Cast service");
    EXPECT_LE(starts, 3);
    QTest::qWait(3000);
    EXPECT_EQ(log.count("Starting Google Cast service"), starts);
    EXPECT_EQ(log.count("Error: Google Cast service not started"), starts);
    EXPECT_TRUE(meeting->googleCastServiceReady());

    // With the ports free again, a new meeting (New session) starts the service.
    taken.reset();
    meeting->restart();
    ASSERT_TRUE(googleCastStarted());
    EXPECT_TRUE(waitFor([&] { return meeting->googleCastServiceReady(); }));
}

TEST_F(MeetingCasting, ACastSenderBecomesAGoogleCastSessionAndPresents)
{
    ASSERT_TRUE(startMeeting());
    ASSERT_TRUE(googleCastStarted());
    QSignalSpy added(meeting.get(), &Meeting::sessionAdded);
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start("/usr/bin/python3",
               {QString(LUMARO_SOURCE_DIR) + "/tests/peers/cast_sender.py", "--port",
                QString::number(orvanti::rembrel::sdk::RembrelServer::Existing()->Port()), "--video",
                media->path() + "/v.ivf", "--audio", media->path() + "/a.ogg", "--hold", "5"});
    ASSERT_TRUE(waitFor([&] { return added.count() == 1; }, 30000));
    auto* session = qvariant_cast<Session*>(added.at(0).at(0));
    ASSERT_TRUE(qobject_cast<nuvel::GoogleCastSession*>(session));
    EXPECT_EQ(session->status(), Session::SessionConnected);
    EXPECT_EQ(session->jsonNode().value("deviceType").toString(), QStringLiteral("googleCast"));
    presents(session);
}

TEST_F(MeetingCasting, AMiracastSourceBecomesAMiracastSessionAndPresents)
{
    ASSERT_TRUE(startMeeting());
    // Once the Bonjour check passes, the services start again and Miracast's second start drops
    // what the first one heard; Google Cast starting marks that second round.
    ASSERT_TRUE(googleCastStarted());
    ASSERT_TRUE(waitFor([&] { return meeting->miracast()->isStarted(); }, 30000));
    Session* session = projectMiracast(45);
    ASSERT_TRUE(qobject_cast<nuvel::MiracastSession*>(session));
    EXPECT_TRUE(session->touchbackControl());
    presents(session);
}

// Renaming the receiver keeps a projecting Miracast source and its picture;
// closing the meeting returns while the source is still being ended: with
// the thread that ends it held inside the source's destruction (the drop it
// announces there), a call queued to the GUI thread after closeMeeting() runs.
TEST_F(MeetingCasting, ARenameKeepsAMiracastSourceAndClosingNeverWaitsForItsEnd)
{
    ASSERT_TRUE(startMeeting());
    ASSERT_TRUE(googleCastStarted());
    ASSERT_TRUE(waitFor([&] { return meeting->miracast()->isStarted(); }, 30000));
    QSignalSpy dropped(meeting->miracast(), &miracast::MiraCast::clientDisconnected);
    Session* session = projectMiracast(40);
    ASSERT_TRUE(session);
    presents(session);

    meeting->setReceiverName(QStringLiteral("Lumaro Room renamed"));
    EXPECT_FALSE(dropped.wait(3000));
    EXPECT_EQ(meeting->presenter(), session);
    EXPECT_TRUE(castingtest::WaitUntil([&] { return castingtest::HasBars(view.grabWindow()); }, 10000));

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    QObject::connect(
        meeting->miracast(), &miracast::MiraCast::clientDisconnected, meeting->miracast(),
        [&, released] {
            held = true;
            released.wait();
        },
        Qt::DirectConnection);
    meeting->closeMeeting(false, false);
    bool queuedRan = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { queuedRan = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return held.load(); }, 30000));
    EXPECT_TRUE(waitFor([&] { return queuedRan; }, 10000));
    release.set_value();
}

} // namespace
