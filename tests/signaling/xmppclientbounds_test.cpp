// What one outside XMPP account can hold of the receiver, with the bound as
// configured by default: uids per account, the whole table, capability
// requests that lapse, PIN guesses across resources, media items of dropped
// IQs, and the one answer every request gets. Synthesized floods enter at the
// messenger's own slot on the signalling thread; everything else comes from
// the rig's slixmpp clients through Prosody. The messenger runs on a test
// clock that only the tests move.
#include "media/media.h"
#include "signaling/xmppreceivermessenger.h"

#include "xmppmessengerfixture.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QTest>

#include <atomic>
#include <functional>

namespace {

using namespace xmpp_messenger_testing;

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr int kDefaultUidsPerAccount = 4;
constexpr int kTableSize = 2000;

class XmppClientBoundsTest : public XmppMessengerFixture
{
protected:
    static void SetUpTestSuite()
    {
        setUpRig({"w1=watcher/r1", "w2=watcher/r2", "w3=watcher/r3", "w4=watcher/r4", "w5=watcher/r5",
                  "w6=watcher/r6", "x=intruder/x", "svc=devices/svc"});
    }

    void SetUp() override
    {
        XmppMessengerFixture::SetUp();
        onSignalling([](XMPPReceiverMessenger* remote) { remote->setClockForTesting([] { return clockMs.load(); }); });
        ASSERT_TRUE(startMeetingAndWait()) << service->errors().toStdString();
    }

    // Forgets what the test left: joined uids leave as their clients would,
    // capability requests and back-offs lapse.
    void TearDown() override
    {
        for (auto it = joined.constBegin(); it != joined.constEnd(); ++it)
            sendIq(it.value(), "leave-" + it.key(), signalingIq(it.key(), "admin-receiver", it.key(), "<disconnect-from-meeting/>"));
        for (auto it = joined.constBegin(); it != joined.constEnd(); ++it)
            answerTo("leave-" + it.key());
        clockMs += 60 * kMinuteMs;
    }

    void onSignalling(const std::function<void(XMPPReceiverMessenger*)>& run)
    {
        XMPPReceiverMessenger* remote = local->remoteMessenger();
        QMetaObject::invokeMethod(remote, [&] { run(remote); }, Qt::BlockingQueuedConnection);
    }

    QHash<QString, QString> table()
    {
        QHash<QString, QString> copy;
        onSignalling([&](XMPPReceiverMessenger* remote) { copy = remote->clientTableForTesting().jids(); });
        return copy;
    }

    int uidsOfAccount(const QString& account)
    {
        int count = 0;
        onSignalling([&](XMPPReceiverMessenger* remote) {
            count = remote->clientTableForTesting().uidsOfAccount(account);
        });
        return count;
    }

    // Capability requests as the client delivers them, without the wire.
    void synthesizeCapabilityRequests(const QString& uidPrefix, int count, const std::function<QString(int)>& fromOf)
    {
        onSignalling([&](XMPPReceiverMessenger* remote) {
            for (int i = 0; i < count; ++i) {
                xmpp::iq::GetCapabilitiesIq iq;
                const QString uid = uidPrefix + QString::number(i);
                iq.setFrom(fromOf(i));
                iq.setTo(receiverJid());
                iq.setFamilyFrom(uid);
                iq.setFamilyTo("admin-receiver");
                iq.setSource(uid);
                iq.setClientJid(iq.from());
                QMetaObject::invokeMethod(remote, "onGetCapabilitiesIqReceived", Qt::DirectConnection,
                                          Q_ARG(xmpp::iq::GetCapabilitiesIq, iq));
            }
        });
    }

    void joinAs(const QString& as, const QString& uid)
    {
        join(as, uid);
        joined.insert(uid, as);
    }

    // The error condition of the answer, "result" for a result.
    QString answerKind(const QString& id)
    {
        const QJsonObject answer = answerTo(id);
        if (answer.value("type") != "error")
            return answer.value("type").toString();
        for (const char* condition : {"forbidden", "resource-constraint", "bad-request", "feature-not-implemented"})
            if (answer.value("xml").toString().contains(QLatin1String(condition)))
                return QLatin1String(condition);
        return answer.value("xml").toString();
    }

    QString screenSize(const QString& uid) const
    {
        return signalingIq(uid, "admin-receiver", uid, "<set-screen-size width='1' height='2'/>");
    }

    QString capabilityRequest(const QString& as, const QString& uid) const
    {
        return signalingIq(uid, "admin-receiver", uid,
                           QStringLiteral("<get-capabilities client-jid='%1' marquel-version='1' branding='b' "
                                          "name='n' device-type='web' device-os='linux'/>")
                               .arg(jid(as == "x" ? "intruder" : "watcher", as)));
    }

    int joinsSeen(const QString& uid) const
    {
        int seen = 0;
        for (const QJsonObject& m : recording->of("connect"))
            seen += m.value("source") == uid ? 1 : 0;
        return seen;
    }

    static inline std::atomic<qint64> clockMs{1000 * kMinuteMs};
    // uid -> the client that joined with it.
    QHash<QString, QString> joined;
};

TEST_F(XmppClientBoundsTest, AStrangersMediaListsLeaveNoItemsBehind)
{
    const int before = nuvel::media::Media::liveCount();
    QString items;
    for (int i = 0; i < 1000; ++i)
        items += QStringLiteral("<media id='m%1'/>").arg(i);
    const QString list = QStringLiteral("<media xmlns='%1' ts='%2' from='uNobody' to='admin-receiver'><mediaList>%3"
                                        "</mediaList></media>")
                             .arg(FamilyNamespaces::media(), now(), items);
    // Each would leave its thousand items behind: a few show it as well as many.
    for (int i = 0; i < 20; ++i)
        sendIq("x", QStringLiteral("list-%1").arg(i), list, "result");
    // Handled in order: once the request after them is refused, all were read.
    sendIq("x", "list-request", list);
    EXPECT_EQ(answerKind("list-request"), "forbidden");
    EXPECT_EQ(nuvel::media::Media::liveCount(), before);
    // No result was answered.
    EXPECT_TRUE(clients->matching([](const QJsonObject& e) {
        return e.value("event") == "received" && e.value("id").toString().startsWith("list-")
            && e.value("id") != "list-request";
    }).isEmpty());
}

TEST_F(XmppClientBoundsTest, AParticipantListAddsNoMoreThanTheAccountsBound)
{
    joinAs("w1", "uLister");
    QString participants;
    for (int i = 0; i < 1000; ++i)
        participants += QStringLiteral("<marquel-client client-jid='%1' uid='uFresh%2' name='n'/>")
                            .arg(jid("watcher", "r1"))
                            .arg(i);
    const int tableBefore = table().size();
    sendIq("w1", "list",
           signalingIq("uLister", "admin-receiver", "uLister",
                       "<connected-to-meeting active-display-allow='false' audio-allow='false' camera-allow='false' "
                       "file-share-allow='false' active-camera='false' whiteboard-allow='false' moderator-mode='false'>"
                       "<marquel-clients>"
                           + participants + "</marquel-clients></connected-to-meeting>"));
    EXPECT_EQ(answerKind("list"), "result");
    EXPECT_EQ(uidsOfAccount(jid("watcher", "r1")), kDefaultUidsPerAccount);
    const QHash<QString, QString> after = table();
    EXPECT_EQ(after.size(), tableBefore + kDefaultUidsPerAccount - 1);
    for (auto it = after.constBegin(); it != after.constEnd(); ++it)
        if (it.key().startsWith("uFresh"))
            joined.insert(it.key(), "w1");
}

// The bound holds per account, whatever resource asks; a full table still
// takes a join in place of the oldest capability-only entry; the
// capability-only entries lapse 5 minutes after their requests.
TEST_F(XmppClientBoundsTest, CapabilityRequestsCannotShutOutJoins)
{
    const QString flood = "flood@" + env("PROSODY_DOMAIN");
    const int tableBefore = table().size();
    synthesizeCapabilityRequests("uOne", 2000, [&](int i) { return QStringLiteral("%1/r%2").arg(flood).arg(i / 4); });
    EXPECT_EQ(uidsOfAccount(flood), kDefaultUidsPerAccount);
    EXPECT_EQ(table().size(), tableBefore + kDefaultUidsPerAccount);
    joinAs("x", "uAfterOneAccount");

    // 500 accounts fill the table; a real client's request then finds no room.
    clockMs += kMinuteMs;
    synthesizeCapabilityRequests("uMany", 2000, [](int i) {
        return QStringLiteral("f%1@%2/r").arg(i / 4).arg(env("PROSODY_DOMAIN"));
    });
    ASSERT_EQ(table().size(), kTableSize);
    sendIq("x", "caps-full", capabilityRequest("x", "uCapsRefused"));
    EXPECT_EQ(answerKind("caps-full"), "resource-constraint");
    EXPECT_FALSE(table().contains("uCapsRefused"));

    // A join takes the place of the oldest capability-only entry: the first flood's.
    joinAs("x", "uIntoFullTable");
    EXPECT_EQ(joinsSeen("uIntoFullTable"), 1);
    const QHash<QString, QString> full = table();
    EXPECT_EQ(full.size(), kTableSize);
    EXPECT_EQ(full.value("uIntoFullTable"), jid("intruder", "x"));
    EXPECT_EQ(uidsOfAccount(flood), kDefaultUidsPerAccount - 1);

    // 5 minutes after the last request, every capability-only entry has lapsed.
    clockMs += 5 * kMinuteMs;
    sendIq("x", "size", screenSize("uIntoFullTable"));
    EXPECT_EQ(answerKind("size"), "result");
    const QHash<QString, QString> lapsed = table();
    EXPECT_EQ(lapsed.size(), tableBefore + 2);
    EXPECT_TRUE(lapsed.contains("uAfterOneAccount"));
    EXPECT_TRUE(lapsed.contains("uIntoFullTable"));
}

TEST_F(XmppClientBoundsTest, ACapabilityOnlyEntryLapsesAfterFiveMinutes)
{
    sendIq("x", "caps", capabilityRequest("x", "uShortLived"));
    ASSERT_TRUE(waitFor([&] { return table().contains("uShortLived"); }, kAnswerMs));
    clockMs += 5 * kMinuteMs - 1;
    sendIq("x", "before", screenSize("uShortLived"));
    EXPECT_EQ(answerKind("before"), "result");
    clockMs += 1;
    sendIq("x", "after", screenSize("uShortLived"));
    EXPECT_EQ(answerKind("after"), "forbidden");
    EXPECT_FALSE(table().contains("uShortLived"));
}

// Each resource of one account guesses once: the sixth guess meets the back-off,
// also in a new meeting; another account is not held back.
TEST_F(XmppClientBoundsTest, WrongPinsFromSixResourcesOfOneAccountBackOff)
{
    recording->refuseJoins = 1;
    for (int resource = 1; resource <= 5; ++resource) {
        const QString as = QStringLiteral("w%1").arg(resource);
        const QString uid = QStringLiteral("uGuess%1").arg(resource);
        sendIq(as, "guess-" + uid, joinIq(uid));
        EXPECT_EQ(answerKind("guess-" + uid), "result");
        ASSERT_TRUE(waitFor([&] { return joinsSeen(uid) == 1 && !receivedBy(as, "connection-refused").isEmpty(); },
                            kAnswerMs))
            << resource;
    }
    const auto sixthIsHeldBack = [&](const QString& uid) {
        sendIq("w6", "guess-" + uid, joinIq(uid));
        EXPECT_EQ(answerKind("guess-" + uid), "result");
        EXPECT_TRUE(waitFor([&] {
            for (const QJsonObject& refusal : receivedBy("w6", "connection-refused"))
                if (refusal.value("xml").toString().contains(uid) && refusal.value("xml").toString().contains("reason=\"1\""))
                    return true;
            return false;
        }, kAnswerMs)) << uid.toStdString();
        EXPECT_EQ(joinsSeen(uid), 0);
    };
    sixthIsHeldBack("uGuess6");
    ASSERT_TRUE(startMeetingAndWait());
    sixthIsHeldBack("uGuess7");

    recording->refuseJoins = 0;
    joinAs("x", "uOtherAccount");
}

TEST_F(XmppClientBoundsTest, EveryRequestNotServedGetsItsOneAnswer)
{
    for (int resource = 1; resource <= kDefaultUidsPerAccount; ++resource)
        joinAs(QStringLiteral("w%1").arg(resource), QStringLiteral("uHeld%1").arg(resource));

    // A capped join: answered, then refused as a wrong PIN is; unseen by the meeting.
    sendIq("w5", "capped-join", joinIq("uCapped"));
    EXPECT_EQ(answerKind("capped-join"), "result");
    EXPECT_TRUE(waitFor([&] { return !receivedBy("w5", "connection-refused").isEmpty(); }, kAnswerMs));
    EXPECT_TRUE(receivedBy("w5", "connection-refused").first().value("xml").toString().contains("reason=\"1\""));
    EXPECT_EQ(joinsSeen("uCapped"), 0);

    struct Case
    {
        const char* id;
        const char* as;
        QString iq;
        const char* answer;
    };
    const QString reboot = QStringLiteral("<commands xmlns='%1' ts='%2'><reboot immediate='true'/></commands>")
                               .arg(FamilyNamespaces::commands(), now());
    const QString play = QStringLiteral("<media xmlns='%1' ts='%2' from='uHeld1' to='admin-receiver'>"
                                        "<playMedia mediaId='v'/></media>")
                             .arg(FamilyNamespaces::media(), now());
    const QList<Case> cases {
        {"stranger-command", "x", reboot, "forbidden"},
        {"capped-capabilities", "w5", capabilityRequest("w5", "uCappedCaps"), "resource-constraint"},
        {"unrecorded-signalling", "x", screenSize("uHeld1"), "forbidden"},
        {"unrecorded-media", "x", play, "forbidden"},
        {"unreadable", "w1", signalingIq("uHeld1", "admin-receiver", "uHeld1", "<set-screen-size/>"), "bad-request"},
        {"served", "w1", screenSize("uHeld1"), "result"},
    };
    for (const Case& c : cases)
        sendIq(c.as, c.id, c.iq);
    for (const Case& c : cases)
        EXPECT_EQ(answerKind(c.id), c.answer) << c.id;
    EXPECT_TRUE(recording->of("rebootCommand").isEmpty());

    // A result or an error is never answered, whoever sends it.
    sendIq("x", "a-result", screenSize("uHeld1"), "result");
    sendIq("x", "a-result-command", reboot, "result");
    sendIq("w1", "marker", screenSize("uHeld1"));
    EXPECT_EQ(answerKind("marker"), "result");
    EXPECT_TRUE(clients->matching([](const QJsonObject& e) {
        return e.value("event") == "received" && e.value("id").toString().startsWith("a-result");
    }).isEmpty());
}

} // namespace
