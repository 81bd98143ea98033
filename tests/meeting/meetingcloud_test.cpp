// The cloud meeting through a real Prosody server, in the netns rig's
// namespace (link "la" carries the receiver's address and default route, so
// the receiver is online and its check URL answers): the meetings service
// and the remote clients are slixmpp peers, and everything they send reaches
// the meeting through the real local and XMPP messengers.
#include "meetingfixture.h"

#include "app/system/systemmanager.h"
#include "tests/support/networktools.h"
#include "tests/support/packetcapture.h"
#include "xmpp/iqnamespaces.h"
#include "xmpppeer.h"

#include <signal.h>

using nuvel::Meeting;
using nuvel::Session;
using xmpp::iq::FamilyNamespaces;
using namespace xmpp_peer;

namespace {

// The long steps (coming online, peers getting ready, a cloud meeting reaching idle) wait up to
// kStartMs; effects of a single stanza wait up to kAnswerMs.
constexpr int kStartMs = XmppPeer::kStartMs;
constexpr int kAnswerMs = XmppPeer::kAnswerMs;

// The check server and both peers are static and serve the whole suite, while each test restarts
// the meeting for itself. The tests therefore share one XMPP server, and the uids and IQ ids
// differ from one test to the next so their traffic can be told apart.
class MeetingCloudTest : public MeetingFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The setup below replaces an address and the default route, so it must stop here unless
        // it runs in the rig's own namespace.
        ASSERT_EQ(qgetenv("LUMARO_NETNS"), "1") << "needs the netns rig";
        ASSERT_FALSE(env("PROSODY_PORT").isEmpty()) << "needs the prosody rig";
        // Created before the settings are written because its url() goes into "netcheck/url"; it
        // is started only afterwards.
        checkServer = new network_tools::CheckServer;
        // The two capacities are kept small so a few clients reach them: with "meeting/maxusers"
        // at 2 the third join is refused, and with "meeting/lobbysize" at 1 the second lobby guest
        // finds no room.
        setUpMeetingSuite({{QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")},
                           {QStringLiteral("netcheck/url"), checkServer->url()},
                           {QStringLiteral("xmpp/host"), QStringLiteral("127.0.0.1")},
                           {QStringLiteral("xmpp/port"), env("PROSODY_PORT")},
                           {QStringLiteral("xmpp/domain"), env("PROSODY_DOMAIN")},
                           {QStringLiteral("xmpp/node"), QStringLiteral("receiver")},
                           {QStringLiteral("xmpp/password"), QStringLiteral("receiver-pw")},
                           {QStringLiteral("xmpp/resource"), QStringLiteral("tv")},
                           {QStringLiteral("xmpp/cafile"), env("PROSODY_CA")},
                           {QStringLiteral("meeting/maxusers"), QStringLiteral("2")},
                           {QStringLiteral("meeting/lobbysize"), QStringLiteral("1")}});
        checkServer->start();
        network_tools::quietIpv6({QStringLiteral("la"), QStringLiteral("la-p")});
        network_tools::ip(QStringLiteral("addr replace 10.0.0.5/24 dev la"));
        network_tools::ip(QStringLiteral("route replace default via 10.0.0.1 dev la"));
        // The cloud is asked when the setting allows it and the check URL answers.
        nuvel::SettingsManager::instance()->setLocalmeeting(false);
        nuvel::SystemManager* system = nuvel::SystemManager::instance();
        system->init();
        ASSERT_TRUE(waitFor([system] { return system->online() && system->internet(); }, kStartMs));

        // The namespaces are handed to the script from the same functions that serviceIq() uses,
        // so both sides of the exchange agree on them.
        service = new XmppPeer("xmpp_peer.py", {"--ns-meetings", FamilyNamespaces::meetings(), "--ns-commands",
                                                FamilyNamespaces::commands()});
        // Each argument ties a short name to a node and resource; the tests pick the sending
        // client by that name in the "as" field. The three share the node "watcher" and differ
        // only by resource.
        clients = new XmppPeer("xmpp_clients_peer.py", {"a=watcher/a", "b=watcher/b", "c=watcher/c"});
        ASSERT_TRUE(service->waitForReady(kStartMs)) << service->errors().toStdString();
        ASSERT_TRUE(clients->waitForReady(kStartMs)) << clients->errors().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete clients;
        delete service;
        delete checkServer;
        MeetingFixture::TearDownTestSuite();
    }

    // Returns false when the meeting isn't idle within kStartMs. Idle alone doesn't tell a cloud
    // meeting from a local one, so tests that depend on it also check isLocalMeeting().
    bool startCloudMeeting()
    {
        meeting->restart();
        return waitFor([&] { return meeting->status() == Meeting::MeetingIdle; }, kStartMs);
    }

    // Must match "xmpp/node" and "xmpp/resource" in the suite's settings, or the peers' stanzas go
    // to an address the receiver doesn't hold.
    static QString receiverJid() { return jid(QStringLiteral("receiver"), QStringLiteral("tv")); }

    static QString joinIq(const QString& uid, const QString& meetingId, const QString& pin,
                          const QString& branding = QString())
    {
        // With no branding the attribute is left out entirely instead of being sent empty.
        const QString brandingAttribute = branding.isEmpty() ? QString() : QStringLiteral(" branding='%1'").arg(branding);
        // The uid fills %3 twice, as "from" and as "source". Values are inserted as they are, so
        // they must not contain quotes or markup.
        return QStringLiteral("<marquel-signaling xmlns='%1' ts='%2' from='%3' to='admin-receiver' source='%3'>"
                              "<connect-to-meeting name='n' device-type='web' device-os='linux' meeting-id='%4' "
                              "pin='%5' width='10' height='10'%6/></marquel-signaling>")
            .arg(FamilyNamespaces::marquelSignaling(), now(), uid, meetingId, pin, brandingAttribute);
    }

    // The meetings service's own IQ to the receiver.
    static QJsonObject serviceIq(const QString& id, const QString& action)
    {
        // The action is a ready XML element placed inside <meetings>. The id is what answerOf()
        // later looks for, so each call needs its own.
        return {{"id", id},
                {"to", receiverJid()},
                {"type", "get"},
                {"iq", QStringLiteral("<meetings xmlns='%1' ts='%2'>%3</meetings>")
                           .arg(FamilyNamespaces::meetings(), now(), action)}};
    }

    static QJsonObject answerOf(XmppPeer* peer, const QString& id)
    {
        // Matching on the id as well as the event keeps an answer to another IQ from being taken
        // for this one.
        return peer->waitFor([&](const QJsonObject& e) {
            return e.value("event") == "answer" && e.value("id").toString() == id;
        });
    }

    // Sends the client's join and waits for the server's answer to the IQ.
    void join(const QString& as, const QString& uid, const QString& meetingId, const QString& pin,
              const QString& branding = QString())
    {
        // The id is derived from the uid, so "uA" gives "join-uA"; reusing a uid would give two
        // IQs the same id.
        const QString id = QStringLiteral("join-") + uid;
        clients->send({{"as", as}, {"id", id}, {"to", receiverJid()}, {"type", "set"},
                       {"iq", joinIq(uid, meetingId, pin, branding)}});
        // A "result" only says the IQ was accepted for handling. Refused joins get it too; the
        // decision follows as a separate IQ, connection-refused or connected-to-meeting.
        EXPECT_EQ(answerOf(clients, id).value("type"), "result") << uid.toStdString();
    }

    // IQs a client received whose XML contains the text.
    static QList<QJsonObject> receivedBy(const QString& as, const QString& text)
    {
        return clients->matching([&](const QJsonObject& e) {
            // Leaving out "result" stanzas keeps plain acknowledgements from counting as messages
            // from the meeting.
            return e.value("event") == "received" && e.value("as") == as && e.value("type") != "result"
                && e.value("xml").toString().contains(text);
        });
    }

    // The reason of the refusal the client received for the uid; -1 when none came.
    static int refusalReason(const QString& as, const QString& uid)
    {
        // The outcome of the wait is not checked: after a timeout the text is still empty, the
        // pattern finds nothing and -1 is returned. Zero can't stand for "none" because it is a
        // real reason, the one a full meeting gives.
        QString xml;
        waitFor([&] {
            // One client joins under several uids, so the refusal is picked by its "to" attribute,
            // not by being the latest.
            for (const QJsonObject& e : receivedBy(as, QStringLiteral("connection-refused")))
                if (e.value("xml").toString().contains(QStringLiteral("to=\"%1\"").arg(uid)))
                    xml = e.value("xml").toString();
            return !xml.isEmpty();
        }, kAnswerMs);
        const QRegularExpressionMatch reason = QRegularExpression(QStringLiteral("reason=\"(-?[0-9]+)\"")).match(xml);
        return reason.hasMatch() ? reason.captured(1).toInt() : -1;
    }

    static network_tools::CheckServer* checkServer;
    static XmppPeer* service;
    static XmppPeer* clients;
};

network_tools::CheckServer* MeetingCloudTest::checkServer = nullptr;
XmppPeer* MeetingCloudTest::service = nullptr;
XmppPeer* MeetingCloudTest::clients = nullptr;

TEST_F(MeetingCloudTest, RemoteClientsJoinTheCloudMeetingOrGetTheirReasons)
{
    ASSERT_TRUE(startCloudMeeting()) << service->errors().toStdString();
    // The lobby test writes this id literally into the service's IQs.
    EXPECT_EQ(meeting->id(), QStringLiteral("m-1"));
    EXPECT_EQ(meeting->meetingUuid(), QStringLiteral("u-1"));
    EXPECT_FALSE(meeting->isLocalMeeting());
    EXPECT_EQ(meeting->type(), Meeting::MeetingNormal);
    QSignalSpy added(meeting.get(), &Meeting::sessionAdded);

    // Always differs from the real pin: normally "0000", but "0001" when the meeting happens to
    // have drawn "0000".
    const QString wrongPin = meeting->pin() == "0000" ? "0001" : "0000";
    // Each row spoils one part of an otherwise valid join. A wrong pin and a wrong meeting id give
    // the same reason, 1; a foreign branding gives 10 even with the right id and pin.
    const struct
    {
        const char* uid;
        QString meetingId;
        QString pin;
        const char* branding;
        int reason;
    } refused[] = {
        {"uPin", meeting->id(), wrongPin, "", 1},
        {"uMeeting", QStringLiteral("m-2"), meeting->pin(), "", 1},
        {"uBranding", meeting->id(), meeting->pin(), "Vizedir", 10},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.uid);
        join("c", c.uid, c.meetingId, c.pin, c.branding);
        EXPECT_EQ(refusalReason("c", c.uid), c.reason);
    }
    // None of the refused joins may have created a session, which also lets the later count of two
    // added sessions be exact.
    EXPECT_TRUE(added.isEmpty());

    // The first admitted client hears of nobody; the second of the first, who hears of it.
    join("a", "uA", meeting->id(), meeting->pin());
    // Waiting for the first client's welcome before the second joins fixes the order that the
    // checks on the second welcome rely on.
    ASSERT_TRUE(waitFor([&] { return !receivedBy("a", "connected-to-meeting").isEmpty(); }, kAnswerMs));
    EXPECT_EQ(meeting->sessionsCount(), 1);
    join("b", "uB", meeting->id(), meeting->pin());
    ASSERT_TRUE(waitFor([&] { return !receivedBy("b", "connected-to-meeting").isEmpty(); }, kAnswerMs));
    const QString welcome = receivedBy("b", "connected-to-meeting").first().value("xml").toString();
    EXPECT_TRUE(welcome.contains("uid=\"uA\"")) << welcome.toStdString();
    EXPECT_FALSE(welcome.contains("uid=\"uB\"")) << welcome.toStdString();
    ASSERT_TRUE(waitFor([&] { return !receivedBy("a", "source=\"uB\"").isEmpty(); }, kAnswerMs));
    EXPECT_TRUE(receivedBy("a", "source=\"uB\"").first().value("xml").toString().contains("connect-to-meeting"));
    ASSERT_EQ(meeting->sessionsCount(), 2);
    ASSERT_EQ(added.size(), 2);

    // "meeting/maxusers" is 2 here.
    join("c", "uFull", meeting->id(), meeting->pin());
    // The id and pin are right, so reason 0 comes from capacity alone: two sessions are present
    // and two are allowed.
    EXPECT_EQ(refusalReason("c", "uFull"), 0);
    EXPECT_EQ(meeting->sessionsCount(), 2);

    // A client that leaves is removed.
    QSignalSpy removed(meeting.get(), &Meeting::sessionRemoved);
    clients->send({{"as", "b"}, {"id", "leave-b"}, {"to", receiverJid()}, {"type", "set"},
                   {"iq", QStringLiteral("<marquel-signaling xmlns='%1' ts='%2' from='uB' to='admin-receiver' "
                                         "source='uB'><disconnect-from-meeting/></marquel-signaling>")
                              .arg(FamilyNamespaces::marquelSignaling(), now())}});
    ASSERT_TRUE(waitFor([&] { return meeting->sessionsCount() == 1; }, kAnswerMs));
    EXPECT_EQ(removed.first().first().toString(), "uB");
}

TEST_F(MeetingCloudTest, LobbyMeetingTakesTheServicesLobbyMembersOnly)
{
    // Set before the restart, since the meeting started next has to come up as a lobby.
    nuvel::SettingsManager::instance()->setLobbyMode(true);
    ASSERT_TRUE(startCloudMeeting()) << service->errors().toStdString();
    EXPECT_EQ(meeting->type(), Meeting::MeetingLobby);
    // The capacity the service reported: the one asked for, "meeting/lobbysize".
    EXPECT_EQ(meeting->lobbySize(), 1);

    const QString guest = jid("watcher", "guest");
    service->send(serviceIq("joined-1", QStringLiteral("<lobby-joined meeting-id='m-1' join-ts='1' client-jid='%1'>"
                                                       "<name>Guest</name></lobby-joined>").arg(guest)));
    EXPECT_EQ(answerOf(service, "joined-1").value("type"), "result");
    // The service's answer doesn't prove that the member was added, so the count is awaited
    // separately. The member is then found by its client-jid, which serves as the session's key.
    ASSERT_TRUE(waitFor([&] { return meeting->sessionsCount() == 1; }, kAnswerMs));
    Session* member = meeting->getSession(guest);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->type(), Session::SessionTypeLobby);
    EXPECT_EQ(member->name(), QStringLiteral("Guest"));

    // Full at its capacity.
    service->send(serviceIq("joined-2", QStringLiteral("<lobby-joined meeting-id='m-1' join-ts='2' client-jid='%1'/>")
                                            .arg(jid("watcher", "late"))));
    // The service still gets a "result" although the lobby is full; that the guest was not taken
    // in shows in the session count below.
    EXPECT_EQ(answerOf(service, "joined-2").value("type"), "result");
    // A client application may not join a lobby meeting, whatever it knows.
    join("c", "uApp", meeting->id(), meeting->pin());
    // The lobby is also full at this point, yet the reason is 10 and not the 0 of a full meeting.
    EXPECT_EQ(refusalReason("c", "uApp"), 10);
    EXPECT_EQ(meeting->sessionsCount(), 1);

    service->send(serviceIq("exited-1", QStringLiteral("<lobby-exited meeting-id='m-1' client-jid='%1' method='left'/>")
                                            .arg(guest)));
    ASSERT_TRUE(waitFor([&] { return meeting->sessionsCount() == 0; }, kAnswerMs));
    // The settings object is shared, so the mode is switched back for the test that follows.
    nuvel::SettingsManager::instance()->setLobbyMode(false);
}

// Last: the server is gone afterwards.
TEST_F(MeetingCloudTest, StoppingTheServerUnderAnIdleCloudMeetingAsksForAReset)
{
    ASSERT_TRUE(startCloudMeeting()) << service->errors().toStdString();
    ASSERT_FALSE(meeting->isLocalMeeting());
    ASSERT_EQ(meeting->sessionsCount(), 0);
    // Both spies exist before the server is stopped, so no early signal is missed.
    QSignalSpy reset(meeting.get(), &Meeting::resetMeetingRequest);
    QSignalSpy failed(meeting.get(), &Meeting::meetingFailed);
    ASSERT_EQ(::kill(env("PROSODY_PID").toInt(), SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return !reset.isEmpty(); }, kAnswerMs));
    // Leaves half a second for a repeated reset request or a late failure to show; exactly one
    // request must have come, with the meeting still idle.
    QTest::qWait(500);
    EXPECT_EQ(reset.size(), 1);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(meeting->status(), Meeting::MeetingIdle);
}

} // namespace
