/*
 * Brings up one messenger rig per test suite and gives each test fresh signalling objects to watch
 * it with. setUpRig() writes a certificate, builds the configuration, installs a factory that
 * makes the messenger from it, then starts two peer processes; these statics last until
 * TearDownTestSuite(). SetUp() then waits until the messenger is ready and both objects are wired,
 * and a test starts a meeting before its clients send IQs to the receiver. What a client gets back
 * is read from the peer's events, what reached the meeting from the recording object.
 */
#pragma once
// The remote half of the messengers through a real Prosody server: the local
// messenger runs on the signalling thread with its XMPP messenger, recording
// signalling objects on this thread see what reaches the meeting, and slixmpp
// clients (several resources of the watcher account, an ordinary account and
// the device-management service's account) play the remote side. Runs in its
// own network namespace, so the local server's fixed port is free.
#include "app/core/appenvironment.h"
#include "signaling/localservermessenger.h"
#include "signaling/meetingsignaling.h"
#include "signaling/signalinginterface.h"
#include "signaling/signalinginterfaceprivate.h"
#include "xmpp/iqnamespaces.h"

#include "testsupport.h"
#include "xmpppeer.h"
#include "xmpptesting.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace xmpp_messenger_testing {

using nuvel::LocalServerMessenger;
using nuvel::SignalingInterfacePrivate;
using xmpp::iq::FamilyNamespaces;
using namespace xmpp_peer;


// Behaviour deadlines, with room for a sanitizer build on busy cores.
constexpr int kStartMs = 60000;
// Bounds the wait for a recorded message in join(); answerTo() falls back on XmppPeer's own
// constant of the same value.
constexpr int kAnswerMs = 30000;

// A signalling object that keeps every message of the subjects it handles.
class RecordingSignaling : public nuvel::SignalingInterface
{
public:
    using SignalingInterface::SignalingInterface;

    // In order of arrival, all subjects mixed; of() picks out one of them.
    QList<QJsonObject> messages;
    int disconnects = 0;
    // Answers each join with this refusal reason when not 0.
    int refuseJoins = 0;

    // Matches the subject exactly and keeps the arrival order; the list is empty when nothing
    // matched, so tests can compare sizes before and after a step.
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
    // Only raises the flag SetUp() waits for; unlike AttachedMeeting it does not call the base
    // implementation.
    void connectToMessenger() override { attached = true; }
    // The message is stored before any refusal goes out, so a refused join still counts in
    // of("connect"). The refusal is addressed to the join's source: with refuseJoins = 3, a join
    // from "u1" is answered to "u1" with {"reason": 3}.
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
    // The flag is raised after the base class has done its wiring, so a true value means that call
    // has returned.
    void connectToMessenger() override
    {
        MeetingSignaling::connectToMessenger();
        attached = true;
    }
};

class XmppMessengerFixture : public ::testing::Test
{
protected:
    // The rig's services and the named clients (NAME=ACCOUNT/RESOURCE), over
    // the XMPP values plus extra ones.
    static void setUpRig(const QStringList& clientNames, const QMap<QString, QString>& extraValues = {})
    {
        dir = new QTemporaryDir;
        const QString cert = dir->filePath("cert.pem");
        const QString key = dir->filePath("key.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                  "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        // A failed assertion here or below leaves only this function; the calling suite setup
        // carries on unless it checks for the failure itself.
        ASSERT_TRUE(openssl.waitForFinished(60000));
        nuvel::AppEnvironment::instance()->setupServerSsl(cert, key);
        caPath = cert;

        QMap<QString, QString> values = xmpp_testing::defaultXmppValues();
        values.insert("devicemanager", "devices@" + env("PROSODY_DOMAIN"));
        values.insert("cafile", env("PROSODY_CA"));
        // Inserted last, so an extra value replaces a default of the same key.
        for (auto it = extraValues.constBegin(); it != extraValues.constEnd(); ++it)
            values.insert(it.key(), it.value());
        configuration = new xmpp_testing::TestConfiguration(values);
        // Has to precede the service peer, whose arguments are the namespaces configured here.
        FamilyNamespaces::configure(configuration->manager());
        SignalingInterfacePrivate::setMessengerFactory(
            [] { return std::make_unique<LocalServerMessenger>(nullptr, &configuration->manager()); });

        service = new XmppPeer("xmpp_peer.py", {"--ns-meetings", FamilyNamespaces::meetings(), "--ns-commands",
                                            FamilyNamespaces::commands()});
        clients = new XmppPeer("xmpp_clients_peer.py", clientNames);
        // Both processes are already running, so the two logins overlap although they are awaited
        // in turn.
        ASSERT_FALSE(service->waitFor([](const QJsonObject& e) { return e.value("event") == "ready"; }, kStartMs)
                         .isEmpty())
            << service->errors().toStdString();
        ASSERT_FALSE(clients->waitFor([](const QJsonObject& e) { return e.value("event") == "ready"; }, kStartMs)
                         .isEmpty())
            << clients->errors().toStdString();
    }

    static void TearDownTestSuite()
    {
        // Shutdown comes first because the messenger was given a pointer to the configuration's
        // manager; the factory, which reads the same configuration, is cleared before that is
        // deleted.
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
        // Gives null if the messenger is of another class, which the next assertion catches.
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
        // A local copy lets the queued call capture the messenger itself and not the fixture. The
        // call is queued because the messenger lives on another thread, so init() may not have run
        // when this function returns.
        LocalServerMessenger* target = local;
        QMetaObject::invokeMethod(
            target, [target, params] { target->init(false, params); }, Qt::QueuedConnection);
    }

    bool startMeetingAndWait()
    {
        // The spy exists before the meeting is requested, so an early signal is not missed.
        QSignalSpy created(meeting.get(), &nuvel::SignalingInterface::meetingCreated);
        startMeeting("v1");
        return waitFor([&] { return created.count() > 0; }, kStartMs);
    }

    // Node and resource must match xmppNode and xmppResource in startMeeting().
    static QString receiverJid() { return jid("receiver", "tv"); }

    static QString signalingIq(const QString& from, const QString& to, const QString& source, const QString& action)
    {
        // The values go in as they are, without XML escaping, so action must be well-formed XML
        // and the others free of quotes.
        return QStringLiteral("<marquel-signaling xmlns='%1' ts='%2' from='%3' to='%4' source='%5'>%6"
                              "</marquel-signaling>")
            .arg(FamilyNamespaces::marquelSignaling(), now(), from, to, source, action);
    }

    static QString joinIq(const QString& uid, const QString& clientJid = QString())
    {
        // Without a client JID the whole attribute is left out, not sent empty.
        const QString jidAttribute = clientJid.isEmpty() ? QString() : QStringLiteral(" client-jid='%1'").arg(clientJid);
        return signalingIq(uid, "admin-receiver", uid,
                           QStringLiteral("<connect-to-meeting%1 name='n' device-type='web' device-os='linux' "
                                          "meeting-id='m-1' pin='1234' width='10' height='10'/>")
                               .arg(jidAttribute));
    }

    void sendIq(const QString& as, const QString& id, const QString& iq, const QString& type = "set")
    {
        // Returns without waiting; "as" is one of the client names given to setUpRig(), and the id
        // is what answerTo() looks for.
        clients->send({{"as", as}, {"id", id}, {"to", receiverJid()}, {"type", type}, {"iq", iq}});
    }

    QJsonObject answerTo(const QString& id) const
    {
        // The peer keeps its events for the whole suite, so a reused id finds the older answer. At
        // the deadline the result is an empty object.
        return clients->waitFor([&](const QJsonObject& e) {
            return e.value("event") == "answer" && e.value("id").toString() == id;
        });
    }

    // IQs a client received whose XML contains the text.
    QList<QJsonObject> receivedBy(const QString& as, const QString& text) const
    {
        // Results are left out so that a reply containing the text is not counted. Matches from
        // earlier tests of the suite are included.
        return clients->matching([&](const QJsonObject& e) {
            return e.value("event") == "received" && e.value("as") == as && e.value("type") != "result"
                && e.value("xml").toString().contains(text);
        });
    }

    void join(const QString& as, const QString& uid)
    {
        // Counted before sending, so with two joins already recorded the wait ends at the third.
        // The IQ answer and the recorded message arrive by different routes, hence two waits. Use
        // a uid new to the suite, as the IQ id is built from it.
        const int before = recording->of("connect").size();
        sendIq(as, "join-" + uid, joinIq(uid));
        EXPECT_EQ(answerTo("join-" + uid).value("type"), "result") << uid.toStdString() << clients->errors().toStdString();
        EXPECT_TRUE(waitFor([&] { return recording->of("connect").size() > before; }, kAnswerMs));
    }

    // Static because GoogleTest builds a new fixture object for each test, while the rig is shared
    // by the suite.
    static inline QTemporaryDir* dir = nullptr;
    static inline QString caPath;
    static inline xmpp_testing::TestConfiguration* configuration = nullptr;
    static inline XmppPeer* service = nullptr;
    static inline XmppPeer* clients = nullptr;
    std::unique_ptr<AttachedMeeting> meeting;
    std::unique_ptr<RecordingSignaling> recording;
    // Not owned; fetched again in each SetUp().
    LocalServerMessenger* local = nullptr;
};


} // namespace xmpp_messenger_testing
