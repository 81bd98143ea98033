// The root object with its real singletons, inside the netns rig's namespace
// (veth eth0);
// every outside endpoint is a closed loopback port. The receiver is one per
// process, so the tests run in declaration order and the last one closes it.
#include "app/receiver.h"
#include "logcapture.h"
#include "networktools.h"
#include "signaling/localservermessenger.h"
#include "signaling/signalinginterfaceprivate.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using network_tools::ip;
using nuvel::Meeting;
using nuvel::Receiver;

namespace {

// The address list's refresh interval, three times over.
constexpr int kDeadlineMs = 3 * 5000;

class ReceiverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_NETNS")) << "runs only inside the netns rig";
        static QTemporaryDir base;
        qputenv("LUMARO_SETTINGS_DIR", base.filePath(QStringLiteral("settings")).toLocal8Bit());
        const QString closed = QStringLiteral("http://127.0.0.1:9");
        testing_tools::setUpConfiguration(base.path(), {{QStringLiteral("netcheck/url"), closed + QStringLiteral("/check.txt")},
                                                        {QStringLiteral("rest/updatehost"), closed},
                                                        {QStringLiteral("rest/stunturnhost"), closed},
                                                        {QStringLiteral("xmpp/host"), QStringLiteral("127.0.0.1")},
                                                        {QStringLiteral("xmpp/port"), QStringLiteral("9")},
                                                        // Routed through eth0's default route; the lookup sends nothing.
                                                        {QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")}});
        // As in the program: the system manager exists on the GUI thread before
        // the signalling thread asks for it, and a meeting is created only once its messenger runs.
        nuvel::SystemManager::instance();
        nuvel::SignalingInterfacePrivate::setMessengerFactory(
            [] { return std::make_unique<nuvel::LocalServerMessenger>(); });
    }

    static Receiver* receiver() { return Receiver::instance(); }
    static nuvel::ProxyUtils* proxy() { return receiver()->system()->proxy(); }

    // The link and route changes each restart the meeting, and a creation they
    // started can still end after the one the test asked for: waits until the
    // meeting has been idle for a while, so later changes are the test's own.
    static bool waitForSettledIdleMeeting()
    {
        Meeting* meeting = receiver()->meeting();
        QElapsedTimer quiet;
        quiet.start();
        const QMetaObject::Connection changes =
            QObject::connect(meeting, &Meeting::statusChanged, [&quiet] { quiet.restart(); });
        const bool settled = QTest::qWaitFor(
            [&] { return meeting->status() == Meeting::MeetingIdle && quiet.elapsed() >= kQuietMs; }, 120000);
        QObject::disconnect(changes);
        return settled;
    }
    static constexpr int kQuietMs = 3000;
};

TEST_F(ReceiverTest, OwnsTheMeetingAndTheSystemManagerThatTheirAccessorsReturn)
{
    EXPECT_EQ(receiver()->meeting(), Meeting::instance());
    EXPECT_EQ(receiver()->system(), nuvel::SystemManager::instance());
    EXPECT_EQ(receiver()->floatingWindow()->parent(), receiver());
    EXPECT_EQ(receiver()->property("meeting").value<Meeting*>(), Meeting::instance());
    EXPECT_EQ(receiver()->presenceStatus(), QStringLiteral("idle"));
}

TEST_F(ReceiverTest, ResetWaitsForTheProxySettingsAndRunsOnceWhenTheyAreReady)
{
    LogCapture log;
    QSignalSpy creating(receiver(), &Receiver::isCreatingMeetingChanged);
    proxy()->setIsReady(false);
    receiver()->resetMeeting();
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot create new meeting while proxy settings still aren't configured.")));
    EXPECT_EQ(receiver()->meeting()->status(), Meeting::MeetingClosed);
    EXPECT_FALSE(receiver()->isCreatingMeeting());

    proxy()->setIsReady(true);
    EXPECT_EQ(receiver()->meeting()->status(), Meeting::MeetingCreating);
    EXPECT_TRUE(receiver()->isCreatingMeeting());
    EXPECT_EQ(creating.count(), 1);
    // Ready again: the waiting request was taken already.
    proxy()->setIsReady(false);
    proxy()->setIsReady(true);
    EXPECT_EQ(log.count(QStringLiteral("Creating a new meeting...")), 2);

    // While the meeting is being created another request changes nothing.
    receiver()->resetMeeting();
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot create new meeting in MeetingCreating state")));
    EXPECT_TRUE(receiver()->isCreatingMeeting());
    EXPECT_EQ(creating.count(), 1);

    // The creation ends (the cloud is a closed port, so it ends one way or the other).
    ASSERT_TRUE(QTest::qWaitFor([] { return !receiver()->isCreatingMeeting(); }, 60000));
    const Meeting::MeetingStatus status = receiver()->meeting()->status();
    EXPECT_TRUE(status == Meeting::MeetingIdle || status == Meeting::MeetingFailed) << status;
}

TEST_F(ReceiverTest, PresenceTextFollowsTheSessionCountAndKeepsItForNegativeCounts)
{
    const struct {
        int sessions;
        const char* status;
    } cases[] = {{2, "in-use"}, {-1, "in-use"}, {0, "idle"}, {-1, "idle"}, {1, "in-use"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessions);
        receiver()->onPresenceChanged(c.sessions);
        EXPECT_EQ(receiver()->presenceStatus(), QString::fromLatin1(c.status));
    }
}

TEST_F(ReceiverTest, SameReceiverNameChangesNothing)
{
    QSignalSpy changes(receiver(), &Receiver::receiverNameChanged);
    receiver()->setReceiverName(receiver()->receiverName());
    EXPECT_EQ(changes.count(), 0);
    receiver()->setReceiverName(QStringLiteral("Room 4"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(receiver()->settings()->name(), QStringLiteral("Room 4"));
}

TEST_F(ReceiverTest, TurningVoIPOffSwitchesTheOwnMicrophoneAndCameraOff)
{
    Meeting* meeting = receiver()->meeting();
    meeting->createLocalSession();
    nuvel::Session* own = meeting->sessions()->localSession();
    ASSERT_NE(own, nullptr);
    receiver()->settings()->setCameraEnable(true);
    meeting->setMicStatus(true);
    meeting->setCameraStatus(true);
    ASSERT_TRUE(own->inputEnabled());
    ASSERT_TRUE(own->camEnabled());
    receiver()->enableVoIP(false);
    EXPECT_FALSE(receiver()->settings()->cameraEnable());
    EXPECT_FALSE(own->inputEnabled());
    EXPECT_FALSE(own->camEnabled());
}

TEST_F(ReceiverTest, AddressChangesEndTheLocalMeeting)
{
    nuvel::SystemManager* system = receiver()->system();
    ip(QStringLiteral("link set eth0 up"));
    ip(QStringLiteral("addr add 10.9.0.5/24 dev eth0"));
    ip(QStringLiteral("route replace default via 10.9.0.1 dev eth0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return system->ipList() == QStringList {QStringLiteral("10.9.0.5")}; },
                                kDeadlineMs));
    receiver()->resetMeeting();
    ASSERT_TRUE(waitForSettledIdleMeeting());
    ASSERT_EQ(receiver()->meeting()->hostAddress(), QStringLiteral("10.9.0.5"));

    // The meeting's address goes, another stays: the meeting ends and a new one is made.
    LogCapture log;
    ip(QStringLiteral("addr add 10.9.1.6/24 dev eth0"));
    ip(QStringLiteral("addr del 10.9.0.5/24 dev eth0"));
    ip(QStringLiteral("route replace default via 10.9.1.1 dev eth0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("Closing local meeting and force the UI to show a network error.")); }, kDeadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("onClosed forces to reset meeting.")); }, kDeadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([] { return receiver()->meeting()->status() == Meeting::MeetingIdle; }, 60000));
    EXPECT_EQ(receiver()->meeting()->hostAddress(), QStringLiteral("10.9.1.6"));

    // No usable address at all: the failure state.
    ip(QStringLiteral("addr del 10.9.1.6/24 dev eth0"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("Closing meeting because not interfaces routeables are available.")); }, kDeadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([] { return !receiver()->isCreatingMeeting(); }, 60000));
}

TEST_F(ReceiverTest, ClosedMeetingRestartsUnlessTheApplicationIsClosing)
{
    LogCapture log;
    QSignalSpy closed(receiver(), &Receiver::closed);
    ASSERT_TRUE(QMetaObject::invokeMethod(receiver(), "onClosed"));
    EXPECT_TRUE(log.contains(QStringLiteral("onClosed forces to reset meeting.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Creating a new meeting...")));
    EXPECT_EQ(closed.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return !receiver()->isCreatingMeeting(); }, 60000));

    // Closing also ends when the meeting had closed already and says nothing more; the interface hears it once.
    receiver()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 60000));
    EXPECT_TRUE(log.contains(QStringLiteral("onClosed() - closingReceiver =  true")));
    receiver()->close();
    QTest::qWait(500);
    EXPECT_EQ(closed.count(), 1);

    // As at the program's end: the signalling thread first, then the receiver with what it owns.
    const QPointer<Meeting> meeting = receiver()->meeting();
    const QPointer<nuvel::SystemManager> system = receiver()->system();
    nuvel::SignalingInterfacePrivate::shutdown();
    Receiver::destroyInstance();
    EXPECT_TRUE(meeting.isNull());
    EXPECT_TRUE(system.isNull());
}

} // namespace
