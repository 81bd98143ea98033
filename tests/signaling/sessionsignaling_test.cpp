// Session and meeting signalling on the real signalling thread with a test
// messenger: every outgoing builder against a golden table, every received
// subject against the signal it must raise, and the meeting's control signals.
#include "signaling/localservices.h"
#include "signaling/meetingsignaling.h"
#include "signaling/sessionsignaling.h"
#include "signaling/signalinginterfaceprivate.h"

#include "app/core/appconfigurationmanager.h"
#include "app/core/settingsmanager.h"
#include "meeting/session.h"
#include "services/proxyutils.h"
#include "services/versionmanager.h"

#include "logcapture.h"
#include "testmessenger.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>

using namespace nuvel;

namespace {

// A fixture that cannot be opened gives a null value, which reads as an empty object or array and
// then fails the size check of the test using it.
QJsonValue golden(const char* name)
{
    QFile file(QStringLiteral(LUMARO_SOURCE_DIR "/tests/fixtures/signaling/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// QJsonDocument holds an array or an object but no bare value, so the value is wrapped in an array
// first. The text therefore has outer brackets, "[42]" for 42, and whoever parses it back has to
// take the first element.
QString compact(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact));
}

// Puts the sessions' own nodes where the golden table says "$node:<uid>".
QJsonValue expand(const QJsonValue& value, const std::map<QString, Session*>& sessions)
{
    // The prefix is six characters long, so "$node:client-a" looks up "client-a". A uid missing
    // from the map makes at() throw.
    if (value.isString() && value.toString().startsWith("$node:"))
        return sessions.at(value.toString().mid(6))->jsonNode();
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(expand(v, sessions));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), expand(it.value(), sessions));
        return out;
    }
    return value;
}

// Brings a signal argument into the form the golden table uses. A QSize has no JSON counterpart,
// so it becomes a pair: 1280 by 720 turns into [1280, 720].
QJsonValue argument(const QVariant& v)
{
    if (v.userType() == QMetaType::QSize)
        return QJsonArray {v.toSize().width(), v.toSize().height()};
    if (v.userType() == QMetaType::QJsonObject)
        return v.toJsonObject();
    return QJsonValue::fromVariant(v);
}

// Spies on every signal an object declares beyond the signalling base.
class SignalRecorder
{
public:
    // Method indexes of a meta object start with the inherited ones, so beginning at the base's
    // methodCount() skips everything SignalingInterface and its ancestors declare. The object must
    // derive from SignalingInterface for that index to be right.
    explicit SignalRecorder(QObject* object)
    {
        const QMetaObject* meta = object->metaObject();
        for (int i = SignalingInterface::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            // A signal with a default argument also has a shorter clone; spy on the full one.
            if (method.methodType() != QMetaMethod::Signal || (method.attributes() & QMetaMethod::Cloned))
                continue;
            // The leading "2" is what the SIGNAL() macro puts before a signature, and the string
            // constructor of QSignalSpy expects it. The spy is held by pointer because a QObject
            // can be neither copied nor moved.
            spies.push_back({QString::fromLatin1(method.name()),
                             std::make_unique<QSignalSpy>(object, ("2" + method.methodSignature()).constData())});
        }
    }

    // Returns the calls recorded since the last take and clears them. Calls are grouped by signal
    // in the order of declaration, so the result does not show which of two different signals was
    // raised first.
    QJsonArray take()
    {
        QJsonArray out;
        for (auto& [name, spy] : spies) {
            for (const QList<QVariant>& call : *spy) {
                QJsonArray args;
                for (const QVariant& v : call)
                    args.append(argument(v));
                out.append(QJsonObject {{"signal", name}, {"args", args}});
            }
            spy->clear();
        }
        return out;
    }

private:
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
};

// Runs a SessionSignaling and a MeetingSignaling against a TestMessenger made by the signalling
// thread. The messenger and both objects are new for each test, while the settings folder is
// shared by the suite.
class SessionSignalingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Settings go to a folder of this test, never the machine's.
        settingsDir = new QTemporaryDir;
        qputenv("LUMARO_SETTINGS_DIR", settingsDir->path().toLocal8Bit());
        // A fixed starting point for the settings singleton, which all tests of the suite share. A
        // test that changes one of these has to put it back.
        SettingsManager::instance()->setLobbyMode(false);
        SettingsManager::instance()->setModeratorMode(false);
        SettingsManager::instance()->setPin(false);
    }
    static void TearDownTestSuite()
    {
        qunsetenv("LUMARO_SETTINGS_DIR");
        delete settingsDir;
        settingsDir = nullptr;
    }

    void SetUp() override
    {
        // The factory has to be in place before the first signalling object is made, so that the
        // messenger the next lines wait for is the test one.
        SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<TestMessenger>(); });
        session = std::make_unique<SessionSignaling>();
        ASSERT_TRUE(waitFor([] { return messenger() != nullptr; }));
        meeting = std::make_unique<MeetingSignaling>();
        // An object made while the messenger runs is wired from the event loop.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The signalling objects go before the thread they talk to is shut down, and the factory
        // is cleared last so that it does not reach later tests.
        meeting.reset();
        session.reset();
        SignalingInterfacePrivate::shutdown();
        SignalingInterfacePrivate::setMessengerFactory({});
    }

    // Null until the signalling thread exists and reports its messenger ready, which is what SetUp
    // waits for. It is also null if the messenger is of another type.
    static TestMessenger* messenger()
    {
        SignalingInterfacePrivate* thread = SignalingInterfacePrivate::instance();
        return thread && thread->isMessengerReady() ? qobject_cast<TestMessenger*>(thread->messenger()) : nullptr;
    }

    // Runs the builder, then sends a marker; what arrived between is what the builder sent.
    QList<QJsonValue> sentBy(const std::function<void()>& builder)
    {
        // With four messages sent before and one from the builder, the marker is the sixth; mid(4)
        // then gives two, and dropping the marker leaves the builder's one. This relies on
        // messages arriving in the order they were sent. A builder that sends nothing gives an
        // empty list without having to wait for a timeout.
        const int before = messenger()->sentMessages().size();
        builder();
        // A fresh number per call keeps an earlier marker from being taken for this one.
        const QString markerId = QStringLiteral("marker-%1").arg(++markers);
        session->sendDropFromLobby(markerId, markerId);
        const QJsonObject marker {{"subject", "drop-from-lobby"}, {"meetingId", markerId}, {"clientJid", markerId}};
        // On a timeout the returned text matches no golden row, so it appears in the failure
        // output in place of the messages.
        if (!waitFor([&] { return messenger()->sentMessages().size() > before && messenger()->sentMessages().last() == marker; }))
            return {QJsonValue("marker never arrived")};
        QList<QJsonValue> sent = messenger()->sentMessages().mid(before);
        sent.removeLast();
        return sent;
    }

    static QTemporaryDir* settingsDir;
    int markers = 0;
    std::unique_ptr<SessionSignaling> session;
    std::unique_ptr<MeetingSignaling> meeting;
    LogCapture log;
};

QTemporaryDir* SessionSignalingTest::settingsDir = nullptr;

TEST_F(SessionSignalingTest, EveryOutgoingBuilderSendsItsGoldenMessage)
{
    Session receiver(QJsonObject {{"uid", "admin-receiver"}, {"name", "Room"}, {"deviceType", "desktop"}});
    Session client(QJsonObject {{"uid", "client-a"}, {"name", "Alice"}, {"deviceType", "webapp"},
                                {"width", 1280}, {"height", 720}});
    Session lobby(QJsonObject {{"uid", "guest@lobby.example/web"}, {"name", "Guest"}, {"deviceType", "lobby"}});
    Session airplay(QJsonObject {{"uid", "phone"}, {"deviceType", "airplay"}});
    receiver.setCamEnabled(true);
    client.setCamEnabled(true);
    // Only these two sessions can be named by "$node:" in the golden table; a row that needs
    // another session's node has to add it here.
    const std::map<QString, Session*> sessions {{"admin-receiver", &receiver}, {"client-a", &client}};
    SessionSignaling& s = *session;
    MeetingSignaling& m = *meeting;
    SettingsManager* settings = SettingsManager::instance();

    // The keys are the row names of the golden table. The map runs them in key order, not in the
    // order written here, so no builder may depend on what another one left behind.
    const std::map<QString, std::function<void()>> builders {
        {"sessionConnected.pin", [&] { s.sessionConnected(&client, "123456", "4321"); }},
        {"sessionConnected.noPin", [&] { s.sessionConnected(&client, "123456", ""); }},
        {"sessionDisconnected.client", [&] { s.sessionDisconnected(&client); }},
        {"sessionDisconnected.lobby", [&] { s.sessionDisconnected(&lobby); }},
        {"sendDropFromLobby", [&] { s.sendDropFromLobby("123456", "guest@lobby.example/web"); }},
        {"refuseConnection.client", [&] { s.refuseConnection(3, &client); }},
        {"refuseConnection.airplay", [&] { s.refuseConnection(3, &airplay); }},
        {"refuseConnection.null", [&] { s.refuseConnection(3, nullptr); }},
        {"sendLocalSubscription", [&] { s.sendLocalSubscription({{"uid", "client-a"}, {"pin", "1"}}, "wrong_flavour"); }},
        {"connectedToMarquel", [&] { s.connectedToMarquel(&client, {&receiver, &client}, "mu-1"); }},
        {"sendCapabilities", [&] {
             s.sendCapabilities({{"id", "req-1"}, {"source", "client-a"}, {"from", "client-a"}, {"to", "admin-receiver"}});
         }},
        {"sendCapabilities.lobby", [&] {
             // Lobby mode is on for this one call and switched off again at once, because the
             // remaining rows expect it off.
             settings->setLobbyMode(true);
             s.sendCapabilities({{"id", "req-1"}, {"source", "client-a"}, {"from", "client-a"}, {"to", "admin-receiver"}});
             settings->setLobbyMode(false);
         }},
        {"sendActiveCamera.receiver", [&] { s.sendActiveCamera(&receiver, true); }},
        {"sendActiveCamera.client", [&] { s.sendActiveCamera(&client, false); }},
        {"sendChangePresenterResponse", [&] { s.sendChangePresenterResponse(&client, true); }},
        {"sendMuteMic", [&] { s.sendMuteMic(&client, false); }},
        {"sendPresentation", [&] { s.sendPresentation(&client, "invite", "p-1", "high", true); }},
        {"sendPresentationMode.session", [&] { s.sendPresentationMode(false, &client); }},
        {"sendPresentationMode.null", [&] { s.sendPresentationMode(true, nullptr); }},
        {"sendScreenSize", [&] { s.sendScreenSize(&receiver, &client); }},
        {"sendScreenSize.noOrigin", [&] { s.sendScreenSize(nullptr, &client); }},
        {"sendDrawingCleared", [&] { s.sendDrawingCleared(&receiver, &client); }},
        {"sendCameraStatus", [&] { m.sendCameraStatus("client-a", true); }},
        {"sendConnectionStatus", [&] { m.sendConnectionStatus("client-a", 2, "all"); }},
        {"sendActiveDisplay", [&] { m.sendActiveDisplay("client-a", "Alice", "all"); }},
        {"sendActiveDisplay.noTarget", [&] { m.sendActiveDisplay("", "", "all"); }},
        {"sendTeacherStatus", [&] { m.sendTeacherStatus("client-a", Session::TeacherStatusActive, "client-a"); }},
        {"sendActiveDisplayUpdate", [&] { m.sendActiveDisplayUpdate("client-a", "Alice", "client-b"); }},
    };

    const QJsonObject table = golden("session_messages_out.json").toObject();
    // Equal sizes together with the contains() check for each builder mean that both sides have
    // the same names: a new builder needs a golden row, and a new row needs a builder.
    ASSERT_EQ(table.size(), int(builders.size()));
    for (const auto& [name, builder] : builders) {
        ASSERT_TRUE(table.contains(name)) << name.toStdString();
        // The nodes are taken before the builder runs, so the expected message shows the sessions
        // as they were at that point.
        const QJsonArray expected = expand(table.value(name), sessions).toArray();
        QJsonArray sent;
        for (const QJsonValue& v : sentBy(builder))
            sent.append(QJsonDocument::fromJson(compact(v).toUtf8()).array().first());
        EXPECT_EQ(sent, expected) << name.toStdString() << "\n  sent: " << compact(sent).toStdString();
    }
    // One line for each of the two sendCapabilities rows.
    EXPECT_EQ(log.count("Reply JSON Result Capabilities: "), 2);
}

TEST_F(SessionSignalingTest, EveryReceivedSubjectRaisesItsGoldenSignal)
{
    SignalRecorder sessionSignals(session.get());
    SignalRecorder meetingSignals(meeting.get());
    const QJsonArray table = golden("session_messages_in.json").toArray();
    // Without a fixed count, a missing or empty fixture would let the loop pass without checking
    // anything. Adding a row means raising this number.
    ASSERT_EQ(table.size(), 24);
    for (const QJsonValue& row : table) {
        const QJsonObject r = row.toObject();
        const QJsonObject message = r.value("message").toObject();
        messenger()->inject(message);
        // Each row raises one signal on one of the two objects.
        QJsonArray raised;
        // take() empties the spies on every poll, so the results are appended to raised instead of
        // replacing it. The wait ends at the first poll that finds something; a signal that comes
        // later lands in the next row's list and fails the comparison there.
        ASSERT_TRUE(waitFor([&] {
            for (const QJsonValue& v : sessionSignals.take())
                raised.append(v);
            for (const QJsonValue& v : meetingSignals.take())
                raised.append(v);
            return !raised.isEmpty();
        })) << compact(message).toStdString();
        EXPECT_EQ(raised, r.value("emits").toArray()) << compact(message).toStdString() << "\n  raised: " << compact(raised).toStdString();
    }
}

TEST_F(SessionSignalingTest, MessengerFailuresLogOutBeforeReportingTheMeetingFailed)
{
    QStringList order;
    QObject::connect(meeting.get(), &MeetingSignaling::logout, [&] { order << "logout"; });
    // The suffix records the fallback flag, " +" for true and " -" for false, so one string list
    // checks the text, the flag and the order together.
    QObject::connect(meeting.get(), &MeetingSignaling::meetingFailed,
                     [&](const QString& message, bool fallback) { order << message + (fallback ? " +" : " -"); });
    // The handlers are called directly, so both signals of each failure are already in the list
    // when it is compared.
    meeting->onLoginFailed();
    meeting->onDisconnected();
    EXPECT_EQ(order, QStringList({"logout", "Signaling Login Failed. +", "logout", "Signaling disconnected. +"}));
}

// The meeting may ask for a meeting in the same turn as it makes its
// signalling object, before that object is wired to the messenger.
TEST_F(SessionSignalingTest, ControlCallsBeforeWiringReachTheMessengerInOrder)
{
    // Made while the messenger is running, so its wiring waits for the event loop. No events are
    // processed between here and the isEmpty() check, which is why the three calls below must not
    // have raised anything by then.
    MeetingSignaling early;
    QStringList order;
    QObject::connect(&early, &MeetingSignaling::initLocalServer, [&](bool local) { order << QStringLiteral("init %1").arg(local); });
    QObject::connect(&early, &MeetingSignaling::terminate, [&](const QString& id) { order << "terminate " + id; });
    QObject::connect(&early, &MeetingSignaling::setPresenceAttributes, [&] { order << "presence"; });
    early.initSignaling(true, false);
    early.terminateMeeting("123456");
    early.updatePresence("2.25.0", "idle", "linux", 0);
    EXPECT_TRUE(order.isEmpty());
    // The wait lets the event loop run, which wires the object and releases the three calls in the
    // order they were made.
    ASSERT_TRUE(waitFor([&] { return order.size() == 3; }));
    EXPECT_EQ(order, QStringList({"init 1", "terminate 123456", "presence"}));
    // Once wired, at once.
    early.terminateMeeting("654321");
    // Checked without a wait: after wiring, the signal is raised within the call itself.
    EXPECT_EQ(order.last(), "terminate 654321");
}

TEST_F(SessionSignalingTest, ControlSignalsCarryTheMeetingParameters)
{
    // SetUp has already wired this object, so the spies can be read directly after each call.
    QSignalSpy init(meeting.get(), &MeetingSignaling::initLocalServer);
    QSignalSpy terminate(meeting.get(), &MeetingSignaling::terminate);
    QSignalSpy presence(meeting.get(), &MeetingSignaling::setPresenceAttributes);
    const AppConfigurationManager* config = AppConfigurationManager::instance();
    // The expected values come from the same singletons that the code under test can read, so this
    // checks which value goes under which key, not the values themselves.
    const QJsonObject remote {{"xmppServer", config->xmppHost()},      {"xmppPort", config->xmppPort()},
                              {"xmppNode", config->xmppNode()},        {"xmppPassword", config->xmppPassword()},
                              {"xmppDomain", config->xmppDomain()},    {"xmppResource", config->xmppResource()},
                              {"apiVersion", config->restVersion()},
                              {"marquelVersion", VersionManager::instance()->currentVersion()},
                              {"xmppProxyType", ProxyUtils::savedProxyType()},
                              {"xmppProxyUser", ProxyUtils::savedProxyUser()},
                              {"xmppProxyPassword", ProxyUtils::savedProxyPassword()}};

    // Not local but with a lobby: localParams is disabled, and the remote parameters gain the
    // branding and the lobby size.
    meeting->initSignaling(false, true);
    ASSERT_EQ(init.size(), 1);
    EXPECT_FALSE(init.at(0).at(0).toBool());
    QJsonObject lobbyRemote = remote;
    lobbyRemote.insert("branding", config->branding());
    lobbyRemote.insert("lobbySize", config->lobbyUserLimit());
    EXPECT_EQ(init.at(0).at(1).toJsonObject(),
              QJsonObject({{"localParams", QJsonObject {{"enabled", false}}}, {"remoteParams", lobbyRemote}}));

    // Local without a lobby: the branding and lobby size are gone again, and a list of services
    // may take their place.
    meeting->initSignaling(true, false);
    ASSERT_EQ(init.size(), 2);
    EXPECT_TRUE(init.at(1).at(0).toBool());
    const QJsonObject params = init.at(1).at(1).toJsonObject();
    EXPECT_EQ(params.value("localParams"), QJsonObject({{"enabled", true}}));
    QJsonObject localRemote = params.value("remoteParams").toObject();
    // This machine's own addresses, when it has any besides loopback.
    QJsonArray services;
    // The port is expected as a string here, although ServiceDefinition is built with a number.
    for (const ServiceDefinition& service : localServices())
        services.append(QJsonObject {{"name", "nuvel"}, {"host", service.host().toString()}, {"port", "8443"}});
    // Depends on the machine running the test: with no usable address, the key must be absent, not
    // an empty array.
    EXPECT_EQ(localRemote.contains("services"), !services.isEmpty());
    // take() gives Undefined for a missing key, which differs from null, and otherwise removes the
    // list. What is left can then be compared with the plain remote parameters.
    EXPECT_EQ(localRemote.take("services"), services.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(services));
    EXPECT_EQ(localRemote, remote);

    meeting->terminateMeeting("123456");
    meeting->updatePresence("2.25.0", "idle", "linux", 3);
    ASSERT_EQ(terminate.size(), 1);
    EXPECT_EQ(terminate.at(0).at(0).toString(), "123456");
    ASSERT_EQ(presence.size(), 1);
    EXPECT_EQ(presence.at(0), QList<QVariant>({"2.25.0", "idle", "linux", 3}));
}

// Of the five addresses, the IPv4 loopback and both IPv6 ones drop out; the remaining two keep
// their order, each with port 8443.
TEST(LocalServicesTest, OneServicePerIpv4AddressInOrderWithoutLoopback)
{
    const QList<QHostAddress> addresses {QHostAddress("127.0.0.1"), QHostAddress("192.168.1.20"),
                                         QHostAddress("fe80::1"), QHostAddress("::1"), QHostAddress("10.0.0.5")};
    const QList<ServiceDefinition> services = localServicesAt(addresses);
    EXPECT_EQ(services, QList<ServiceDefinition>({ServiceDefinition("nuvel", QHostAddress("192.168.1.20"), 8443),
                                                  ServiceDefinition("nuvel", QHostAddress("10.0.0.5"), 8443)}));
    // With nothing but loopback addresses the list is empty, the case in which the services key is
    // left out above.
    EXPECT_TRUE(localServicesAt({QHostAddress("127.0.0.1"), QHostAddress("::1")}).isEmpty());
}

} // namespace
