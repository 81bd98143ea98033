// The remote half of the messengers through a real Prosody server: the local
// messenger runs on the signalling thread with its XMPP messenger, recording
// signalling objects on this thread see what reaches the meeting, and slixmpp
// clients (several resources of the watcher account, an ordinary account and
// the device-management service's account) play the remote side. Runs in its
// own network namespace, so the local server's fixed port is free.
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

using nuvel::LocalServerMessenger;
using nuvel::SignalingInterfacePrivate;
using xmpp::iq::FamilyNamespaces;
using namespace xmpp_peer;

namespace {

// Behaviour deadlines, with room for a sanitizer build on busy cores.
constexpr int kStartMs = 60000;
constexpr int kAnswerMs = 30000;

// A signalling object that keeps every message of the subjects it handles.
class RecordingSignaling : public nuvel::SignalingInterface
{
public:
    using SignalingInterface::SignalingInterface;

    QList<QJsonObject> messages;
    int disconnects = 0;
    // Answers each join with this refusal reason when not 0.
    int refuseJoins = 0;

    QList<QJsonObject> of(const QString& subject) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& m : messages)
            if (m.value("subject").toString() == subject)
                found << m;
        return found;
    }
    void onDisconnected() override { ++disconnects; }
    bool attached = false;

protected:
    void connectToMessenger() override { attached = true; }
    void connectReceived(const QJsonObject& m) override
    {
        messages << m;
        if (refuseJoins)
            send({{"subject", "connection-refused"},
                  {"from", "admin-receiver"},
                  {"to", m.value("source")},
                  {"body", QJsonObject {{"reason", refuseJoins}}}});
    }
    void cameraStatusReceived(const QJsonObject& m) override { messages << m; }
    void disconnectReceived(const QJsonObject& m) override { messages << m; }
    void setTeacherReceived(const QJsonObject& m) override { messages << m; }
    void briscaRebootCommandReceived(const QJsonObject& m) override { messages << m; }
    void briscaGetDeviceInfoCommandReceived(const QJsonObject& m) override { messages << m; }
    void playMediaReceived(const QJsonObject& m) override { messages << m; }
};

// The meeting's signalling object, telling when it is wired to the messenger.
class AttachedMeeting : public nuvel::MeetingSignaling
{
public:
    bool attached = false;

protected:
    void connectToMessenger() override
    {
        MeetingSignaling::connectToMessenger();
        attached = true;
    }
};

class XmppMessengerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        const QString cert = dir->filePath("cert.pem");
        const QString key = dir->filePath("key.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                  "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        ASSERT_TRUE(openssl.waitForFinished(60000));
        nuvel::AppEnvironment::instance()->setupServerSsl(cert, key);
        caPath = cert;

        QMap<QString, QString> values = xmpp_testing::defaultXmppValues();
        values.insert("devicemanager", "devices@" + env("PROSODY_DOMAIN"));
        values.insert("cafile", env("PROSODY_CA"));
        configuration = new xmpp_testing::TestConfiguration(values);
        FamilyNamespaces::configure(configuration->manager());
        SignalingInterfacePrivate::setMessengerFactory(
            [] { return std::make_unique<LocalServerMessenger>(nullptr, &configuration->manager()); });

        service = new XmppPeer("xmpp_peer.py", {"--ns-meetings", FamilyNamespaces::meetings(), "--ns-commands",
                                            FamilyNamespaces::commands()});
        clients = new XmppPeer("xmpp_clients_peer.py",
                           {"a=watcher/a", "b=watcher/b", "c=watcher/c", "d=watcher/d", "e=watcher/e",
                            "gone=watcher/gone", "svc=devices/svc", "other=intruder/y"});
        ASSERT_FALSE(service->waitFor([](const QJsonObject& e) { return e.value("event") == "ready"; }, kStartMs)
                         .isEmpty())
            << service->errors().toStdString();
        ASSERT_FALSE(clients->waitFor([](const QJsonObject& e) { return e.value("event") == "ready"; }, kStartMs)
                         .isEmpty())
            << clients->errors().toStdString();
    }

    static void TearDownTestSuite()
    {
        SignalingInterfacePrivate::shutdown();
        SignalingInterfacePrivate::setMessengerFactory({});
        delete clients;
        delete service;
        delete configuration;
        delete dir;
    }

    void SetUp() override
    {
        meeting = std::make_unique<AttachedMeeting>();
        recording = std::make_unique<RecordingSignaling>();
        ASSERT_TRUE(waitFor([] { return SignalingInterfacePrivate::instance()
                                        && SignalingInterfacePrivate::instance()->isMessengerReady(); },
                            kStartMs));
        local = qobject_cast<LocalServerMessenger*>(SignalingInterfacePrivate::instance()->messenger());
        ASSERT_TRUE(local);
        // Signals of the messenger reach an object only once it is wired.
        ASSERT_TRUE(waitFor([&] { return meeting->attached && recording->attached; }, kStartMs));
    }

    // Logs in (once) or asks for a new meeting; the meetings peer answers by the API version.
    void startMeeting(const QString& apiVersion)
    {
        const QJsonObject remote {{"xmppServer", "127.0.0.1"},
                                  {"xmppPort", env("PROSODY_PORT").toInt()},
                                  {"xmppNode", "receiver"},
                                  {"xmppDomain", env("PROSODY_DOMAIN")},
                                  {"xmppResource", "tv"},
                                  {"xmppPassword", "receiver-pw"},
                                  {"apiVersion", apiVersion},
                                  {"marquelVersion", "1.0"}};
        const QJsonObject params {{"localParams", QJsonObject {{"enabled", true}}}, {"remoteParams", remote}};
        LocalServerMessenger* target = local;
        QMetaObject::invokeMethod(
            target, [target, params] { target->init(false, params); }, Qt::QueuedConnection);
    }

    bool startMeetingAndWait()
    {
        QSignalSpy created(meeting.get(), &nuvel::SignalingInterface::meetingCreated);
        startMeeting("v1");
        return waitFor([&] { return created.count() > 0; }, kStartMs);
    }

    static QString receiverJid() { return jid("receiver", "tv"); }

    static QString signalingIq(const QString& from, const QString& to, const QString& source, const QString& action)
    {
        return QStringLiteral("<marquel-signaling xmlns='%1' ts='%2' from='%3' to='%4' source='%5'>%6"
                              "</marquel-signaling>")
            .arg(FamilyNamespaces::marquelSignaling(), now(), from, to, source, action);
    }

    static QString joinIq(const QString& uid, const QString& clientJid = QString())
    {
        const QString jidAttribute = clientJid.isEmpty() ? QString() : QStringLiteral(" client-jid='%1'").arg(clientJid);
        return signalingIq(uid, "admin-receiver", uid,
                           QStringLiteral("<connect-to-meeting%1 name='n' device-type='web' device-os='linux' "
                                          "meeting-id='m-1' pin='1234' width='10' height='10'/>")
                               .arg(jidAttribute));
    }

    void sendIq(const QString& as, const QString& id, const QString& iq, const QString& type = "set")
    {
        clients->send({{"as", as}, {"id", id}, {"to", receiverJid()}, {"type", type}, {"iq", iq}});
    }

    QJsonObject answerTo(const QString& id) const
    {
        return clients->waitFor([&](const QJsonObject& e) {
            return e.value("event") == "answer" && e.value("id").toString() == id;
        });
    }

    // IQs a client received whose XML contains the text.
    QList<QJsonObject> receivedBy(const QString& as, const QString& text) const
    {
        return clients->matching([&](const QJsonObject& e) {
            return e.value("event") == "received" && e.value("as") == as && e.value("type") != "result"
                && e.value("xml").toString().contains(text);
        });
    }

    void join(const QString& as, const QString& uid)
    {
        const int before = recording->of("connect").size();
        sendIq(as, "join-" + uid, joinIq(uid));
        EXPECT_EQ(answerTo("join-" + uid).value("type"), "result") << uid.toStdString() << clients->errors().toStdString();
        EXPECT_TRUE(waitFor([&] { return recording->of("connect").size() > before; }, kAnswerMs));
    }

    static QTemporaryDir* dir;
    static QString caPath;
    static xmpp_testing::TestConfiguration* configuration;
    static XmppPeer* service;
    static XmppPeer* clients;
    std::unique_ptr<AttachedMeeting> meeting;
    std::unique_ptr<RecordingSignaling> recording;
    LocalServerMessenger* local = nullptr;
};

QTemporaryDir* XmppMessengerTest::dir = nullptr;
QString XmppMessengerTest::caPath;
xmpp_testing::TestConfiguration* XmppMessengerTest::configuration = nullptr;
XmppPeer* XmppMessengerTest::service = nullptr;
XmppPeer* XmppMessengerTest::clients = nullptr;

TEST_F(XmppMessengerTest, ABroadcastIsAnsweredDeliveredAndForwardedToTheOthersOnly)
{
    ASSERT_TRUE(startMeetingAndWait()) << service->errors().toStdString();
    join("a", "uA");
    join("b", "uB");
    join("c", "uC");

    const QString status = signalingIq("uA", "all", "uA", "<active-display-camera-status value='true'/>");
    sendIq("a", "status-1", status);
    EXPECT_EQ(answerTo("status-1").value("type"), "result");
    ASSERT_TRUE(waitFor([&] { return recording->of("status-camera-ad").size() == 1; }, kAnswerMs));
    EXPECT_EQ(recording->of("status-camera-ad").first().value("from"), "uA");
    ASSERT_TRUE(waitFor([&] {
        return !receivedBy("b", "active-display-camera-status").isEmpty()
            && !receivedBy("c", "active-display-camera-status").isEmpty();
    }, kAnswerMs));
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
    join("b", "uStays");
    const auto leftBy = [&](const QString& uid) {
        for (const QJsonObject& message : recording->of("disconnect"))
            if (message.value("from") == uid)
                return true;
        return false;
    };
    clients->send({{"as", "gone"}, {"presence", receiverJid()}});
    ASSERT_FALSE(clients->waitFor([](const QJsonObject& e) {
        return e.value("event") == "presence-sent" && e.value("as") == "gone";
    }, kAnswerMs).isEmpty());
    QTest::qWait(500);
    EXPECT_FALSE(leftBy("uGone"));
    clients->send({{"as", "gone"}, {"offline", true}});
    ASSERT_TRUE(waitFor([&] { return leftBy("uGone"); }, kAnswerMs));
    EXPECT_TRUE(waitFor([&] { return !receivedBy("b", "disconnect").isEmpty(); }, kAnswerMs));
    EXPECT_FALSE(leftBy("uStays"));
}

TEST_F(XmppMessengerTest, AJoinCannotTakeAnotherClientsTraffic)
{
    ASSERT_TRUE(startMeetingAndWait());
    join("a", "uA2");
    join("b", "uB2");
    // C claims B's uid: dropped, unanswered and unseen.
    sendIq("c", "steal", joinIq("uB2", jid("watcher", "c")));
    // C joins as itself but names B's JID in the body: its own JID is recorded.
    join("c", "uC2");
    sendIq("c", "steal-2", joinIq("uC3", jid("watcher", "b")));
    EXPECT_EQ(answerTo("steal-2").value("type"), "result");

    for (const char* uid : {"uB2", "uC3"})
        recording->send({{"subject", "set-teacher"}, {"from", "admin-receiver"}, {"to", uid}, {"target", uid},
                         {"teacher", 1}});
    ASSERT_TRUE(waitFor([&] { return !receivedBy("b", "uB2").isEmpty() && !receivedBy("c", "uC3").isEmpty(); },
                        kAnswerMs));
    EXPECT_TRUE(receivedBy("c", "target=\"uB2\"").isEmpty());
    EXPECT_TRUE(receivedBy("b", "target=\"uC3\"").isEmpty());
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
    const auto play = [](const QString& from, const QString& id) {
        return QStringLiteral("<media xmlns='%1' ts='%2' from='%3' to='admin-receiver'><playMedia mediaId='%4'/>"
                              "</media>")
            .arg(FamilyNamespaces::media(), now(), from, id);
    };
    sendIq("other", "play-stranger", play("uMa", "v-stranger"));
    sendIq("a", "play-a", play("uMa", "v-a"));
    ASSERT_TRUE(waitFor([&] { return !recording->of("playMedia").isEmpty(); }, kAnswerMs));
    EXPECT_EQ(answerTo("play-a").value("type"), "result");
    QTest::qWait(500);
    ASSERT_EQ(recording->of("playMedia").size(), 1);
    EXPECT_EQ(recording->of("playMedia").first().value("mediaId"), "v-a");
    // A dropped IQ is not acknowledged either.
    EXPECT_TRUE(clients->matching([](const QJsonObject& e) {
        return e.value("event") == "answer" && e.value("id") == "play-stranger";
    }).isEmpty());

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
        const QList<QJsonObject> lists = receivedBy("a", "mediaList");
        return lists.last().value("tree").toObject().value("children").toArray().first().toObject()
            .value("children").toArray();
    };

    sendIq("a", "add-1", media("<addMedia><media id='l-1' type='3' name='a' url='example.org/a' owner='Ann' "
                               "ownerId='uLa'/></addMedia>"));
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
    ASSERT_TRUE(waitFor([&] {
        const QJsonArray shown = lastList();
        return !shown.isEmpty() && shown.first().toObject().value("attrs").toObject().value("status") == "4";
    }, kAnswerMs));

    const int lists = receivedBy("a", "mediaList").size();
    sendIq("a", "remove-1", media("<removeMedia mediaId='l-1'/>"));
    EXPECT_EQ(answerTo("remove-1").value("type"), "result");
    EXPECT_TRUE(waitFor([&] { return receivedBy("a", "mediaList").size() > lists && lastList().isEmpty(); },
                        kAnswerMs));
    EXPECT_EQ(manager.files()->rowCount(), 0);
}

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
    recording->send({{"subject", "rebootCommandError"},
                     {"id", reboots.first().value("id")},
                     {"from", reboots.first().value("to")},
                     {"to", reboots.first().value("from")}});
    const QJsonObject answer = answerTo("reboot-svc");
    const QString xml = answer.value("xml").toString();
    EXPECT_EQ(answer.value("type"), "error") << xml.toStdString();
    EXPECT_TRUE(xml.contains("code=\"501\"")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("feature-not-implemented")) << xml.toStdString();
    EXPECT_TRUE(clients->matching([](const QJsonObject& e) {
        return e.value("event") == "answer" && e.value("id") == "reboot-other";
    }).isEmpty());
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
    ASSERT_TRUE(waitFor([&] { return failed.count() >= 1; }, kAnswerMs));
    startMeeting("created-error");
    ASSERT_TRUE(waitFor([&] { return failed.count() >= 2; }, kAnswerMs));
    // Past the create-meeting time-out: nothing more comes.
    QTest::qWait(12000);
    ASSERT_EQ(failed.count(), 2);
    for (const QList<QVariant>& args : failed) {
        EXPECT_EQ(args.at(0).toString(), "Signaling Error code 4");
        EXPECT_TRUE(args.at(1).toBool());
    }
}

TEST_F(XmppMessengerTest, FiveRefusedJoinsHoldBackThatJidAlone)
{
    ASSERT_TRUE(startMeetingAndWait());
    recording->refuseJoins = 1;
    for (int attempt = 1; attempt <= 5; ++attempt) {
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
    EXPECT_EQ(answerTo("guess-6").value("type"), "result");
    ASSERT_TRUE(waitFor([&] { return receivedBy("d", "connection-refused").size() == 6; }, kAnswerMs));
    EXPECT_TRUE(receivedBy("d", "connection-refused").last().value("xml").toString().contains("reason=\"1\""));

    // Another JID still reaches the meeting.
    recording->refuseJoins = 0;
    sendIq("e", "other-join", joinIq("uE"));
    ASSERT_TRUE(waitFor([&] { return recording->of("connect").size() == seen + 1; }, kAnswerMs));
    EXPECT_EQ(recording->of("connect").last().value("source"), "uE");
}

// A client that floods joins under ever new uids holds only a few entries.
TEST_F(XmppMessengerTest, AFloodOfJoinsFromOneJidIsBounded)
{
    ASSERT_TRUE(startMeetingAndWait());
    const int before = recording->of("connect").size();
    for (int i = 0; i < 12; ++i)
        sendIq("c", QStringLiteral("flood-%1").arg(i), joinIq(QStringLiteral("uFlood%1").arg(i)));
    // Another client's join after the flood shows the flood has been handled.
    join("e", "uAfterFlood");
    QTest::qWait(500);
    int flood = 0;
    for (const QJsonObject& m : recording->of("connect").mid(before))
        flood += m.value("source").toString().startsWith("uFlood") ? 1 : 0;
    // C already holds uids of the earlier tests: at most 4 in all.
    EXPECT_LE(flood, 4);
}

// Last: the server is gone afterwards.
TEST_F(XmppMessengerTest, StoppingTheServerReportsTheDisconnectionOnce)
{
    ASSERT_TRUE(startMeetingAndWait());
    QSignalSpy relayed(SignalingInterfacePrivate::instance(), &SignalingInterfacePrivate::disconnected);
    QSignalSpy failed(meeting.get(), &nuvel::MeetingSignaling::meetingFailed);
    ASSERT_EQ(::kill(env("PROSODY_PID").toInt(), SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return recording->disconnects > 0; }, kAnswerMs));
    QTest::qWait(1000);
    EXPECT_EQ(relayed.count(), 1);
    EXPECT_EQ(recording->disconnects, 1);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().at(0).toString(), "Signaling disconnected.");
}

} // namespace
