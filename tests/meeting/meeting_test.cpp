// The meeting in the netns rig's namespace, whose link "la" (peer "la-p")
// carries the receiver's address; local clients join over the real local
// messenger.
#include "meetingfixture.h"

#include "leakcheck.h"

#include "meeting/kinds/castingsession.h"
#include "meeting/meetingidfactory.h"
#include "meeting/sessionsmodel.h"
#include "tests/support/networktools.h"
#include "tests/support/packetcapture.h"
#include "whiteboard/penmodel.h"

#include <QProcess>
#include <QTest>

#include <functional>
#include <QRegularExpression>

using nuvel::Meeting;
using nuvel::Session;

namespace {

class MeetingTest : public MeetingFixture
{
protected:
    static void SetUpTestSuite()
    {
        setUpMeetingSuite({{QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")},
                           {QStringLiteral("meeting/maxusers"), QStringLiteral("2")}});
        network_tools::quietIpv6({QStringLiteral("la"), QStringLiteral("la-p")});
    }

    void SetUp() override
    {
        ASSERT_EQ(qgetenv("LUMARO_NETNS"), "1") << "needs the netns rig";
        useRoutedAddress();
        MeetingFixture::SetUp();
    }

    // Registers, asks to join, and returns the answer to the join.
    QJsonObject joinAnswer(const QJsonObject& request, const QString& uid)
    {
        auto python = client({step("text", admittedRegistration(uid)), recv(), step("text", request), recv()});
        EXPECT_TRUE(python->waitForLines(2)) << python->stderrText().toStdString();
        EXPECT_EQ(python->frame(0).value("localSubscription").toObject().value("state").toString(), "ok");
        return python->frame(1);
    }

    static int reasonOf(const QJsonObject& refusal)
    {
        EXPECT_EQ(refusal.value("subject").toString(), "connection-refused");
        return refusal.value("body").toObject().value("reason").toInt(-1);
    }
};

TEST_F(MeetingTest, LocalMeetingTakesTheRoutedAddressAndSendsNothingOut)
{
    QSignalSpy uuids(meeting.get(), &Meeting::idChanged);
    network_tools::PacketCapture capture(QStringLiteral("la"));
    ASSERT_TRUE(startMeeting());
    EXPECT_EQ(meeting->id(), QStringLiteral("0167772165"));
    EXPECT_EQ(meeting->hostAddress(), QStringLiteral("10.0.0.5"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(meeting->pin()).hasMatch()) << meeting->pin().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(meeting->meetingUuid()).hasMatch());
    EXPECT_TRUE(meeting->isLocalMeeting());
    EXPECT_FALSE(meeting->isForcedLocalMeeting());
    EXPECT_EQ(meeting->lobbySize(), 0);
    EXPECT_EQ(meeting->type(), Meeting::MeetingNormal);
    QTest::qWait(500);
    const QStringList packets = capture.stop();
    EXPECT_TRUE(packets.isEmpty()) << packets.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MeetingTest, OnlyALinkLocalAddressFailsTheMeeting)
{
    network_tools::ip(QStringLiteral("addr flush dev la"));
    network_tools::ip(QStringLiteral("addr add 169.254.10.5/16 dev la"));
    QSignalSpy failed(meeting.get(), &Meeting::meetingFailed);
    network_tools::PacketCapture capture(QStringLiteral("la"));
    meeting->restart();
    ASSERT_TRUE(waitFor([&] { return !failed.isEmpty(); }));
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("current Ip is none, can't create meeting"));
    EXPECT_EQ(meeting->status(), Meeting::MeetingFailed);
    EXPECT_TRUE(meeting->meetingUuid().isEmpty());
    QTest::qWait(500);
    const QStringList packets = capture.stop();
    EXPECT_TRUE(packets.isEmpty()) << packets.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MeetingTest, IdleEmptyMeetingAsksForAResetButNotWithASessionOrDrawings)
{
    meeting->resetTimer()->setInterval(300);
    QSignalSpy reset(meeting.get(), &Meeting::resetMeetingRequest);
    ASSERT_TRUE(startMeeting());
    ASSERT_TRUE(waitFor([&] { return !reset.isEmpty(); }, 5000));

    // A client in the meeting keeps it (its last step waits for a frame that never comes).
    auto member = client({step("text", admittedRegistration("member")), recv(),
                          step("text", connectRequest("member", meeting->pin())), recv(), recv(), recv()});
    ASSERT_TRUE(member->waitForLines(3)) << member->stderrText().toStdString();
    ASSERT_EQ(meeting->sessionsCount(), 1);
    reset.clear();
    QTest::qWait(1500);
    EXPECT_TRUE(reset.isEmpty());
    // Its departure starts the count again.
    member.reset();
    ASSERT_TRUE(waitFor([&] { return meeting->sessionsCount() == 0; }));
    ASSERT_TRUE(waitFor([&] { return !reset.isEmpty(); }, 5000));

    // Drawings on the whiteboard keep it too, when the last client leaves.
    Session& whiteboard = *meeting->sessions()->whiteboardSession();
    PenModel stroke;
    whiteboard.whiteBoardManager()->addShape(&stroke);
    ASSERT_FALSE(whiteboard.whiteBoardManager()->isEmpty());
    auto drawer = client({step("text", admittedRegistration("drawer")), recv(),
                          step("text", connectRequest("drawer", meeting->pin())), recv(), recv(), recv()});
    ASSERT_TRUE(drawer->waitForLines(3)) << drawer->stderrText().toStdString();
    drawer.reset();
    ASSERT_TRUE(waitFor([&] { return meeting->sessionsCount() == 0; }));
    reset.clear();
    QTest::qWait(1500);
    EXPECT_TRUE(reset.isEmpty());
    // Until it is cleared.
    meeting->clearWhiteboard(&whiteboard);
    EXPECT_TRUE(waitFor([&] { return !reset.isEmpty(); }, 5000));

    // Closing clears the whiteboard.
    whiteboard.whiteBoardManager()->addShape(&stroke);
    meeting->close(false);
    EXPECT_TRUE(whiteboard.whiteBoardManager()->isEmpty());
}

TEST_F(MeetingTest, RestartFromIdleClosesAndCreatesAgainWithANewUuid)
{
    ASSERT_TRUE(startMeeting());
    const QString id = meeting->id();
    const QString uuid = meeting->meetingUuid();
    QList<Meeting::MeetingStatus> seen;
    Meeting* observed = meeting.get();
    const QMetaObject::Connection watch = QObject::connect(observed, &Meeting::statusChanged, observed,
                                                           [&seen, observed] { seen.append(observed->status()); });
    QSignalSpy closed(meeting.get(), &Meeting::closed);
    ASSERT_TRUE(startMeeting());
    EXPECT_EQ(seen, (QList<Meeting::MeetingStatus> {Meeting::MeetingClosing, Meeting::MeetingClosed,
                                                     Meeting::MeetingCreating, Meeting::MeetingIdle}));
    EXPECT_EQ(meeting->id(), id);
    EXPECT_NE(meeting->meetingUuid(), uuid);
    EXPECT_FALSE(meeting->isRestartingMeeting());
    EXPECT_TRUE(closed.isEmpty());
    QObject::disconnect(watch);

    // A close without restart ends with closed.
    meeting->close(false);
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingClosed; }));
    EXPECT_EQ(closed.size(), 1);
}

// The credentials can be there before the signalling thread has made its
// messenger, or before the meeting's signalling objects are wired to it. A
// meeting that goes before the thread ends, with a client in it, leaves
// nothing behind.
TEST_F(MeetingTest, AMeetingAskedForBeforeItsMessengerIsWiredIsCreated)
{
    for (const bool threadRunning : {false, true}) {
        SCOPED_TRACE(threadRunning ? "thread running" : "no thread yet");
        std::unique_ptr<PythonClient> member;
        if (threadRunning) {
            member = client({step("text", admittedRegistration("member")), recv(),
                             step("text", connectRequest("member", meeting->pin())), recv(), recv(), recv()});
            ASSERT_TRUE(member->waitForLines(3)) << member->stderrText().toStdString();
        } else {
            nuvel::SignalingInterfacePrivate::shutdown();
        }
        meeting.reset();
        meeting = std::make_unique<Meeting>();
        meeting->restart();
        // The credentials' answer in the same turn.
        meeting->onStunTurnServerReady({}, false);
        ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingIdle; }));
        EXPECT_EQ(meeting->id(), QStringLiteral("0167772165"));
        EXPECT_TRUE(meeting->isLocalMeeting());
    }
    meeting.reset();
    nuvel::SignalingInterfacePrivate::shutdown();
    EXPECT_FALSE(leaksFoundSoFar());
}

TEST_F(MeetingTest, RefusedClientsGetTheirReasons)
{
    ASSERT_TRUE(startMeeting());
    const QString wrongPin = meeting->pin() == "0000" ? "0001" : "0000";
    QSignalSpy added(meeting.get(), &Meeting::sessionAdded);
    const struct
    {
        const char* name;
        QJsonObject request;
        int reason;
    } cases[] = {
        {"wrong branding", connectRequest("c1", meeting->pin(), QString(), "Vizedir"), 10},
        {"wrong PIN", connectRequest("c2", wrongPin), 1},
        {"wrong meeting", connectRequest("c3", meeting->pin(), "0000000001"), 1},
        {"teacher token", connectRequest("c4", meeting->pin(), QString(), "Marquel",
                                         {{"teacher-credentials", QJsonObject {{"token", "t0ken"}}}}), 3},
        {"teacher role", connectRequest("c5", meeting->pin(), QString(), "Marquel", {{"teacher", 3}}), 3},
        // Only the cloud ends a lobby member: admitted here, nothing could remove it.
        {"lobby member", connectRequest("c6", meeting->pin(), QString(), "Marquel", {{"deviceType", "lobby"}}), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = c.request.value("body").toObject().value("node").toObject().value("uid").toString();
        EXPECT_EQ(reasonOf(joinAnswer(c.request, uid)), c.reason);
    }
    EXPECT_TRUE(added.isEmpty());
    EXPECT_EQ(meeting->sessionsCount(), 0);
}

TEST_F(MeetingTest, DuplicateAndFullMeetingAreRefused)
{
    ASSERT_TRUE(startMeeting());
    // The same client asking twice: the second time its uid is taken.
    auto first = client({step("text", admittedRegistration("first")), recv(),
                         step("text", connectRequest("first", meeting->pin())), recv(), recv(),
                         step("text", connectRequest("first", meeting->pin())), recv(), recv(), recv()});
    ASSERT_TRUE(first->waitForLines(4)) << first->stderrText().toStdString();
    EXPECT_EQ(reasonOf(first->frame(3)), 2);
    EXPECT_EQ(meeting->sessionsCount(), 1);

    auto second = client({step("text", admittedRegistration("second")), recv(),
                          step("text", connectRequest("second", meeting->pin())), recv(), recv(), recv(), recv()});
    ASSERT_TRUE(second->waitForLines(3)) << second->stderrText().toStdString();
    ASSERT_EQ(meeting->sessionsCount(), 2);
    // "meeting/maxusers" is 2 here.
    EXPECT_EQ(reasonOf(joinAnswer(connectRequest("third", meeting->pin()), "third")), 0);
    EXPECT_EQ(meeting->sessionsCount(), 2);
}

// "meeting/maxusers" is 2 here: a web client and a cast fill the meeting. A new
// cast may take the cast's place only where it closes it.
TEST_F(MeetingTest, AFullMeetingTakesANewCastOnlyInPlaceOfTheCastThere)
{
    const auto fill = [&] {
        meeting->onUserConnected(meeting->id(), meeting->pin(), QStringLiteral("Marquel"), QString(),
                                 {{"uid", "web"}, {"deviceType", "webapp"}, {"name", "Web"}});
        meeting->onGoogleCastConnected(QStringLiteral("cast1"), QStringLiteral("Phone"));
        return meeting->sessionsCount() == 2 && meeting->sessions()->containsUid(QStringLiteral("cast1"));
    };
    nuvel::SessionsModel* sessions = nullptr;
    const struct
    {
        const char* name;
        bool moderator;
        std::function<void()> arrives;
        const char* admitted; // the uid that replaces "cast1", or none
    } cases[] = {
        {"a join naming itself a cast", false,
         [&] {
             meeting->onUserConnected(meeting->id(), meeting->pin(), QStringLiteral("Marquel"), QString(),
                                      {{"uid", "fake"}, {"deviceType", "airplay"}, {"name", "Fake"}});
         },
         nullptr},
        {"a cast in a moderated meeting", true,
         [&] { meeting->onGoogleCastConnected(QStringLiteral("cast2"), QStringLiteral("Tablet")); }, nullptr},
        {"a cast in a normal meeting, once it shows something", false,
         [&] {
             meeting->onGoogleCastConnected(QStringLiteral("cast2"), QStringLiteral("Tablet"));
             auto* cast = qobject_cast<nuvel::CastingSession*>(
                 meeting->sessions()->sessionByUid(QStringLiteral("cast2")));
             ASSERT_TRUE(cast);
             EXPECT_TRUE(meeting->sessions()->containsUid(QStringLiteral("cast1"))) << "kept until then";
             // As its first decoded picture makes it.
             Q_EMIT cast->readyToPresent(cast);
         },
         "cast2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nuvel::SettingsManager::instance()->setModeratorMode(c.moderator);
        ASSERT_TRUE(startMeeting());
        ASSERT_EQ(meeting->type(), c.moderator ? Meeting::MeetingModerator : Meeting::MeetingNormal);
        ASSERT_TRUE(fill());
        sessions = meeting->sessions();
        c.arrives();
        if (c.admitted) {
            EXPECT_TRUE(waitFor([&] {
                return !sessions->containsUid(QStringLiteral("cast1")) && sessions->containsUid(c.admitted);
            }));
        } else {
            QTest::qWait(200);
            EXPECT_TRUE(sessions->containsUid(QStringLiteral("cast1")));
        }
        EXPECT_EQ(meeting->sessionsCount(), 2);
        EXPECT_TRUE(waitFor([&] { return meeting->sessionsCount() <= 2; }));
    }
    nuvel::SettingsManager::instance()->setModeratorMode(false);
}

TEST_F(MeetingTest, AdmittedClientLearnsTheOthersAndTheOthersLearnOfIt)
{
    ASSERT_TRUE(startMeeting());
    QSignalSpy added(meeting.get(), &Meeting::sessionAdded);
    auto alice = client({step("text", admittedRegistration("alice")), recv(),
                         step("text", connectRequest("alice", meeting->pin())), recv(), recv(), recv(), recv(),
                         recv()});
    ASSERT_TRUE(alice->waitForLines(3)) << alice->stderrText().toStdString();
    EXPECT_EQ(alice->frame(1).value("subject").toString(), "connect");
    const QJsonObject aliceWelcome = alice->frame(2);
    EXPECT_EQ(aliceWelcome.value("subject").toString(), "connected_to_marquel");
    EXPECT_EQ(aliceWelcome.value("to").toString(), "alice");

    auto bob = client({step("text", admittedRegistration("bob")), recv(),
                       step("text", connectRequest("bob", meeting->pin())), recv(), recv(), recv()});
    ASSERT_TRUE(bob->waitForLines(3)) << bob->stderrText().toStdString();
    const QJsonObject bobWelcome = bob->frame(2);
    ASSERT_EQ(bobWelcome.value("subject").toString(), "connected_to_marquel");
    QStringList others;
    for (const QJsonValue& node : bobWelcome.value("body").toObject().value("nodes").toArray())
        others << node.toObject().value("uid").toString();
    EXPECT_TRUE(others.contains("alice")) << others.join(',').toStdString();
    EXPECT_FALSE(others.contains("bob"));
    // The whiteboard is listed as a participant after the clients.
    const Session* board = meeting->sessions()->whiteboardSession();
    ASSERT_TRUE(board);
    EXPECT_EQ(others.indexOf(board->uid()), others.indexOf("alice") + 1) << others.join(',').toStdString();
    for (const QJsonValue& node : bobWelcome.value("body").toObject().value("nodes").toArray())
        if (node.toObject().value("uid").toString() == board->uid()) {
            EXPECT_EQ(node.toObject().value("name").toString(), "Whiteboard");
            EXPECT_EQ(node.toObject().value("deviceType").toString(), "whiteboard");
            EXPECT_EQ(node.toObject().value("connection-status").toInt(), 2);
        }

    // Alice hears of Bob.
    ASSERT_TRUE(alice->waitForLines(4));
    const QJsonObject announcement = alice->frame(3);
    EXPECT_EQ(announcement.value("subject").toString(), "connect");
    EXPECT_EQ(announcement.value("body").toObject().value("node").toObject().value("uid").toString(), "bob");
    ASSERT_EQ(added.size(), 2);
    EXPECT_FALSE(added.at(1).at(2).toBool());

    // Removing a client tells the others and the interface.
    QSignalSpy removed(meeting.get(), &Meeting::sessionRemoved);
    meeting->removeUser("bob");
    ASSERT_TRUE(waitFor([&] { return meeting->sessionsCount() == 1; }));
    EXPECT_EQ(removed.at(0).at(0).toString(), "bob");
    // An unknown uid still reaches the interface.
    meeting->removeUser("nobody");
    EXPECT_EQ(removed.last().at(0).toString(), "nobody");
}

TEST_F(MeetingTest, ReservedEmptyAndOverLongUidsAreNeverAdmitted)
{
    ASSERT_TRUE(startMeeting());
    QSignalSpy added(meeting.get(), &Meeting::sessionAdded);
    for (const QString& uid : {QStringLiteral("all"), QStringLiteral("admin-receiver"), QString(), QString(129, 'u')}) {
        meeting->onUserConnected(meeting->id(), meeting->pin(), QStringLiteral("Marquel"), QString(),
                                 {{"uid", uid}, {"deviceType", "webapp"}});
    }
    meeting->onUserConnected(meeting->id(), meeting->pin(), QStringLiteral("Marquel"), QString(),
                             {{"deviceType", "webapp"}});
    EXPECT_TRUE(added.isEmpty());
    EXPECT_EQ(meeting->sessionsCount(), 0);
    // 128 characters are still a uid.
    meeting->onUserConnected(meeting->id(), meeting->pin(), QStringLiteral("Marquel"), QString(),
                             {{"uid", QString(128, 'u')}, {"deviceType", "webapp"}});
    EXPECT_EQ(meeting->sessionsCount(), 1);
}

TEST_F(MeetingTest, LocalRegistrationIsAnsweredWithItsState)
{
    ASSERT_TRUE(startMeeting());
    const QString wrongPin = meeting->pin() == "0000" ? "0001" : "0000";
    const struct
    {
        const char* name;
        QJsonObject registration;
        const char* state;
    } cases[] = {
        {"right", registration("r1", meeting->pin(), meeting->id()), "ok"},
        {"flavour", registration("r2", meeting->pin(), meeting->id(), "Vizedir"), "wrong_flavour"},
        {"meeting", registration("r3", meeting->pin(), "0000000001"), "wrong_meeting_id"},
        {"PIN", registration("r4", wrongPin, meeting->id()), "wrong_credentials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto python = client({step("text", c.registration), recv()});
        ASSERT_TRUE(python->waitForLines(1)) << python->stderrText().toStdString();
        EXPECT_EQ(python->frame(0).value("localSubscription").toObject().value("state").toString(),
                  QLatin1String(c.state));
    }
    EXPECT_EQ(meeting->sessionsCount(), 0);
}

TEST_F(MeetingTest, LobbyMeetingTakesOnlyLobbyMembersUpToItsCapacity)
{
    nuvel::SettingsManager::instance()->setLobbyMode(true);
    QSignalSpy failed(meeting.get(), &Meeting::meetingFailed);
    // Without the cloud (a closed loopback port) the lobby meeting fails here; the cloud's
    // creation report stands in for it.
    meeting->restart();
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingFailed; }, 60000));
    EXPECT_EQ(meeting->type(), Meeting::MeetingLobby);
    meeting->onMeetingCreated(QStringLiteral("482913"), QStringLiteral("5f0c"), QString(), QString(), 1);
    ASSERT_EQ(meeting->status(), Meeting::MeetingIdle);
    EXPECT_EQ(meeting->lobbySize(), 1);
    EXPECT_EQ(meeting->id(), QStringLiteral("482913"));

    QSignalSpy added(meeting.get(), &Meeting::sessionAdded);
    // A client application may not join a lobby meeting.
    meeting->onUserConnected(meeting->id(), meeting->pin(), QStringLiteral("Marquel"), QString(),
                             {{"uid", "web"}, {"deviceType", "webapp"}});
    EXPECT_TRUE(added.isEmpty());
    // The cloud admitted the lobby member: no PIN is asked of it, though the PIN setting is on.
    meeting->onLobbyUserConnected(meeting->id(), {{"uid", "guest@lobby"}, {"deviceType", "lobby"}, {"name", "Guest"}});
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(meeting->sessionsCount(), 1);
    // The lobby is full at its capacity.
    meeting->onLobbyUserConnected(meeting->id(), {{"uid", "late@lobby"}, {"deviceType", "lobby"}});
    EXPECT_EQ(meeting->sessionsCount(), 1);

    // Removing a lobby member asks the cloud to drop it; the drop report removes it.
    QSignalSpy removed(meeting.get(), &Meeting::sessionRemoved);
    meeting->removeUser(QStringLiteral("guest@lobby"));
    EXPECT_EQ(meeting->sessionsCount(), 1);
    EXPECT_TRUE(removed.isEmpty());
    meeting->onLobbyUserDisconnected(QStringLiteral("guest@lobby"));
    ASSERT_TRUE(waitFor([&] { return meeting->sessionsCount() == 0; }));
    ASSERT_FALSE(removed.isEmpty());
    for (const QList<QVariant>& uid : removed)
        EXPECT_EQ(uid.at(0).toString(), QStringLiteral("guest@lobby"));
    nuvel::SettingsManager::instance()->setLobbyMode(false);
}

} // namespace
