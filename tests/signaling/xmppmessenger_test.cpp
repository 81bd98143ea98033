// The XMPP messenger's relaying, addressing and checks against the rig's
// Prosody and slixmpp clients.
#include "app/core/appenvironment.h"
#include "media/mediamanager.h"
#include "signaling/localservermessenger.h"
#include "signaling/meetingsignaling.h"
#include "signaling/signalinginterface.h"
#include "signaling/signalinginterfaceprivate.h"
#include "xmpp/iqnamespaces.h"

#include "localserverfixture.h"
#include "registrationresponder.h"
#include "testsupport.h"
#include "xmppmessengerfixture.h"
#include "xmpppeer.h"
#include "xmpptesting.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <signal.h>

#include <functional>
#include <memory>

namespace {

using namespace xmpp_messenger_testing;

// The tests share the watcher account's resources across tests, so its bound is wide here.
class XmppMessengerTest : public XmppMessengerFixture
{
protected:
    // Entries read name=account/resource. Six names share the watcher account under different
    // resources, while svc and other belong to accounts of their own. Tests about limits per
    // account depend on that split.
    static void SetUpTestSuite()
    {
        setUpRig({"a=watcher/a", "b=watcher/b", "c=watcher/c", "d=watcher/d", "e=watcher/e", "gone=watcher/gone",
                  "svc=devices/svc", "other=intruder/y"},
                 {{"maxuidsperaccount", "64"}});
    }
};

TEST_F(XmppMessengerTest, ABroadcastIsAnsweredDeliveredAndForwardedToTheOthersOnly)
{
    ASSERT_TRUE(startMeetingAndWait()) << service->errors().toStdString();
    join("a", "uA");
    join("b", "uB");
    join("c", "uC");

    // Addressed to "all", so one IQ has to take three ways: an answer to the sender, a message to
    // the meeting, and a copy for the other clients.
    const QString status = signalingIq("uA", "all", "uA", "<active-display-camera-status value='true'/>");
    sendIq("a", "status-1", status);
    EXPECT_EQ(answerTo("status-1").value("type"), "result");
    // The meeting sees the status under a different subject than the element's name on the wire,
    // but still with the sender's uid as its origin.
    ASSERT_TRUE(waitFor([&] { return recording->of("status-camera-ad").size() == 1; }, kAnswerMs));
    EXPECT_EQ(recording->of("status-camera-ad").first().value("from"), "uA");
    ASSERT_TRUE(waitFor([&] {
        return !receivedBy("b", "active-display-camera-status").isEmpty()
            && !receivedBy("c", "active-display-camera-status").isEmpty();
    }, kAnswerMs));
    // The copy is rewritten for its receiver: it comes from the receiver's own JID and names uB
    // where the original said "all".
    const QJsonObject toB = receivedBy("b", "active-display-camera-status").first();
    EXPECT_TRUE(toB.value("xml").toString().contains("to=\"uB\"")) << toB.value("xml").toString().toStdString();
    EXPECT_EQ(toB.value("from").toString(), receiverJid());
    EXPECT_TRUE(receivedBy("c", "active-display-camera-status").first().value("xml").toString().contains("to=\"uC\""));

    // A local client's message to B's uid leaves as B's IQ.
    RegistrationResponder responder(local);
    const QJsonObject registration {{"subject", "local-subscription"},
                                    {"localSubscription", QJsonObject {{"uid", "uL"},
                                                                       {"channel", RegistrationResponder::kMeetingId},
                                                                       {"pin", RegistrationResponder::kPin},
                                                                       {"flavour", RegistrationResponder::kFlavour}}}};
    const QJsonObject teacher {{"subject", "set-teacher"}, {"to", "uB"}, {"target", "uB"}, {"teacher", 1}};
    const auto text = [](const QJsonObject& message) {
        return QJsonArray {"text", QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))};
    };
    // The steps run in order: register, wait for a reply, then send the teacher change. Without
    // the recv step the change could be sent before the registration has been answered.
    PythonClient localClient(caPath, QJsonArray {text(registration), QJsonArray {"recv"}, text(teacher)});
    EXPECT_TRUE(waitFor([&] { return !receivedBy("b", "set-teacher").isEmpty(); }, kAnswerMs))
        << localClient.stderrText().toStdString();
    // Nothing went back to the sender of the broadcast, nor the teacher change to C.
    EXPECT_TRUE(receivedBy("a", "active-display-camera-status").isEmpty());
    EXPECT_TRUE(receivedBy("c", "set-teacher").isEmpty());
}

// A client whose resource goes offline (its process ended, its link cut)
// can no longer hang up: it leaves at once, and the others hear of it.
TEST_F(XmppMessengerTest, AClientWhoseResourceGoesOfflineLeavesAtOnce)
{
    ASSERT_TRUE(startMeetingAndWait());
    join("gone", "uGone");
    // One resource may hold several uids (a desktop client's screen and camera, say).
    join("gone", "uGoneToo");
    join("b", "uStays");
    // Looks for a disconnect from this uid in what the meeting received, not in what the clients
    // saw.
    const auto leftBy = [&](const QString& uid) {
        for (const QJsonObject& message : recording->of("disconnect"))
            if (message.value("from") == uid)
                return true;
        return false;
    };
    // The client first makes itself known to the receiver with a directed presence, so that going
    // offline later is a change the receiver gets to hear of. The event confirms the presence was
    // sent before the test moves on.
    clients->send({{"as", "gone"}, {"presence", receiverJid()}});
    ASSERT_FALSE(clients->waitFor([](const QJsonObject& e) {
        return e.value("event") == "presence-sent" && e.value("as") == "gone";
    }, kAnswerMs).isEmpty());
    // Being available must not count as leaving; the pause gives a mistaken disconnect time to
    // appear before the check.
    QTest::qWait(500);
    EXPECT_FALSE(leftBy("uGone"));
    clients->send({{"as", "gone"}, {"offline", true}});
    // One offline presence has to end both uids of the resource, and B then receives at least two
    // disconnects, one for each.
    ASSERT_TRUE(waitFor([&] { return leftBy("uGone") && leftBy("uGoneToo"); }, kAnswerMs));
    EXPECT_TRUE(waitFor([&] { return receivedBy("b", "disconnect").size() >= 2; }, kAnswerMs));
    EXPECT_FALSE(leftBy("uStays"));
}

TEST_F(XmppMessengerTest, AJoinCannotTakeAnotherClientsTraffic)
{
    ASSERT_TRUE(startMeetingAndWait());
    join("a", "uA2");
    join("b", "uB2");
    // C claims B's uid: refused and unseen.
    sendIq("c", "steal", joinIq("uB2", jid("watcher", "c")));
    // The uid is already held by B's JID, so the join ends with an error, unlike a wrong PIN,
    // which is answered with a result and refused in a separate message.
    EXPECT_EQ(answerTo("steal").value("type"), "error");
    // C joins as itself but names B's JID in the body: its own JID is recorded.
    join("c", "uC2");
    sendIq("c", "steal-2", joinIq("uC3", jid("watcher", "b")));
    EXPECT_EQ(answerTo("steal-2").value("type"), "result");

    // The meeting addresses by uid alone, so where these two messages arrive shows which JID was
    // recorded for each uid: uB2 must still lead to B and uC3 to C, although the body of C's join
    // named B.
    for (const char* uid : {"uB2", "uC3"})
        recording->send({{"subject", "set-teacher"}, {"from", "admin-receiver"}, {"to", uid}, {"target", uid},
                         {"teacher", 1}});
    ASSERT_TRUE(waitFor([&] { return !receivedBy("b", "uB2").isEmpty() && !receivedBy("c", "uC3").isEmpty(); },
                        kAnswerMs));
    // The search text includes the target attribute, so it matches just the teacher change meant
    // for the other client and not other traffic that mentions the uid.
    EXPECT_TRUE(receivedBy("c", "target=\"uB2\"").isEmpty());
    EXPECT_TRUE(receivedBy("b", "target=\"uC3\"").isEmpty());
    // Counts the joins the meeting saw for this uid. B's own makes 1; had C's refused attempt been
    // passed on, it would be 2.
    int joinsOfB = 0;
    for (const QJsonObject& m : recording->of("connect"))
        joinsOfB += m.value("source") == "uB2" ? 1 : 0;
    EXPECT_EQ(joinsOfB, 1);
}

// Media IQs: a known client's command reaches the meeting, a stranger's does
// not; the meeting's media messages go to the named client or to every one.
TEST_F(XmppMessengerTest, MediaIqsComeFromKnownClientsAndGoWhereTheyAreAddressed)
{
    ASSERT_TRUE(startMeetingAndWait());
    join("a", "uMa");
    join("b", "uMb");
    // The from attribute in the body is the client's own claim. The stranger uses it to pose as
    // uMa, so its refusal has to rest on the JID the IQ came from.
    const auto play = [](const QString& from, const QString& id) {
        return QStringLiteral("<media xmlns='%1' ts='%2' from='%3' to='admin-receiver'><playMedia mediaId='%4'/>"
                              "</media>")
            .arg(FamilyNamespaces::media(), now(), from, id);
    };
    // Sent ahead of the valid request and under another media id, so if it got through, it would
    // show in the count of playMedia messages or as the first entry. The pause further down allows
    // for a late arrival.
    sendIq("other", "play-stranger", play("uMa", "v-stranger"));
    sendIq("a", "play-a", play("uMa", "v-a"));
    ASSERT_TRUE(waitFor([&] { return !recording->of("playMedia").isEmpty(); }, kAnswerMs));
    EXPECT_EQ(answerTo("play-a").value("type"), "result");
    QTest::qWait(500);
    ASSERT_EQ(recording->of("playMedia").size(), 1);
    EXPECT_EQ(recording->of("playMedia").first().value("mediaId"), "v-a");
    // A dropped request is refused, not acknowledged.
    const QJsonObject refused = answerTo("play-stranger");
    EXPECT_EQ(refused.value("type"), "error");
    EXPECT_TRUE(refused.value("xml").toString().contains("forbidden")) << refused.value("xml").toString().toStdString();

    // One message for a single uid and one for "all". Client A must get the second, and its
    // arrival there shows that A was reachable when it did not get the first.
    recording->send({{"subject", "pauseMedia"}, {"from", "admin-receiver"}, {"to", "uMb"}, {"mediaId", "v-b"}});
    recording->send({{"subject", "mediaList"},
                     {"from", "admin-receiver"},
                     {"to", "all"},
                     {"mediaList", QJsonArray {QJsonObject {{"id", "v-all"}, {"type", 1}}}}});
    ASSERT_TRUE(waitFor([&] {
        return !receivedBy("b", "v-b").isEmpty() && !receivedBy("a", "v-all").isEmpty()
            && !receivedBy("b", "v-all").isEmpty();
    }, kAnswerMs));
    EXPECT_TRUE(receivedBy("a", "v-b").isEmpty());
}

// A remote client's link through the media manager: listed to the clients as
// a web item with its owner, and gone from the list once removed.
TEST_F(XmppMessengerTest, ARemoteLinkIsListedToTheClientsUntilRemoved)
{
    ASSERT_TRUE(startMeetingAndWait());
    join("a", "uLa");
    nuvel::media::MediaManager manager(nullptr);
    // Asks for the list again on each poll until one has arrived. Client A may therefore hold
    // several lists before the first item is added, which is why the lambda below reads the last
    // one.
    ASSERT_TRUE(waitFor([&] {
        manager.sendMediaList("uLa");
        return !receivedBy("a", "mediaList").isEmpty();
    }, kAnswerMs));
    const auto media = [](const QString& action) {
        return QStringLiteral("<media xmlns='%1' ts='%2' from='uLa' to='admin-receiver'>%3</media>")
            .arg(FamilyNamespaces::media(), now(), action);
    };
    // The items of the last list the client received.
    const auto lastList = [&]() {
        // Needs at least one received list, which the wait above ensures. The items sit two levels
        // down: the children of the root's first child.
        const QList<QJsonObject> lists = receivedBy("a", "mediaList");
        return lists.last().value("tree").toObject().value("children").toArray().first().toObject()
            .value("children").toArray();
    };

    sendIq("a", "add-1", media("<addMedia><media id='l-1' type='3' name='a' url='example.org/a' owner='Ann' "
                               "ownerId='uLa'/></addMedia>"));
    // Waits for the item's id and not just for another list, since lists without it may still be
    // arriving.
    ASSERT_TRUE(waitFor([&] { return !receivedBy("a", "l-1").isEmpty(); }, kAnswerMs)) << clients->errors().toStdString();
    const QJsonArray items = lastList();
    ASSERT_EQ(items.size(), 1);
    const QJsonObject attrs = items.first().toObject().value("attrs").toObject();
    EXPECT_EQ(attrs.value("type"), "3");
    EXPECT_EQ(attrs.value("owner"), "Ann");
    EXPECT_EQ(attrs.value("url"), "https://example.org/a");

    // Played on the receiver's web panel.
    QSignalSpy web(&manager, &nuvel::media::MediaManager::playWebItem);
    sendIq("a", "play-1", media("<playMedia mediaId='l-1'/>"));
    EXPECT_EQ(answerTo("play-1").value("type"), "result");
    ASSERT_TRUE(waitFor([&] { return !web.isEmpty(); }, kAnswerMs));
    EXPECT_EQ(web.first(), (QList<QVariant> {"l-1", "https://example.org/a"}));
    EXPECT_EQ(manager.files()->findById("l-1")->status(), nuvel::media::Media::StatusPlaying);
    // The change of status reaches the client as a further list, so the last one is polled. The
    // test for an empty list comes first, because first() on an empty array is not allowed.
    ASSERT_TRUE(waitFor([&] {
        const QJsonArray shown = lastList();
        return !shown.isEmpty() && shown.first().toObject().value("attrs").toObject().value("status") == "4";
    }, kAnswerMs));

    // The count is taken before the removal, so that a list sent afterwards has to arrive and has
    // to be empty.
    const int lists = receivedBy("a", "mediaList").size();
    sendIq("a", "remove-1", media("<removeMedia mediaId='l-1'/>"));
    EXPECT_EQ(answerTo("remove-1").value("type"), "result");
    EXPECT_TRUE(waitFor([&] { return receivedBy("a", "mediaList").size() > lists && lastList().isEmpty(); },
                        kAnswerMs));
    EXPECT_EQ(manager.files()->rowCount(), 0);
}

// Both accounts send the same command; what differs is the sender's JID. The other account goes
// first and gets a head start of 500 ms, and another pause follows the valid command, so exactly
// one recorded reboot means that the other one was dropped and not merely late.
TEST_F(XmppMessengerTest, ARebootCountsOnlyFromTheDeviceManagementService)
{
    ASSERT_TRUE(startMeetingAndWait());
    const QString reboot =
        QStringLiteral("<commands xmlns='%1' ts='%2'><reboot immediate='true'/></commands>").arg(FamilyNamespaces::commands(), now());
    sendIq("other", "reboot-other", reboot);
    QTest::qWait(500);
    sendIq("svc", "reboot-svc", reboot);
    ASSERT_TRUE(waitFor([&] { return !recording->of("rebootCommand").isEmpty(); }, kAnswerMs));
    QTest::qWait(500);
    const QList<QJsonObject> reboots = recording->of("rebootCommand");
    ASSERT_EQ(reboots.size(), 1);
    EXPECT_EQ(reboots.first().value("type"), "brisca");
    EXPECT_EQ(reboots.first().value("from").toString(), jid("devices", "svc"));
    // The messenger leaves the answer to the handler, which refuses reboots.
    EXPECT_TRUE(clients->matching([](const QJsonObject& e) { return e.value("id") == "reboot-svc"; }).isEmpty());
    // The reply keeps the request's id and swaps from and to, which is how it finds its way back
    // to the service as the answer to reboot-svc.
    recording->send({{"subject", "rebootCommandError"},
                     {"id", reboots.first().value("id")},
                     {"from", reboots.first().value("to")},
                     {"to", reboots.first().value("from")}});
    const QJsonObject answer = answerTo("reboot-svc");
    const QString xml = answer.value("xml").toString();
    EXPECT_EQ(answer.value("type"), "error") << xml.toStdString();
    // The handler's refusal reads as not implemented, with code 501, whereas the other account's
    // command is turned down as forbidden. The two answers show who refused: the handler here, the
    // messenger there.
    EXPECT_TRUE(xml.contains("code=\"501\"")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("feature-not-implemented")) << xml.toStdString();
    const QJsonObject refused = answerTo("reboot-other");
    EXPECT_EQ(refused.value("type"), "error");
    EXPECT_TRUE(refused.value("xml").toString().contains("forbidden")) << refused.value("xml").toString().toStdString();
}

TEST_F(XmppMessengerTest, TheDeviceInfoAnswerHidesTheLockCodeAndTheProxyPassword)
{
    ASSERT_TRUE(startMeetingAndWait());
    sendIq("svc", "info-1",
           QStringLiteral("<commands xmlns='%1' ts='%2'><get-device-info/></commands>")
               .arg(FamilyNamespaces::commands(), now()),
           "get");
    ASSERT_TRUE(waitFor([&] { return !recording->of("getDeviceInfo").isEmpty(); }, kAnswerMs));
    const QJsonObject request = recording->of("getDeviceInfo").first();
    // Mixes the two secrets, the lock code and the proxy password, with harmless values right
    // beside them, such as the proxy's user name, so that leaving out the whole proxy would be
    // noticed.
    const QJsonObject configuration {
        {"deviceName", "Room 4"},
        {"pin", true},
        {"lockSettings", true},
        {"lockSettingsCode", "4321"},
        {"proxy", QJsonObject {{"type", "HTTP"}, {"host", "proxy.test.invalid"}, {"port", 3128},
                               {"user", "bob"}, {"password", "proxy-secret"}}},
        {"mediaDevices",
         QJsonObject {{"audio", QJsonObject {{"input", QJsonArray {QJsonObject {
                                                            {"type", "input"}, {"id", "mic-1"},
                                                            {"name", "Mic"}, {"selected", true}}}}}}}}};
    recording->send({{"subject", "getDeviceInfoResult"},
                     {"id", request.value("id")},
                     {"from", request.value("to")},
                     {"to", request.value("from")},
                     {"configuration", configuration}});
    const QJsonObject answer = answerTo("info-1");
    const QString xml = answer.value("xml").toString();
    EXPECT_EQ(answer.value("type"), "result") << xml.toStdString();
    // The values that must be present are checked first. They prove the configuration was really
    // carried, so the missing secrets below cannot be explained by an empty answer.
    EXPECT_TRUE(xml.contains("Room 4")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("mic-1")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("bob")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("4321")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("proxy-secret")) << xml.toStdString();
}

TEST_F(XmppMessengerTest, FailedMeetingCreationsReachTheMeetingOnceEach)
{
    ASSERT_TRUE(startMeetingAndWait());
    QSignalSpy failed(meeting.get(), &nuvel::MeetingSignaling::meetingFailed);
    startMeeting("error");
    // The first failure is awaited before the second meeting is started, so that each of the two
    // ways to fail has to produce its own signal.
    ASSERT_TRUE(waitFor([&] { return failed.count() >= 1; }, kAnswerMs));
    startMeeting("created-error");
    ASSERT_TRUE(waitFor([&] { return failed.count() >= 2; }, kAnswerMs));
    // Past the create-meeting time-out: nothing more comes.
    QTest::qWait(12000);
    // Exactly 2 after the long wait: had the time-out also fired for a creation that had already
    // failed, there would be 3 or more.
    ASSERT_EQ(failed.count(), 2);
    for (const QList<QVariant>& args : failed) {
        EXPECT_EQ(args.at(0).toString(), "Signaling Error code 4");
        EXPECT_TRUE(args.at(1).toBool());
    }
}

TEST_F(XmppMessengerTest, FiveRefusedJoinsHoldBackThatAccountAlone)
{
    ASSERT_TRUE(startMeetingAndWait());
    recording->refuseJoins = 1;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // Both counts are taken before each guess, and both must grow by one before the next is
        // sent. That way all five refusals are known to have been delivered before the sixth guess
        // is made.
        const int seen = recording->of("connect").size();
        const int refusals = receivedBy("d", "connection-refused").size();
        sendIq("d", QStringLiteral("guess-%1").arg(attempt), joinIq("uD"));
        ASSERT_TRUE(waitFor([&] { return recording->of("connect").size() == seen + 1; }, kAnswerMs)) << attempt;
        ASSERT_TRUE(waitFor([&] { return receivedBy("d", "connection-refused").size() == refusals + 1; }, kAnswerMs))
            << attempt;
    }
    // The sixth is refused by the messenger itself.
    const int seen = recording->of("connect").size();
    sendIq("d", "guess-6", joinIq("uD"));
    // The IQ itself is still answered with a result; the refusal follows as a separate message,
    // just as it does for a wrong PIN, so the client sees the same exchange as before.
    EXPECT_EQ(answerTo("guess-6").value("type"), "result");
    // Five refusals came from the meeting and the sixth from the messenger, with the same reason 1
    // in its text.
    ASSERT_TRUE(waitFor([&] { return receivedBy("d", "connection-refused").size() == 6; }, kAnswerMs));
    EXPECT_TRUE(receivedBy("d", "connection-refused").last().value("xml").toString().contains("reason=\"1\""));

    // Another account still reaches the meeting.
    recording->refuseJoins = 0;
    sendIq("other", "other-join", joinIq("uE"));
    // This also proves that the sixth guess stayed away from the meeting. With 5 joins seen before
    // it, the other account's join makes 6; had the guess passed, the count would have gone beyond
    // that.
    ASSERT_TRUE(waitFor([&] { return recording->of("connect").size() == seen + 1; }, kAnswerMs));
    EXPECT_EQ(recording->of("connect").last().value("source"), "uE");
}

// Last: the server is gone afterwards.
TEST_F(XmppMessengerTest, StoppingTheServerReportsTheDisconnectionOnce)
{
    ASSERT_TRUE(startMeetingAndWait());
    // Both spies have to be in place before the server is stopped, since the signal may come at
    // any moment after that.
    QSignalSpy relayed(SignalingInterfacePrivate::instance(), &SignalingInterfacePrivate::disconnected);
    QSignalSpy failed(meeting.get(), &nuvel::MeetingSignaling::meetingFailed);
    ASSERT_EQ(::kill(env("PROSODY_PID").toInt(), SIGTERM), 0);
    // The first report ends this wait, and the second of pause after it leaves room for a repeated
    // one, so that the counts of exactly 1 below mean something.
    ASSERT_TRUE(waitFor([&] { return recording->disconnects > 0; }, kAnswerMs));
    QTest::qWait(1000);
    EXPECT_EQ(relayed.count(), 1);
    EXPECT_EQ(recording->disconnects, 1);
    // A meeting was running, so the lost connection also ends it: once, and with a text of its own
    // instead of an error code.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().at(0).toString(), "Signaling disconnected.");
}

} // namespace
