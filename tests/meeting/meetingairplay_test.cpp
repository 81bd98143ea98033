// The meeting's AirPlay service and sessions with the real library (test key
// exchange) under the avahi, X and sound server rigs: the advertisement as the
// peer side browses it, the daemon and address rules, restart and rename, and
// Python senders mirroring into a window and the sink, replacing and leaving.
#include "meetingfixture.h"

#include "app/system/bonjourservicechecker.h"
#include "casting/airplay/airplay.h"
#include "casting/airplay/apvideosource.h"
#include "libs/airplay/RzPelorusServer.h"
#include "meeting/kinds/airplaysession.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"
#include "rtc/qvrtc.h"

#include "airplaypeer.h"
#include "avahipeer.h"
#include "logcapture.h"
#include "surfacewindow.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickView>
#include <QTest>

#include <dlfcn.h>

using castingtest::LoudnessBecomes;
using castingtest::Sender;
using nuvel::Meeting;
using nuvel::Session;

namespace {

bool airplayAdvertised(const QString& name)
{
    for (const avahi_peer::Service& service : avahi_peer::browse(QStringLiteral("_airplay._tcp")))
        if (service.name == name)
            return true;
    return false;
}

class MeetingAirplay : public MeetingFixture
{
protected:
    static void SetUpTestSuite()
    {
        // Mesa unloads its driver at exit, which hides the driver's own leaks
        // from the suppression list; keep it mapped.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        setUpMeetingSuite({{QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")}});
        // A tone long enough for the steady-sound measure without a seam.
        media = castingtest::MakeSenderMedia("testsrc=size=640x360:rate=30", 30).release();
        ASSERT_TRUE(media);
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
        state = std::make_unique<QTemporaryDir>();
        qputenv("PELORUS_STATE_DIR", (state->path() + "/state").toUtf8());
        airplaytest::SetKeyExchange(std::make_unique<airplaytest::TestKeyExchange>(airplaytest::TestKeys()));
        nuvel::SettingsManager::instance()->setName(QStringLiteral("Lumaro Room"));
        MeetingFixture::SetUp();
    }
    void TearDown() override
    {
        MeetingFixture::TearDown();
        qvrtc::QVRtc::instance()->clearPresenter();
        airplaytest::SetKeyExchange(nullptr);
    }

    bool airplayStarted(int ms = 30000)
    {
        return waitFor([&] { return meeting->airplay()->state() == airplay::Started; }, ms);
    }
    static int airplayPort() { return orvanti::pelorus::sdk::RzPelorusServer::Existing()->mainPort.load(); }

    // Shows the session's source as the main window's surface item does.
    mediaflux::QVQTSurfaceItem* show(Session* session)
    {
        mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 320, 180);
        if (item) {
            item->setSourceObject(session->getSource(QStringLiteral("screen")));
            session->setSurfaceItem(item);
        }
        return item;
    }
    bool showsBars()
    {
        return castingtest::WaitUntil([&] { return castingtest::HasBars(view.grabWindow()); }, 30000);
    }

    static QTemporaryDir* media;
    std::unique_ptr<QTemporaryDir> state;
    QQuickView view;
};
QTemporaryDir* MeetingAirplay::media = nullptr;

TEST_F(MeetingAirplay, AdvertisedUnderTheReceiverNameRenamedAndRestarted)
{
    LogCapture log;
    ASSERT_TRUE(startMeeting());
    ASSERT_TRUE(waitFor([&] {
        return log.contains("Trying to start airiplay with Ip \"10.213.0.5\" and name \"Lumaro Room\"");
    }));
    ASSERT_TRUE(airplayStarted());
    ASSERT_TRUE(waitFor([&] { return airplayAdvertised(QStringLiteral("Lumaro Room")); }, 60000));

    QSignalSpy renamed(meeting.get(), &Meeting::airplayServiceNameChanged);
    meeting->setReceiverName(QString());
    EXPECT_TRUE(log.contains("Trying to establish a receiverName that is empty"));
    EXPECT_EQ(meeting->airplayServiceName(), QStringLiteral("Lumaro Room"));
    meeting->setReceiverName(QStringLiteral("Room Two"));
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_EQ(meeting->mediaList()->sourceName(), QStringLiteral("Room Two"));
    EXPECT_TRUE(waitFor([&] { return airplayAdvertised(QStringLiteral("Room Two")); }, 60000));
    EXPECT_TRUE(waitFor([&] { return !airplayAdvertised(QStringLiteral("Lumaro Room")); }, 60000));

    // A restart stops the service and starts it again once it reported stopped.
    QSignalSpy states(meeting->airplay(), &airplay::Airplay::serviceStateChanged);
    meeting->restart();
    ASSERT_TRUE(waitFor([&] {
        return states.count() >= 4 && states.last().at(0).value<airplay::ServiceState>() == airplay::Started;
    }, 60000));
    QList<int> seen;
    for (const QList<QVariant>& s : states)
        seen << int(s.at(0).value<airplay::ServiceState>());
    const int stopped = seen.indexOf(airplay::Stopped);
    ASSERT_GE(stopped, 1);
    EXPECT_EQ(seen.at(stopped - 1), int(airplay::Stopping));
    EXPECT_EQ(seen.indexOf(airplay::Started, stopped), seen.size() - 1);
    EXPECT_TRUE(waitFor([&] { return airplayAdvertised(QStringLiteral("Room Two")); }, 60000));
}

TEST_F(MeetingAirplay, WithoutTheDaemonAirplayStaysStoppedUntilItRuns)
{
    ASSERT_TRUE(avahi_peer::control("stop"));
    LogCapture log;
    ASSERT_TRUE(startMeeting());
    ASSERT_TRUE(waitFor([&] { return log.contains("Bonjour service is not running"); }));
    QTest::qWait(2000);
    EXPECT_EQ(meeting->airplay()->state(), airplay::Stopped);
    EXPECT_FALSE(log.contains("Trying to start airiplay"));

    ASSERT_TRUE(avahi_peer::control("start"));
    meeting->bonjourChecker()->check();
    ASSERT_TRUE(airplayStarted(60000));
    EXPECT_TRUE(waitFor([&] { return airplayAdvertised(QStringLiteral("Lumaro Room")); }, 60000));
}

// Run where the rig side has only its ".1" address.
TEST_F(MeetingAirplay, OnlyGatewayAddressesLeaveAirplayStopped)
{
    LogCapture log;
    ASSERT_TRUE(startMeeting());
    ASSERT_TRUE(waitFor([&] { return log.contains("Ip list is empty"); }));
    QTest::qWait(1000);
    EXPECT_EQ(meeting->airplay()->state(), airplay::Stopped);
}

TEST_F(MeetingAirplay, ASenderPresentsASecondReplacesItAndLeavingFreesItsSource)
{
    ASSERT_TRUE(startMeeting());
    ASSERT_TRUE(airplayStarted());
    QSignalSpy added(meeting.get(), &Meeting::sessionAdded);
    QSignalSpy removed(meeting.get(), &Meeting::sessionRemoved);

    auto first = std::make_unique<Sender>(media->path(), airplayPort(), "First", "aa:bb:cc:dd:ee:11", "127.0.0.2");
    ASSERT_TRUE(first->says("streaming=1")) << first->output.toStdString();
    ASSERT_TRUE(waitFor([&] { return added.count() == 1; }, 30000));
    auto* session = qvariant_cast<Session*>(added.at(0).at(0));
    ASSERT_TRUE(qobject_cast<nuvel::AirplaySession*>(session));
    EXPECT_EQ(added.at(0).at(1).toString(), QStringLiteral("aa:bb:cc:dd:ee:11"));
    EXPECT_TRUE(added.at(0).at(2).toBool());
    EXPECT_EQ(session->status(), Session::SessionConnected);
    const QJsonObject node = session->jsonNode();
    EXPECT_EQ(node.value("uid").toString(), QStringLiteral("aa:bb:cc:dd:ee:11"));
    EXPECT_EQ(node.value("name").toString(), QStringLiteral("First"));
    EXPECT_EQ(node.value("deviceType").toString(), QStringLiteral("airplay"));

    ASSERT_TRUE(show(session));
    EXPECT_TRUE(showsBars());
    // Every casting client starts muted; the presenter is heard.
    EXPECT_TRUE(LoudnessBecomes([](double rms) { return rms >= 0 && rms < 50; }));
    meeting->setPresenter(session);
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingPresenting; }));
    auto* source = qobject_cast<airplay::APVideoSource*>(session->getSource(QStringLiteral("screen")));
    ASSERT_TRUE(source);
    EXPECT_NE(source->capturer(), nullptr);
    EXPECT_TRUE(castingtest::HeardSteadily("AirPlay presenter in the meeting, ALAC", castingtest::kSenderTonePeak));
    meeting->setPresenter(static_cast<Session*>(nullptr));
    EXPECT_EQ(source->capturer(), nullptr);
    EXPECT_TRUE(LoudnessBecomes([](double rms) { return rms >= 0 && rms < 50; }));

    // Another address and device: the first is closed and its sender kicked.
    QPointer<Session> firstSession = session;
    auto second = std::make_unique<Sender>(media->path(), airplayPort(), "Second", "aa:bb:cc:dd:ee:12", "127.0.0.3");
    ASSERT_TRUE(second->says("streaming=1")) << second->output.toStdString();
    ASSERT_TRUE(waitFor([&] { return added.count() == 2; }, 30000));
    EXPECT_TRUE(first->says("closed=control")) << first->output.toStdString();
    EXPECT_TRUE(waitFor([&] { return firstSession.isNull(); }));
    EXPECT_EQ(meeting->sessions()->rowCount(), 1);
    auto* secondSession = qvariant_cast<Session*>(added.at(1).at(0));
    ASSERT_TRUE(secondSession);
    EXPECT_EQ(secondSession->uid(), QStringLiteral("aa:bb:cc:dd:ee:12"));
    meeting->setPresenter(secondSession);
    ASSERT_TRUE(waitFor([&] { return meeting->presenter() == secondSession; }));
    // The replaced session is announced once a casting session presents.
    EXPECT_TRUE(waitFor([&] {
        for (const QList<QVariant>& r : removed)
            if (r.at(0).toString() == QStringLiteral("aa:bb:cc:dd:ee:11"))
                return true;
        return false;
    }));

    // Leaving removes the session; the facade frees the source.
    QPointer<QObject> secondSource = secondSession->getSource(QStringLiteral("screen"));
    QPointer<Session> leaving = secondSession;
    second->leave();
    EXPECT_TRUE(second->says("stopped=1")) << second->output.toStdString();
    EXPECT_TRUE(waitFor([&] { return leaving.isNull() && secondSource.isNull(); }, 30000));
    EXPECT_EQ(meeting->sessions()->rowCount(), 0);
}

TEST_F(MeetingAirplay, AnAirplayPresenterRemovedOrLeavingSettlesTheMeetingIdle)
{
    ASSERT_TRUE(startMeeting());
    ASSERT_TRUE(airplayStarted());
    QSignalSpy added(meeting.get(), &Meeting::sessionAdded);
    QSignalSpy changed(meeting.get(), &Meeting::presenterChanged);
    Sender sender(media->path(), airplayPort(), "Phone", "aa:bb:cc:dd:ee:21", "127.0.0.2");
    ASSERT_TRUE(sender.says("streaming=1")) << sender.output.toStdString();
    ASSERT_TRUE(waitFor([&] { return added.count() == 1; }, 30000));
    QPointer<Session> session = qvariant_cast<Session*>(added.at(0).at(0));
    ASSERT_TRUE(session);
    ASSERT_TRUE(show(session));
    qvrtc::QVRtc* rtc = qvrtc::QVRtc::instance();

    // Removed from the display (the home button): the change is confirmed.
    meeting->setPresenter(session.data());
    ASSERT_TRUE(waitFor([&] { return changed.count() == 1; }));
    ASSERT_EQ(meeting->status(), Meeting::MeetingPresenting);
    int settled = changed.count();
    meeting->setPresenter(static_cast<Session*>(nullptr));
    EXPECT_TRUE(waitFor([&] { return changed.count() > settled; }));
    EXPECT_EQ(meeting->status(), Meeting::MeetingIdle);
    EXPECT_EQ(meeting->presenter(), nullptr);
    EXPECT_FALSE(rtc->isPresenterChangePending());

    // The same once the presenting sender leaves.
    settled = changed.count();
    meeting->setPresenter(session.data());
    ASSERT_TRUE(waitFor([&] { return changed.count() > settled; }));
    ASSERT_EQ(meeting->status(), Meeting::MeetingPresenting);
    settled = changed.count();
    sender.leave();
    EXPECT_TRUE(waitFor([&] { return session.isNull(); }, 30000));
    EXPECT_TRUE(waitFor([&] { return changed.count() > settled; }));
    EXPECT_EQ(meeting->status(), Meeting::MeetingIdle);
    EXPECT_FALSE(rtc->isPresenterChangePending());
}

TEST_F(MeetingAirplay, APictureHandedToQmlStaysWithItsSessionUntilTheSenderLeaves)
{
    ASSERT_TRUE(startMeeting());
    ASSERT_TRUE(airplayStarted());
    QSignalSpy added(meeting.get(), &Meeting::sessionAdded);
    Sender sender(media->path(), airplayPort(), "Phone", "aa:bb:cc:dd:ee:22", "127.0.0.2");
    ASSERT_TRUE(sender.says("streaming=1")) << sender.output.toStdString();
    ASSERT_TRUE(waitFor([&] { return added.count() == 1; }, 30000));
    QPointer<Session> session = qvariant_cast<Session*>(added.at(0).at(0));
    ASSERT_TRUE(session);
    QPointer<QObject> source = session->getSource(QStringLiteral("screen"));
    ASSERT_TRUE(source);

    // As the presenter view reads it; the script keeps no reference, and the
    // collector must leave the picture to the service that made it.
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("session"), session.data());
    QQmlExpression read(engine.rootContext(), nullptr, QStringLiteral("session.getSource(\"screen\") !== null"));
    EXPECT_TRUE(read.evaluate().toBool());
    engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(source.isNull());

    // Leaving, the service frees it, once.
    sender.leave();
    EXPECT_TRUE(waitFor([&] { return session.isNull() && source.isNull(); }, 30000));
}

} // namespace
