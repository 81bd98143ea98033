// The local messenger against independent Python WebSocket clients over TLS:
// registration answers and the socket rules that follow them, identity,
// routing and the limits on what a local client may send.
#include "localserverfixture.h"

#include "app/core/appconfigurationmanager.h"
#include "leakcheck.h"
#include "logcapture.h"
#include "signaling/rududsocket.h"
#include "signaling/signalinginterface.h"
#include "signaling/signalinginterfaceprivate.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>

#include <csignal>

namespace {

struct RegistrationCase
{
    const char* name;
    const char* flavour;
    const char* channel;
    const char* pin;
    const char* state;
    const char* frameKind;
};

const RegistrationCase kRegistrationCases[] = {
    {"ok_text", "Marquel", "482913", "4321", "ok", "text"},
    {"ok_binary", "Marquel", "482913", "4321", "ok", "binary"},
    {"wrong_flavour", "Tarvo", "482913", "4321", "wrong_flavour", "binary"},
    {"wrong_meeting_id", "Marquel", "000000", "4321", "wrong_meeting_id", "text"},
    {"wrong_credentials", "Marquel", "482913", "0000", "wrong_credentials", "text"},
};

class RegistrationAnswers : public LocalServerFixture, public ::testing::WithParamInterface<RegistrationCase>
{
};

} // namespace

// Each answer reaches the client in its own frame kind; only "ok" admits the
// socket, so only then does its next message reach the receiver.
TEST_P(RegistrationAnswers, AnswerDeliveredInClientFrameKindAndAdmitsOnlyOnOk)
{
    const RegistrationCase c = GetParam();
    const QString uid = QStringLiteral("client-") + c.name;
    const QJsonObject info {{"subject", "client-info"}, {"to", "admin-receiver"}, {"body", QJsonObject {{"n", 1}}}};
    auto python = client({step(c.frameKind, registration(uid, c.pin, c.channel, c.flavour)), recv(),
                          step(c.frameKind, info)});
    ASSERT_TRUE(python->waitForExit()) << python->stderrText().toStdString();
    ASSERT_EQ(python->lines().size(), 1) << python->stderrText().toStdString();
    EXPECT_EQ(python->kind(0), QString(c.frameKind));
    const QJsonObject answer = python->frame(0);
    EXPECT_EQ(answer.value("subject").toString(), "local-subscription");
    EXPECT_EQ(answer.value("to").toString(), uid);
    EXPECT_EQ(answer.value("localSubscription").toObject().value("state").toString(), QString(c.state));

    const bool admitted = QString(c.state) == "ok";
    // The client-info went out before the close, so it was handled by now.
    waitFor([&] { return !responder->others.isEmpty(); }, admitted ? 15000 : 500);
    ASSERT_EQ(responder->others.size(), admitted ? 1 : 0);
    if (admitted)
        EXPECT_EQ(responder->others.first().value("from").toString(), uid);
}

INSTANTIATE_TEST_SUITE_P(LocalServer, RegistrationAnswers, ::testing::ValuesIn(kRegistrationCases),
                         [](const auto& info) { return std::string(info.param.name); });

using LocalServerMessengerTest = LocalServerFixture;

// Five failed registrations close the socket; the address then waits before it may connect again.
TEST_F(LocalServerMessengerTest, FifthWrongPinClosesSocketAndAddressBacksOff)
{
    QJsonArray steps;
    for (int i = 0; i < 5; ++i) {
        steps.append(step("text", registration("guesser", QString::number(1000 + i))));
        steps.append(recv());
    }
    steps.append(QJsonArray {"recv_close"});
    auto python = client(steps);
    ASSERT_TRUE(python->waitForExit()) << python->stderrText().toStdString();
    const QList<QJsonObject> lines = python->lines();
    ASSERT_EQ(lines.size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(python->frame(i).value("localSubscription").toObject().value("state").toString(),
                  "wrong_credentials");
    EXPECT_EQ(lines.at(5).value("close").toInt(), 1008);

    // Even with the right PIN, the address is turned away while it waits.
    auto retry = client({step("text", registration("guesser")), recv()});
    ASSERT_TRUE(retry->waitForExit());
    ASSERT_EQ(retry->lines().size(), 1);
    EXPECT_EQ(retry->lines().first().value("close").toInt(), 1008);
    EXPECT_EQ(responder->registrations.size(), 5);
}

// An admitted client cannot speak as another client or as the receiver, and
// cannot reach the device-management handlers.
TEST_F(LocalServerMessengerTest, AdmittedClientKeepsItsOwnIdentityAndCannotSendDeviceCommands)
{
    auto alice = client({step("text", registration("alice")), recv(), recv()});
    ASSERT_TRUE(alice->waitForLines(1)) << alice->stderrText().toStdString();

    const QJsonObject spoofed {{"subject", "mute-mic"}, {"from", "admin-receiver"}, {"source", "alice"},
                               {"to", "all"}, {"body", QJsonObject {{"mute", true}}}};
    const QJsonObject reboot {{"subject", "rebootCommand"}, {"to", "admin-receiver"}, {"inmediate", true}};
    const QJsonObject brisca {{"subject", "getDeviceInfo"}, {"type", "brisca"}, {"to", "admin-receiver"}};
    const QJsonObject typed {{"subject", "client-info"}, {"type", "brisca"}, {"to", "admin-receiver"}};
    auto mallory = client({step("text", registration("mallory")), recv(), step("text", reboot),
                           step("binary", brisca), step("text", typed), step("text", spoofed), recv()});
    ASSERT_TRUE(mallory->waitForExit()) << mallory->stderrText().toStdString();
    ASSERT_TRUE(alice->waitForExit()) << alice->stderrText().toStdString();

    // Relayed to every admitted socket (the sender's own included) under the sender's uid.
    for (PythonClient* c : {alice.get(), mallory.get()}) {
        const QJsonObject relayed = c->frame(1);
        EXPECT_EQ(relayed.value("subject").toString(), "mute-mic");
        EXPECT_EQ(relayed.value("from").toString(), "mallory");
        EXPECT_EQ(relayed.value("source").toString(), "mallory");
    }
    ASSERT_EQ(responder->others.size(), 1);
    EXPECT_EQ(responder->others.first().value("subject").toString(), "mute-mic");
    EXPECT_EQ(responder->others.first().value("from").toString(), "mallory");
}

// A socket that has not been admitted gets its capability answer but never a broadcast.
TEST_F(LocalServerMessengerTest, UnregisteredSocketReceivesNoBroadcast)
{
    auto member = client({step("text", registration("member")), recv(), recv()});
    ASSERT_TRUE(member->waitForLines(1));
    responder->holdCapabilities(true);
    const QJsonObject ask {{"subject", "get-capabilities"}, {"from", "visitor"}, {"to", "admin-receiver"},
                           {"id", "q1"}};
    const QJsonObject talk {{"subject", "client-info"}, {"to", "admin-receiver"}};
    auto visitor = client({step("text", talk), step("text", ask), recv()});
    ASSERT_TRUE(waitFor([&] { return !responder->capabilityRequests.isEmpty(); }));

    messenger->send(QJsonObject {{"subject", "status-camera-ad"}, {"from", "admin-receiver"}, {"to", "all"}});
    ASSERT_TRUE(member->waitForExit());
    EXPECT_EQ(member->frame(1).value("subject").toString(), "status-camera-ad");

    responder->release();
    ASSERT_TRUE(visitor->waitForExit()) << visitor->stderrText().toStdString();
    ASSERT_EQ(visitor->lines().size(), 1);
    EXPECT_EQ(visitor->frame(0).value("subject").toString(), "result-capabilities");
    EXPECT_EQ(visitor->frame(0).value("to").toString(), "visitor");
    // Its other message never reached the receiver.
    EXPECT_TRUE(responder->others.isEmpty());
}

// A client cannot reach a socket that is not admitted, not even with the
// answers such a socket waits for.
TEST_F(LocalServerMessengerTest, AdmittedClientCannotWriteToUnadmittedSocket)
{
    responder->holdCapabilities(true);
    const QJsonObject ask {{"subject", "get-capabilities"}, {"from", "visitor"}, {"to", "admin-receiver"},
                           {"id", "q1"}};
    auto visitor = client({step("text", ask), recv()});
    ASSERT_TRUE(waitFor([&] { return !responder->capabilityRequests.isEmpty(); }));

    const QJsonObject forged {{"subject", "result-capabilities"}, {"to", "visitor"}, {"forged", true}};
    const QJsonObject refusal {{"subject", "connection-refused"}, {"to", "visitor"}, {"forged", true}};
    auto insider = client({step("text", registration("insider")), recv(), step("text", forged),
                           step("binary", refusal)});
    ASSERT_TRUE(insider->waitForExit()) << insider->stderrText().toStdString();
    ASSERT_TRUE(waitFor([&] { return responder->others.size() == 2; }));

    responder->release();
    ASSERT_TRUE(visitor->waitForExit()) << visitor->stderrText().toStdString();
    ASSERT_EQ(visitor->lines().size(), 1);
    EXPECT_EQ(visitor->frame(0).value("subject").toString(), "result-capabilities");
    EXPECT_FALSE(visitor->frame(0).contains("forged"));
}

// Refused uids get "connection-refused" with the reason, and count as failures.
TEST_F(LocalServerMessengerTest, ReservedDuplicateAndOversizedUidsAreRefused)
{
    auto holder = client({step("text", registration("taken")), recv(), recv()});
    ASSERT_TRUE(holder->waitForLines(1));

    const struct
    {
        QString uid;
        int reason;
    } cases[] = {{"taken", 2}, {"all", 1}, {"admin-receiver", 1}, {"", 1}, {QString(129, 'u'), 1}};
    for (const auto& c : cases) {
        auto python = client({step("text", registration(c.uid)), recv()});
        ASSERT_TRUE(python->waitForExit()) << c.uid.toStdString();
        const QJsonObject answer = python->frame(0);
        EXPECT_EQ(answer.value("subject").toString(), "connection-refused") << c.uid.toStdString();
        EXPECT_EQ(answer.value("body").toObject().value("reason").toInt(), c.reason) << c.uid.toStdString();
    }
    // The holder's uid still routes to the holder.
    messenger->send(QJsonObject {{"subject", "mute-mic"}, {"to", "taken"}});
    ASSERT_TRUE(holder->waitForExit());
    EXPECT_EQ(holder->frame(1).value("subject").toString(), "mute-mic");
    EXPECT_EQ(responder->registrations.size(), 1);
}

// A message over the configured maximum closes the connection ("too much data").
TEST_F(LocalServerMessengerTest, OversizedMessageClosesConnection)
{
    auto python = client({step("text", registration("big")), recv(), QJsonArray {"text_fill", 2 * 1024 * 1024},
                          QJsonArray {"recv_close"}});
    ASSERT_TRUE(python->waitForExit()) << python->stderrText().toStdString();
    ASSERT_EQ(python->lines().size(), 2);
    EXPECT_EQ(python->lines().at(1).value("close").toInt(), 1009);
    EXPECT_TRUE(responder->others.isEmpty());
}

// A closed connection is reported once, and frees its uid at once.
TEST_F(LocalServerMessengerTest, DisconnectReportedOnceAndUidFreed)
{
    QSignalSpy disconnected(messenger.get(), &nuvel::LocalServerMessenger::userDisconnected);
    auto first = client({step("text", registration("again")), recv()});
    ASSERT_TRUE(first->waitForExit());
    ASSERT_TRUE(waitFor([&] { return disconnected.size() == 1; }));
    EXPECT_EQ(disconnected.first().first().toString(), "again");

    auto second = client({step("text", registration("again")), recv()});
    ASSERT_TRUE(second->waitForExit());
    EXPECT_EQ(second->frame(0).value("localSubscription").toObject().value("state").toString(), "ok");
    ASSERT_TRUE(waitFor([&] { return disconnected.size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(disconnected.size(), 2);
}

// Secrets of a message never reach the log, even on the "Fatal:" broadcast line.
TEST_F(LocalServerMessengerTest, BroadcastRefusedInLobbyModeIsLoggedWithoutSecrets)
{
    LogCapture log;
    messenger->setBroadcastAllowed(false);
    messenger->send(QJsonObject {{"subject", "connect"},
                                 {"to", "all"},
                                 {"body", QJsonObject {{"pin", "4321"}, {"node", QJsonObject {{"token", "tkn-9"}}}}}});
    ASSERT_EQ(log.count("Fatal: trying to send a broadcast message"), 1);
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("4321")) << line.toStdString();
        EXPECT_FALSE(line.contains("tkn-9")) << line.toStdString();
    }
}

// A client whose connection died (here: its process stopped, so it answers no
// keep-alive) loses its uid after two missed answers; until then the uid is held.
// A client that never registers is closed after the registration deadline.
TEST_F(LocalServerMessengerTest, DeadClientLosesItsUidAndSilentClientIsClosed)
{
    QSignalSpy disconnected(messenger.get(), &nuvel::LocalServerMessenger::userDisconnected);
    QJsonArray waitForClose;
    waitForClose.append(QJsonArray {"recv_close"});
    auto silent = client(waitForClose);
    auto sleeper = client({step("text", registration("sleeper")), recv(), recv()});
    ASSERT_TRUE(sleeper->waitForLines(1));
    ASSERT_EQ(::kill(pid_t(sleeper->pid()), SIGSTOP), 0);

    auto early = client({step("text", registration("sleeper")), recv()});
    ASSERT_TRUE(early->waitForExit());
    EXPECT_EQ(early->frame(0).value("body").toObject().value("reason").toInt(), 2);

    ASSERT_TRUE(waitFor([&] { return disconnected.size() == 1; }, 90000));
    EXPECT_EQ(disconnected.first().first().toString(), "sleeper");
    auto later = client({step("text", registration("sleeper")), recv()});
    ASSERT_TRUE(later->waitForExit());
    EXPECT_EQ(later->frame(0).value("localSubscription").toObject().value("state").toString(), "ok");
    ::kill(pid_t(sleeper->pid()), SIGCONT);

    ASSERT_TRUE(silent->waitForExit(90000));
    ASSERT_EQ(silent->lines().size(), 1) << silent->stderrText().toStdString();
    EXPECT_EQ(silent->lines().first().value("close").toInt(), 1008);
}

// A dead client whose connection is clogged with unsent data stays closing for
// long; a new client with its uid still gets its own registration answer.
TEST_F(LocalServerMessengerTest, ClientReusingUidOfCloggedClosingSocketIsAnswered)
{
    QSignalSpy disconnected(messenger.get(), &nuvel::LocalServerMessenger::userDisconnected);
    auto clogged = client({step("text", registration("clogged")), recv(), recv()});
    ASSERT_TRUE(clogged->waitForLines(1));
    ASSERT_EQ(::kill(pid_t(clogged->pid()), SIGSTOP), 0);
    // Far more than the kernel buffers on both sides hold.
    const QString filler(1024 * 1024, 'f');
    for (int i = 0; i < 32; ++i)
        messenger->send(QJsonObject {{"subject", "client-info"}, {"to", "clogged"}, {"body", filler}});

    ASSERT_TRUE(waitFor([&] { return disconnected.size() == 1; }, 90000));
    auto next = client({step("text", registration("clogged")), recv()});
    ASSERT_TRUE(next->waitForExit(90000)) << next->stderrText().toStdString();
    ::kill(pid_t(clogged->pid()), SIGCONT);
    ASSERT_EQ(next->lines().size(), 1) << next->stderrText().toStdString();
    EXPECT_EQ(next->frame(0).value("localSubscription").toObject().value("state").toString(), "ok");
}

// Admitted clients beyond the configured maximum (100 by default) are closed
// at their registration; the full table is logged once, not per connection.
TEST_F(LocalServerMessengerTest, ClientOverTheLimitIsClosed)
{
    LogCapture log;
    QProcess many;
    const QString registrationTemplate =
        QString::fromUtf8(QJsonDocument(registration("{uid}")).toJson(QJsonDocument::Compact));
    many.start("/usr/bin/python3", {LUMARO_SOURCE_DIR "/tests/peers/ws_many.py", "wss://127.0.0.1:8443", certPath,
                                    "100", registrationTemplate});
    ASSERT_TRUE(waitFor([&] { return many.state() == QProcess::NotRunning; }, 180000));
    QList<QJsonObject> lines;
    for (const QByteArray& line : many.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    ASSERT_EQ(lines.size(), 3) << many.readAllStandardError().toStdString();
    EXPECT_EQ(lines.at(0).value("open").toInt(), 100);
    EXPECT_EQ(lines.at(1).value("close").toInt(), 1013);
    EXPECT_TRUE(lines.at(2).value("first_open").toBool());
    EXPECT_EQ(log.count("the maximum is 100"), 1);
    EXPECT_EQ(responder->registrations.size(), 100);
}

// A client that guesses PINs and reconnects to start afresh is backed off
// after the fifth failure from its address, whatever the connection.
TEST_F(LocalServerMessengerTest, ReconnectingGuesserIsBackedOffAfterFiveFailuresFromItsAddress)
{
    QJsonArray first;
    for (int i = 0; i < 4; ++i) {
        first.append(step("text", registration("guesser", QString::number(2000 + i))));
        first.append(recv());
    }
    auto before = client(first);
    ASSERT_TRUE(before->waitForExit()) << before->stderrText().toStdString();
    ASSERT_EQ(before->lines().size(), 4);

    auto after = client({step("text", registration("guesser", "2004")), recv(), QJsonArray {"recv_close"}});
    ASSERT_TRUE(after->waitForExit()) << after->stderrText().toStdString();
    ASSERT_EQ(after->lines().size(), 2) << after->stderrText().toStdString();
    EXPECT_EQ(after->frame(0).value("localSubscription").toObject().value("state").toString(), "wrong_credentials");
    EXPECT_EQ(after->lines().at(1).value("close").toInt(), 1008);

    // The right PIN from that address now waits; another address does not.
    auto right = client({step("text", registration("guesser")), recv()});
    ASSERT_TRUE(right->waitForExit());
    ASSERT_EQ(right->lines().size(), 1);
    EXPECT_EQ(right->lines().first().value("close").toInt(), 1008);
    auto neighbour = client({step("text", registration("neighbour")), recv()}, "127.0.0.2");
    ASSERT_TRUE(neighbour->waitForExit()) << neighbour->stderrText().toStdString();
    EXPECT_EQ(neighbour->frame(0).value("localSubscription").toObject().value("state").toString(), "ok");
}

// Registrations sent without waiting for the answer each count as a failure:
// five wrong ones close the socket, whichever of them reached the meeting.
TEST_F(LocalServerMessengerTest, PipelinedRegistrationsAreEachCounted)
{
    QJsonArray steps;
    for (int i = 0; i < 5; ++i)
        steps.append(step("text", registration("piper", QString::number(3000 + i))));
    for (int i = 0; i < 6; ++i)
        steps.append(recv());
    auto python = client(steps);
    ASSERT_TRUE(python->waitForExit()) << python->stderrText().toStdString();
    // One answer per registration, from here or from the meeting, then the close.
    const QList<QJsonObject> lines = python->lines();
    ASSERT_EQ(lines.size(), 6) << python->stderrText().toStdString();
    EXPECT_EQ(lines.last().value("close").toInt(), 1008);
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject answer = python->frame(i);
        const bool refusedHere = answer.value("subject").toString() == "connection-refused"
            && answer.value("body").toObject().value("reason").toInt() == 1;
        const bool refusedByMeeting =
            answer.value("localSubscription").toObject().value("state").toString() == "wrong_credentials";
        EXPECT_TRUE(refusedHere || refusedByMeeting) << QJsonDocument(answer).toJson().toStdString();
    }
}

// A socket that asks for the capabilities under someone else's uid gets its
// answer, but the uid stays free for its owner, who registers normally.
TEST_F(LocalServerMessengerTest, CapabilityRequestDoesNotLetASquatterBlockTheOwner)
{
    const QJsonObject ask {{"subject", "get-capabilities"}, {"from", "owner"}, {"to", "admin-receiver"},
                           {"id", "q1"}};
    auto squatter = client({step("text", ask), recv(), step("text", ask), recv(), recv()}, "127.0.0.2");
    ASSERT_TRUE(squatter->waitForLines(2)) << squatter->stderrText().toStdString();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(squatter->frame(i).value("subject").toString(), "result-capabilities");
        EXPECT_EQ(squatter->frame(i).value("to").toString(), "owner");
    }
    for (int i = 0; i < 6; ++i) {
        auto owner = client({step("text", registration("owner")), recv()});
        ASSERT_TRUE(owner->waitForExit()) << owner->stderrText().toStdString();
        ASSERT_EQ(owner->lines().size(), 1);
        EXPECT_EQ(owner->frame(0).value("localSubscription").toObject().value("state").toString(), "ok");
    }
    // The owner's messages are routed to the owner, never to the squatter.
    auto owner = client({step("text", registration("owner")), recv(), recv()});
    ASSERT_TRUE(owner->waitForLines(1));
    messenger->send(QJsonObject {{"subject", "mute-mic"}, {"to", "owner"}});
    ASSERT_TRUE(owner->waitForExit());
    EXPECT_EQ(owner->frame(1).value("subject").toString(), "mute-mic");
    EXPECT_EQ(squatter->lines().size(), 2);
}

// One address holding 200 TLS handshakes open cannot keep another address out:
// its client registers within 10 s.
TEST_F(LocalServerMessengerTest, ClientRegistersWhileAnotherAddressHoldsManyHalfOpenConnections)
{
    LogCapture log;
    QProcess flood;
    flood.start("/usr/bin/python3", {LUMARO_SOURCE_DIR "/tests/peers/tls_halfopen.py", "127.0.0.1", "8443", "200",
                                     "25", "127.0.0.2"});
    ASSERT_TRUE(waitFor([&] { return flood.canReadLine() || flood.state() == QProcess::NotRunning; }, 60000));
    const QJsonObject opened = QJsonDocument::fromJson(flood.readLine()).object();
    ASSERT_GE(opened.value("open").toInt(), 200) << flood.readAllStandardError().toStdString();

    QElapsedTimer clock;
    clock.start();
    auto python = client({step("text", registration("regular")), recv()});
    ASSERT_TRUE(python->waitForExit(30000)) << python->stderrText().toStdString();
    const qint64 took = clock.elapsed();
    ASSERT_EQ(python->lines().size(), 1) << python->stderrText().toStdString();
    EXPECT_EQ(python->frame(0).value("localSubscription").toObject().value("state").toString(), "ok");
    EXPECT_LT(took, 10000);

    ASSERT_TRUE(waitFor([&] { return flood.state() == QProcess::NotRunning; }, 120000));
    const QJsonObject stats = QJsonDocument::fromJson(flood.readAllStandardOutput()).object();
    EXPECT_GT(stats.value("closed_by_server").toInt(), 100) << QJsonDocument(stats).toJson().toStdString();
    // The full table is logged once a minute, not once per connection.
    EXPECT_EQ(log.count("TLS handshakes under way"), 1);
}

// A client that leaves just as the signalling thread ends: its socket still
// waits for its deferred deletion when the event loop stops. It must go with
// the messenger, sockets and all, not stay behind when the thread is gone.
TEST_F(LocalServerMessengerTest, ClientLeavingAsTheSignalingThreadEndsIsFreed)
{
    using nuvel::SignalingInterfacePrivate;
    // The port goes to the messenger of the signalling thread.
    responder.reset();
    messenger.reset();
    SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<nuvel::LocalServerMessenger>(); });
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "registered" : "connected only");
        nuvel::SignalingInterface signaling;
        SignalingInterfacePrivate* thread = SignalingInterfacePrivate::instance();
        ASSERT_TRUE(waitFor([&] { return thread->isMessengerReady(); }));
        auto* local = qobject_cast<nuvel::LocalServerMessenger*>(thread->messenger());
        ASSERT_TRUE(local);
        QMetaObject::invokeMethod(local, [local] { local->startLocalServer(); }, Qt::BlockingQueuedConnection);
        // The end of the thread comes right behind the client's departure.
        QObject::connect(local, &nuvel::LocalServerMessenger::socketDisconnected, local,
                         [] { QThread::currentThread()->quit(); }, Qt::DirectConnection);
        const QJsonArray steps = registered ? QJsonArray {step("text", registration("leaver"))} : QJsonArray {};
        auto python = client(steps);
        ASSERT_TRUE(python->waitForExit()) << python->stderrText().toStdString();
        ASSERT_TRUE(waitFor([&] { return thread->isFinished(); }));
        SignalingInterfacePrivate::shutdown();
    }
    SignalingInterfacePrivate::setMessengerFactory({});
    EXPECT_FALSE(leaksFoundSoFar());
}

namespace {

QList<QJsonObject> printedLines(QProcess& process, QByteArray& buffer)
{
    QList<QJsonObject> lines;
    buffer += process.readAllStandardOutput();
    int end;
    while ((end = buffer.indexOf('\n')) >= 0) {
        lines << QJsonDocument::fromJson(buffer.left(end)).object();
        buffer.remove(0, end + 1);
    }
    return lines;
}

} // namespace

// Clients that stop reading are reset, not closed, once what waits for them
// would pass their queue limit; their slots are free at once and a new
// client registers.
TEST_F(LocalServerMessengerTest, StalledClientsAreResetAtTheirQueueLimit)
{
    constexpr int kStalled = 40;
    QSignalSpy disconnected(messenger.get(), &nuvel::LocalServerMessenger::userDisconnected);
    QProcess stalled;
    stalled.start("/usr/bin/python3",
                  {LUMARO_SOURCE_DIR "/tests/peers/ws_stalled.py", "127.0.0.1", "8443", certPath,
                   QString::number(kStalled),
                   QString::fromUtf8(QJsonDocument(registration("{uid}")).toJson(QJsonDocument::Compact))});
    QByteArray buffer;
    QList<QJsonObject> lines;
    ASSERT_TRUE(waitFor([&] { return !(lines += printedLines(stalled, buffer)).isEmpty(); }, 120000))
        << stalled.readAllStandardError().toStdString();
    ASSERT_EQ(lines.first().value("registered").toInt(), kStalled);

    const QJsonObject broadcast {{"subject", "client-info"}, {"to", "all"}, {"body", QString(1000 * 1000, 'b')}};
    const qint64 messageBytes = QJsonDocument(broadcast).toJson(QJsonDocument::Compact).size();
    for (int sent = 0; disconnected.size() < kStalled && sent < 100; ++sent) {
        messenger->send(broadcast);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(disconnected.size(), kStalled);
    ASSERT_TRUE(waitFor([&] { return stalled.state() == QProcess::NotRunning; }, 90000));
    lines += printedLines(stalled, buffer);
    int resets = 0;
    for (const QJsonObject& line : lines) {
        EXPECT_FALSE(line.contains("closed")) << "ended without a reset: " << line.value("closed").toInt();
        resets += line.contains("reset") ? 1 : 0;
    }
    EXPECT_EQ(resets, kStalled);
    const qint64 limit = 4 * nuvel::AppConfigurationManager::instance()->localServerMaxMessageBytes();
    EXPECT_LE(messenger->sendQueueHighWaterMark(), limit + messageBytes);
    // Reset at the cap, not before it: the queue held all but one message's
    // room, less what encryption adds to the bytes queued (about 0.1 %).
    EXPECT_GT(messenger->sendQueueHighWaterMark(), limit - messageBytes - messageBytes / 100);
    EXPECT_EQ(messenger->pendingCount(), 0);

    auto next = client({step("text", registration("next")), recv()});
    ASSERT_TRUE(next->waitForExit()) << next->stderrText().toStdString();
    EXPECT_EQ(next->frame(0).value("localSubscription").toObject().value("state").toString(), "ok");
}

// A client flooding large broadcasts is held to its budget: what it sends
// beyond it reaches no other client, and another client's offer is answered meanwhile.
TEST_F(LocalServerMessengerTest, FloodingClientIsHeldToItsBroadcastBudget)
{
    constexpr int kFlood = 20;
    LogCapture log;
    responder->answerOffers(true);
    auto reader = client({step("text", registration("reader")), recv(), QJsonArray {"recv_until", "marker"}});
    ASSERT_TRUE(reader->waitForLines(1)) << reader->stderrText().toStdString();
    auto flooder = client({step("text", registration("flooder")), recv(), QJsonArray {"flood", 1000 * 1000, kFlood},
                           step("text", {{"subject", "flood-done"}, {"to", "admin-receiver"}})});
    ASSERT_TRUE(reader->waitForLines(2)) << reader->stderrText().toStdString();
    auto offerer = client({step("text", registration("offerer")), recv(),
                           QJsonArray {"stamp"}, step("text", {{"subject", "offer"}, {"to", "admin-receiver"}}),
                           QJsonArray {"recv_timed"}});
    ASSERT_TRUE(offerer->waitForExit()) << offerer->stderrText().toStdString();
    ASSERT_EQ(offerer->frame(2).value("subject").toString(), "answer");
    const double offeredAt = offerer->lines().at(1).value("stamp").toDouble();
    const double answeredAt = offerer->lines().at(2).value("t").toDouble();

    const auto done = [&] {
        for (const QJsonObject& message : qAsConst(responder->others))
            if (message.value("subject").toString() == "flood-done")
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(done, 60000));
    messenger->send(QJsonObject {{"subject", "marker"}, {"to", "all"}});
    ASSERT_TRUE(reader->waitForExit()) << reader->stderrText().toStdString();

    QList<double> floodTimes;
    for (int i = 1; i < reader->lines().size(); ++i) {
        if (reader->frame(i).value("subject").toString() == "flood") {
            EXPECT_EQ(reader->frame(i).value("from").toString(), "flooder");
            floodTimes << reader->lines().at(i).value("t").toDouble();
        }
    }
    ASSERT_GE(floodTimes.size(), 2);
    // One second's worth at once, then 2 MiB a second: fewer than two 1 MB messages a second, one late.
    const double span = floodTimes.last() - floodTimes.first();
    EXPECT_LE(floodTimes.size(), 3 + int(2.1 * span));
    EXPECT_LT(floodTimes.size(), kFlood);
    // The offer did not wait behind the flood: while it was on its way, the
    // reader got no more than the budget lets through in a few seconds.
    const auto passedMeanwhile = std::count_if(floodTimes.begin(), floodTimes.end(),
                                               [&](double t) { return t > offeredAt && t < answeredAt; });
    EXPECT_LT(passedMeanwhile, kFlood / 2);
    // The receiver itself still hears every one.
    int floodsHeard = 0;
    for (const QJsonObject& message : qAsConst(responder->others))
        floodsHeard += message.value("subject").toString() == "flood" ? 1 : 0;
    EXPECT_EQ(floodsHeard, kFlood);
    EXPECT_EQ(log.count("Not forwarding broadcasts of the local client flooder"), 1);
}
