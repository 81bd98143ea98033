// The AirPlay adapter over the real library in this process (with the test
// key exchange), under DNS-SD, X and sound server rigs: the service state
// table, a paired sender mirroring and playing ALAC into a window and the
// sound server, muting, leaving and rejoining, kicking, the library's control
// calls in the order asked on their own thread, and the same device id from a
// second address.
#include "casting/airplay/airplay.h"
#include "casting/airplay/apvideosource.h"

#include "libs/airplay/RzPelorusServer.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"
#include "tests/libs/airplay/airplay_test_support.h"

#include "logcapture.h"
#include "airplaypeer.h"
#include "surfacewindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <dirent.h>
#include <dlfcn.h>

#include <cmath>
#include <functional>

using namespace airplay;
using castingtest::LoudnessBecomes;
using castingtest::Sender;
using castingtest::WaitUntil;

namespace {

const QString kName = QString::fromUtf8("Жук ☺");

// Names of this process's threads right now.
QStringList Threads()
{
    QStringList names;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            QFile comm(QString("/proc/self/task/%1/comm").arg(e->d_name));
            const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : "?";
            // Qt's bus thread starts with the first window and stays for the process.
            if (name != "QDBusConnection")
                names << name;
        }
        ::closedir(d);
    }
    names.sort();
    return names;
}

class AirplayService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Mesa unloads its driver at exit, which hides the driver's own leaks
        // from the suppression list; keep it mapped.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        // A tone long enough for the steady-sound measure without a seam.
        media = castingtest::MakeSenderMedia("testsrc=size=640x360:rate=30", 30).release();
        ASSERT_TRUE(media);
    }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    void SetUp() override
    {
        state.reset(new QTemporaryDir());
        ::setenv("PELORUS_STATE_DIR", (state->path() + "/state").toUtf8().constData(), 1);
        airplaytest::SetKeyExchange(std::make_unique<airplaytest::TestKeyExchange>(airplaytest::TestKeys()));
        threadsBefore = Threads();
        facade.reset(new Airplay());
    }
    void TearDown() override
    {
        facade.reset();
        EXPECT_TRUE(WaitUntil([&] { return Threads().size() <= threadsBefore.size(); }, 10000))
            << Threads().join(',').toStdString() << " now, before: " << threadsBefore.join(',').toStdString();
        airplaytest::SetKeyExchange(nullptr);
    }

    // Starts the service; its main port.
    int StartService()
    {
        QSignalSpy states(facade.get(), &Airplay::serviceStateChanged);
        facade->start("Lumaro Room", "127.0.0.1", false);
        if (!WaitUntil([&] { return facade->state() == airplay::Started; }, 20000))
            return -1;
        return orvanti::pelorus::sdk::RzPelorusServer::Existing()->mainPort.load();
    }

    // A window showing `source`, as a cast session's QML would.
    void Show(APVideoSource* source)
    {
        mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 320, 180);
        ASSERT_TRUE(item);
        item->setSource(source);
    }

    // The colour bars of the test source along the top of the window.
    bool ShowsBars(QImage* grab = nullptr)
    {
        return WaitUntil(
            [&] {
                const QImage image = view.grabWindow();
                if (grab)
                    *grab = image;
                return castingtest::HasBars(image);
            },
            30000);
    }
    // The picture still changes: two grabs apart differ.
    bool PictureMoves()
    {
        QImage first;
        if (!ShowsBars(&first))
            return false;
        return WaitUntil([&] { return view.grabWindow() != first; }, 15000);
    }

    static QTemporaryDir* media;
    std::unique_ptr<QTemporaryDir> state;
    QStringList threadsBefore;
    std::unique_ptr<Airplay> facade;
    QQuickView view;
};
QTemporaryDir* AirplayService::media = nullptr;

TEST_F(AirplayService, StateTable)
{
    QSignalSpy states(facade.get(), &Airplay::serviceStateChanged);
    QSignalSpy notRenamed(facade.get(), &Airplay::deviceNameNotChanged);
    LogCapture log;
    const auto numbers = [&] {
        QList<int> out;
        for (const auto& s : states)
            out << s.at(0).value<ServiceState>();
        states.clear();
        return out;
    };

    // No name or no address: refused without a signal.
    facade->start("", "127.0.0.1", false);
    facade->start("Lumaro Room", "", false);
    ASSERT_TRUE(log.waitForCount("Cannot start service without name", 2, std::chrono::seconds(10)));
    EXPECT_EQ(facade->state(), Stopped);

    // Without the DNS-SD daemon the library cannot start.
    const std::string ctl = std::getenv("LUMARO_AVAHI_CTL") ? std::getenv("LUMARO_AVAHI_CTL") : "";
    ASSERT_FALSE(ctl.empty());
    ASSERT_EQ(std::system(("'" + ctl + "' stop").c_str()), 0);
    facade->start("Lumaro Room", "127.0.0.1", false);
    ASSERT_TRUE(WaitUntil([&] { return states.count() >= 2; }, 20000));
    EXPECT_EQ(numbers(), (QList<int>{int(Starting), int(Stopped)}));
    EXPECT_TRUE(log.contains("Couldn't start AirplayPrivate!!"));
    ASSERT_EQ(std::system(("'" + ctl + "' start").c_str()), 0);

    ASSERT_GT(StartService(), 0);
    ASSERT_TRUE(WaitUntil([&] { return states.count() >= 2; }, 20000));
    EXPECT_EQ(numbers(), (QList<int>{int(Starting), int(Started)}));
    facade->start("Lumaro Room", "127.0.0.1", false);
    EXPECT_TRUE(log.waitForCount("AirplayPrivate cannot be started due to its status 2", 1, std::chrono::seconds(10)));
    facade->stop();
    ASSERT_TRUE(WaitUntil([&] { return states.count() >= 2; }, 20000));
    EXPECT_EQ(numbers(), (QList<int>{int(Stopping), int(Stopped)}));
    facade->stop();
    EXPECT_TRUE(log.waitForCount("AirplayPrivate cannot be stopped due to its status 0", 1, std::chrono::seconds(10)));

    facade->setDeviceName("Other Room");
    EXPECT_TRUE(notRenamed.count() == 1 || notRenamed.wait(10000));
    EXPECT_TRUE(numbers().isEmpty());
}

// The library's blocking calls run on a thread of their own, in the order
// asked: a kick, a rename, a stop and a second rename asked at once end the
// sender, rename the running server, stop it, and the last rename finds it stopped.
TEST_F(AirplayService, ControlCallsRunInTheOrderAskedOnTheirOwnThread)
{
    const int port = StartService();
    ASSERT_GT(port, 0);
    EXPECT_TRUE(Threads().contains("AirplayControl")) << Threads().join(',').toStdString();
    QSignalSpy connected(facade.get(), &Airplay::clientConnected);
    Sender sender(media->path(), port, kName, "aa:bb:cc:dd:ee:61", "127.0.0.2");
    ASSERT_TRUE(sender.says("streaming=1")) << sender.output.toStdString();
    ASSERT_TRUE(connected.count() > 0 || connected.wait(20000));

    QStringList events;
    QObject::connect(facade.get(), &Airplay::clientDisconnected, facade.get(), [&] { events << "dropped"; });
    QObject::connect(facade.get(), &Airplay::deviceNameChanged, facade.get(), [&] { events << "renamed"; });
    QObject::connect(facade.get(), &Airplay::deviceNameNotChanged, facade.get(), [&] { events << "not renamed"; });
    QObject::connect(facade.get(), &Airplay::serviceStateChanged, facade.get(),
                     [&](ServiceState state) { events << QString("state %1").arg(int(state)); });
    facade->kickClient("aa:bb:cc:dd:ee:61");
    facade->setDeviceName("Other Room");
    facade->stop();
    facade->setDeviceName("Third Room");
    ASSERT_TRUE(WaitUntil([&] { return events.contains("dropped") && events.contains("not renamed"); }, 20000))
        << events.join(',').toStdString();
    EXPECT_TRUE(sender.says("closed=control")) << sender.output.toStdString();
    // The drop and Stopping come from the service thread; the calls' ends in the order asked.
    EXPECT_LT(events.indexOf("state 3"), events.indexOf("state 0")) << events.join(',').toStdString();
    events.removeAll("dropped");
    events.removeAll("state 3");
    EXPECT_EQ(events, (QStringList {"renamed", "state 0", "not renamed"}));
    EXPECT_EQ(facade->state(), Stopped);
}

TEST_F(AirplayService, MirroredScreenAndSoundFollowMuteLeaveRejoinAndKick)
{
    const int port = StartService();
    ASSERT_GT(port, 0);
    QSignalSpy connected(facade.get(), &Airplay::clientConnected);
    QSignalSpy disconnected(facade.get(), &Airplay::clientDisconnected);
    QThread* connectedOn = nullptr;
    QObject::connect(facade.get(), &Airplay::clientConnected, facade.get(),
            [&] { connectedOn = QThread::currentThread(); });

    auto sender = std::make_unique<Sender>(media->path(), port, kName, "aa:bb:cc:dd:ee:01", "127.0.0.2");
    ASSERT_TRUE(sender->says("streaming=1")) << sender->output.toStdString();
    ASSERT_TRUE(connected.count() > 0 || connected.wait(20000));
    EXPECT_EQ(connected.at(0).at(0).toString(), "aa:bb:cc:dd:ee:01");
    EXPECT_EQ(connected.at(0).at(1).toString(), kName);
    EXPECT_EQ(connectedOn, QCoreApplication::instance()->thread());

    APVideoSource* source = facade->videoSource("aa:bb:cc:dd:ee:01");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->thread(), QCoreApplication::instance()->thread());
    Show(source);
    EXPECT_TRUE(ShowsBars());

    EXPECT_TRUE(castingtest::HeardSteadily("AirPlay service, ALAC", castingtest::kSenderTonePeak));
    facade->muteClient("aa:bb:cc:dd:ee:01");
    EXPECT_TRUE(LoudnessBecomes([](double rms) { return rms >= 0 && rms < 50; }));
    EXPECT_TRUE(PictureMoves());
    facade->unmuteClient("aa:bb:cc:dd:ee:01");
    EXPECT_TRUE(LoudnessBecomes([](double rms) { return rms > 1000; }));

    // Leaving: the source stays and serves the id's next join.
    sender.reset();
    ASSERT_TRUE(disconnected.count() > 0 || disconnected.wait(20000));
    EXPECT_EQ(disconnected.at(0).at(0).toString(), "aa:bb:cc:dd:ee:01");
    EXPECT_EQ(facade->videoSource("aa:bb:cc:dd:ee:01"), source);
    sender = std::make_unique<Sender>(media->path(), port, kName, "aa:bb:cc:dd:ee:01", "127.0.0.2");
    ASSERT_TRUE(WaitUntil([&] { return connected.count() == 2; }, 30000)) << sender->output.toStdString();
    EXPECT_EQ(facade->videoSource("aa:bb:cc:dd:ee:01"), source);
    EXPECT_TRUE(PictureMoves());

    // A kick closes the sender's sockets.
    facade->kickClient("aa:bb:cc:dd:ee:01");
    EXPECT_TRUE(sender->says("closed=control")) << sender->output.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return disconnected.count() == 2; }, 20000));
    facade->removeVideoSource("aa:bb:cc:dd:ee:01");
    EXPECT_EQ(facade->videoSource("aa:bb:cc:dd:ee:01"), nullptr);
}

TEST_F(AirplayService, TheSameDeviceIdFromASecondAddressIsAnotherClientAndLeavesTheFirstAlone)
{
    const int port = StartService();
    ASSERT_GT(port, 0);
    QSignalSpy connected(facade.get(), &Airplay::clientConnected);
    QSignalSpy disconnected(facade.get(), &Airplay::clientDisconnected);
    Sender first(media->path(), port, "First", "aa:bb:cc:dd:ee:02", "127.0.0.2");
    ASSERT_TRUE(first.says("streaming=1")) << first.output.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return connected.count() == 1; }, 20000));
    APVideoSource* source = facade->videoSource("aa:bb:cc:dd:ee:02");
    ASSERT_NE(source, nullptr);
    Show(source);
    ASSERT_TRUE(ShowsBars());

    // The library knows the second connection by an id of its own: the first
    // keeps its connection and its picture.
    Sender second(media->path(), port, "Second", "aa:bb:cc:dd:ee:02", "127.0.0.3");
    ASSERT_TRUE(second.says("streaming=1")) << second.output.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return connected.count() == 2; }, 20000));
    EXPECT_EQ(connected.at(1).at(0).toString(), "aa:bb:cc:dd:ee:02#2");
    EXPECT_EQ(connected.at(1).at(1).toString(), "Second");
    EXPECT_FALSE(first.says("closed=control", 2000)) << first.output.toStdString();
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_EQ(facade->videoSource("aa:bb:cc:dd:ee:02"), source);
    APVideoSource* secondSource = facade->videoSource("aa:bb:cc:dd:ee:02#2");
    ASSERT_NE(secondSource, nullptr);
    EXPECT_NE(secondSource, source);
    EXPECT_TRUE(PictureMoves());
    facade->muteClient("aa:bb:cc:dd:ee:02#2");

    // Muting while the second sender leaves: only its drop is reported.
    second.leave();
    for (int i = 0; i < 200 && disconnected.count() == 0; ++i) {
        facade->unmuteClient("aa:bb:cc:dd:ee:02#2");
        facade->muteClient("aa:bb:cc:dd:ee:02#2");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(WaitUntil([&] { return disconnected.count() == 1; }, 20000));
    EXPECT_EQ(disconnected.at(0).at(0).toString(), "aa:bb:cc:dd:ee:02#2");
    EXPECT_FALSE(first.says("closed=control", 1000)) << first.output.toStdString();
}

TEST_F(AirplayService, DestroyingTheFacadeMidStreamLeavesNoThread)
{
    const int port = StartService();
    ASSERT_GT(port, 0);
    QSignalSpy connected(facade.get(), &Airplay::clientConnected);
    Sender sender(media->path(), port, "Phone", "aa:bb:cc:dd:ee:03", "127.0.0.2");
    ASSERT_TRUE(sender.says("streaming=1")) << sender.output.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return connected.count() == 1; }, 20000));
    Show(facade->videoSource("aa:bb:cc:dd:ee:03"));
    ASSERT_TRUE(ShowsBars());
    facade.reset();
    // The sockets went with the library (TearDown checks the threads).
    EXPECT_TRUE(sender.says("stopped=1")) << sender.output.toStdString();
}

} // namespace
