// The Miracast adapter over the real library in this process, under the
// DNS-SD, X and sound server rigs: a scripted source connects, its H.264
// picture shows on the surface item its session hands over and its AAC sound
// reaches the sound server; a drop ends the client; destroying the adapter
// mid-session ends its thread.
#include "casting/miracast/apvideosource.h"
#include "casting/miracast/miracast.h"

#include "libs/runtime/statefile.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"
#include "tests/libs/miracast/loopbacktest.h"

#include "castingchecks.h"
#include "surfacewindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <utility>

#include <dirent.h>
#include <dlfcn.h>

using namespace miracast;
using castingtest::WaitUntil;

namespace {

// The RTP port of the first source's session.
constexpr int kRtpPort = 51568;

QStringList Threads()
{
    QStringList names;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            QFile comm(QString("/proc/self/task/%1/comm").arg(e->d_name));
            if (comm.open(QIODevice::ReadOnly))
                names << QString::fromUtf8(comm.readAll()).trimmed();
        }
        ::closedir(d);
    }
    return names;
}

class MiracastService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        media = new QTemporaryDir();
        // av.ts is sent over 10 s; tone.ts in real time, for the steady-sound
        // measure. The mono sine goes to both channels at its own level.
        for (const auto& [seconds, name] : {std::pair {"12", "/av.ts"}, std::pair {"25", "/tone.ts"}})
            ASSERT_EQ(QProcess::execute("ffmpeg",
                                        {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=640x360:rate=30", "-f", "lavfi", "-i",
                                         "sine=frequency=1000:sample_rate=48000", "-t", seconds, "-map", "0:v", "-map",
                                         "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-bf", "0",
                                         "-pix_fmt", "yuv420p", "-c:a", "aac", "-af", "pan=stereo|c0=c0|c1=c0", "-ar",
                                         "48000", "-b:a", "128k", "-f", "mpegts", media->path() + name}),
                      0);
    }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    void SetUp() override
    {
        ::setenv("TOLVANE_STATE_DIR", (state.path() + "/state").toUtf8().constData(), 1);
        listenPort = lumaro_test::FreePort();
        ASSERT_EQ(orvanti::tolvane::sdk::TolvaneStateWriteValue("miracast/listenport", std::to_string(listenPort)),
                  0);
        adapter.reset(new MiraCast());
        QSignalSpy started(adapter.get(), &MiraCast::serviceStarted);
        adapter->start("Lumaro Room");
        ASSERT_EQ(started.count(), 1);
    }
    void TearDown() override
    {
        adapter.reset();
        for (QProcess* p : {&rtp, &source}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    void StartSource(double hold)
    {
        source.setProcessChannelMode(QProcess::ForwardedChannels);
        source.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_source.py",
                                          "--listen-port", QString::number(listenPort), "--end", "hold", "--hold",
                                          QString::number(hold)});
        ASSERT_TRUE(source.waitForStarted(10000));
    }
    void StartMedia(double seconds, const QString& file = QStringLiteral("/av.ts"))
    {
        rtp.setProcessChannelMode(QProcess::ForwardedChannels);
        rtp.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_rtp_sender.py",
                                       media->path() + file, "--port", QString::number(kRtpPort), "--duration",
                                       QString::number(seconds)});
        ASSERT_TRUE(rtp.waitForStarted(10000));
    }

    static QTemporaryDir* media;
    QTemporaryDir state;
    int listenPort = 0;
    std::unique_ptr<MiraCast> adapter;
    QProcess source;
    QProcess rtp;
    QQuickView view;
};
QTemporaryDir* MiracastService::media = nullptr;

TEST_F(MiracastService, ConnectsShowsOnTheHandedOverItemSoundsAndDrops)
{
    QSignalSpy connecting(adapter.get(), &MiraCast::clientConnecting);
    QSignalSpy connected(adapter.get(), &MiraCast::clientConnected);
    QSignalSpy disconnected(adapter.get(), &MiraCast::clientDisconnected);
    // The session's answer to the announcement: its item.
    mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 320, 180);
    ASSERT_TRUE(item);
    QObject::connect(adapter.get(), &MiraCast::clientConnected, item,
                     [&](QString id) { adapter->setSurfaceItem(id, item); });

    StartSource(40);
    ASSERT_TRUE(connecting.count() > 0 || connecting.wait(30000));
    EXPECT_EQ(connected.count(), 0);
    const QString id = connecting.at(0).at(0).toString();
    StartMedia(25, QStringLiteral("/tone.ts"));
    ASSERT_TRUE(connected.count() > 0 || connected.wait(20000));
    EXPECT_EQ(connected.at(0).at(0).toString(), id);
    EXPECT_NE(adapter->videoSource(id), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return castingtest::HasBars(view.grabWindow()); }, 30000));
    // An item handed over in its place, with the pictures running, draws them.
    QQuickView other;
    mediaflux::QVQTSurfaceItem* replacement = castingtest::ShowSurfaceWindow(other, 320, 180);
    ASSERT_TRUE(replacement);
    adapter->setSurfaceItem(id, replacement);
    EXPECT_TRUE(WaitUntil([&] { return castingtest::HasBars(other.grabWindow()); }, 30000));
    EXPECT_EQ(item->source(), nullptr);
    EXPECT_TRUE(castingtest::HeardSteadily("Miracast service, AAC", steadysound::kFfmpegSinePeak));
    adapter->muteClient(id);
    EXPECT_TRUE(castingtest::LoudnessBecomes([](double rms) { return rms >= 0 && rms < 50; }));

    // The source closes: the client ends, its source stays for its session.
    ASSERT_TRUE(disconnected.count() > 0 || disconnected.wait(60000));
    EXPECT_EQ(disconnected.at(0).at(0).toString(), id);
    EXPECT_NE(adapter->videoSource(id), nullptr);
}

TEST_F(MiracastService, DestroyedMidSessionEndsItsThread)
{
    QSignalSpy connected(adapter.get(), &MiraCast::clientConnected);
    StartSource(30);
    StartMedia(10);
    // Nobody hands an item over: the connection decodes without one.
    ASSERT_TRUE(connected.count() > 0 || connected.wait(30000));
    QThread::msleep(1000);
    ASSERT_TRUE(Threads().contains("MiracastThread"));
    adapter.reset();
    EXPECT_FALSE(Threads().contains("MiracastThread"));
}

// A start with the name it runs under (the receiver was renamed, the Miracast
// name stays) leaves the projecting source alone; another name asks the
// library again.
TEST_F(MiracastService, ASecondStartWithTheSameNameKeepsTheSource)
{
    QSignalSpy connected(adapter.get(), &MiraCast::clientConnected);
    QSignalSpy disconnected(adapter.get(), &MiraCast::clientDisconnected);
    QSignalSpy started(adapter.get(), &MiraCast::serviceStarted);
    StartSource(20);
    StartMedia(10);
    ASSERT_TRUE(connected.count() > 0 || connected.wait(30000));
    adapter->start("Lumaro Room");
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(adapter->isStarted());
    // The source would be dropped at once by a restart.
    EXPECT_FALSE(disconnected.wait(3000));
    EXPECT_EQ(source.state(), QProcess::Running);

    adapter->start("Lumaro Room 2");
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(disconnected.count() > 0 || disconnected.wait(10000));
}

// Stopping returns at once: the sources end on the adapter's thread. With that
// thread held inside a source's destruction (the drop it announces there), a
// call queued to the caller's thread after stop() still runs.
TEST_F(MiracastService, StoppingDoesNotHoldTheCallersThread)
{
    QSignalSpy connected(adapter.get(), &MiraCast::clientConnected);
    QSignalSpy stopped(adapter.get(), &MiraCast::serviceStopped);
    StartSource(30);
    StartMedia(10);
    ASSERT_TRUE(connected.count() > 0 || connected.wait(30000));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    QObject::connect(
        adapter.get(), &MiraCast::clientDisconnected, adapter.get(),
        [&, released] {
            held = true;
            released.wait();
        },
        Qt::DirectConnection);
    adapter->stop();
    EXPECT_FALSE(adapter->isStarted());
    bool queuedRan = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { queuedRan = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }, 30000));
    EXPECT_TRUE(WaitUntil([&] { return queuedRan; }, 10000));
    EXPECT_EQ(stopped.count(), 0);
    release.set_value();
    EXPECT_TRUE(stopped.count() > 0 || stopped.wait(30000));
}

} // namespace
