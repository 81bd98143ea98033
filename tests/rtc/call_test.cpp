// The Call driven as its session drives it: one nuvel::WebRTCSignaling per
// client, whose call interface the Call talks through, on a recording
// messenger. With Chromium, the messages cross to the page through the real
// local messenger.
#include "generatedsource.h"
#include "interopcallfixture.h"
#include "logcapture.h"
#include "rtc/call.h"
#include "rtc/peer.h"
#include "rtc/qvrtcsignalingimpl.h"
#include "rtc/videosource.h"
#include "rtc/webrtccore.h"
#include "app/core/settingsmanager.h"
#include "signaling/signalinginterfaceprivate.h"
#include "signaling/webrtcsignaling.h"
#include "testmessenger.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qvrtc;
using nuvel::SignalingInterfacePrivate;

namespace {

// What the WebRTC session does for its calls: owns the client's signalling,
// hands its call interface to the Call and routes the client's messages.
class SessionStandIn
{
public:
    explicit SessionStandIn(const QString& clientUid)
        : uid(clientUid)
    {
        SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<TestMessenger>(); });
        signaling = std::make_unique<nuvel::WebRTCSignaling>(uid);
        ready = waitFor([] { return messenger() != nullptr; });
        QCoreApplication::processEvents();
    }

    ~SessionStandIn()
    {
        signaling.reset();
        SignalingInterfacePrivate::shutdown();
        SignalingInterfacePrivate::setMessengerFactory({});
    }

    static TestMessenger* messenger() { return TestMessenger::current(); }

    // Messages sent to the client so far, of one subject (every one for an empty subject).
    QList<QJsonObject> sent(const QString& subject = {}, const QString& type = {}) const
    {
        QList<QJsonObject> out;
        for (const QJsonValue& value : messenger()->sentMessages()) {
            const QJsonObject message = value.toObject();
            if ((subject.isEmpty() || message.value("subject") == subject)
                && (type.isEmpty() || message.value("type") == type))
                out << message;
        }
        return out;
    }

    // A message from the client, as the messenger hands it over.
    void fromClient(QJsonObject message)
    {
        message.insert("source", uid);
        message.insert("dest", signaling->receiverAddress());
        messenger()->inject(message);
    }

    const QString uid;
    std::unique_ptr<nuvel::WebRTCSignaling> signaling;
    bool ready = false;
};

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

class CallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startEngineWithGeneratedScreens());
        session = std::make_unique<SessionStandIn>("client-a");
        ASSERT_TRUE(session->ready);
        call = std::make_unique<Call>(callId, IceServers());
        call->setSignalingInterface(session->signaling->qvrtcSignaling());
    }

    void TearDown() override
    {
        call.reset();
        session.reset();
        WebRTCCore::instance()->setScreenSourceFactory({});
    }

    QJsonObject fileMessage(const char* subject, const QUuid& fileId, const QUuid& forCall = {}) const
    {
        return {{"subject", subject}, {"callId", idText(forCall.isNull() ? callId : forCall)},
                {"fileId", idText(fileId)}};
    }

    // Delivers a message from the client and waits until the signalling
    // thread has handed it over.
    void deliver(const QJsonObject& message, LogCapture& log, const QString& expectedLine)
    {
        const int before = log.count(expectedLine);
        session->fromClient(message);
        EXPECT_TRUE(waitFor([&] { return log.count(expectedLine) > before; }))
            << "no \"" << expectedLine.toStdString() << "\" after " << message.value("subject").toString().toStdString();
    }

    const QUuid callId = QUuid::createUuid();
    std::unique_ptr<SessionStandIn> session;
    std::unique_ptr<Call> call;
};

} // namespace

// Three track changes 50 ms apart reach the peer as one batch, 150 ms after
// the last one, and the peer offers once for all three.
TEST_F(CallTest, ThreeTracksFiftyMsApartGiveOneBatchAndOneOffer)
{
    LogCapture log;
    QSignalSpy localAdded(call.get(), &Call::localTrackAdded);
    QElapsedTimer sinceLast;
    for (int i = 1; i <= 3; ++i) {
        if (i > 1)
            QTest::qWait(50);
        call->addTrack(TrackConfig(TrackType::Screen, QString("screen-%1").arg(i)));
        sinceLast.start();
    }
    ASSERT_TRUE(waitFor([&] { return !session->sent("negotiating", "offer").isEmpty(); }, kCallDeadlineMs))
        << log.lines().join('\n').toStdString();
    EXPECT_GE(sinceLast.elapsed(), Call::kActionDelayMs - 10);
    // Nothing more follows.
    ASSERT_TRUE(waitFor([&] { return localAdded.count() == 3; }, kCallDeadlineMs));
    QTest::qWait(1000);

    const QList<QJsonObject> offers = session->sent("negotiating", "offer");
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers.first().value("sdp").toString().count("m=video"), 3);
    EXPECT_EQ(offers.first().value("callId").toString(), idText(callId));
    EXPECT_EQ(log.count("Creating offer."), 1);
    EXPECT_EQ(log.count("Did not create offer."), 0);
    EXPECT_EQ(log.count("Adding action"), 3);
    // Each added track is announced to the client under its identifiers.
    const QList<QJsonObject> announced = session->sent("track-uuid");
    ASSERT_EQ(announced.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(announced.at(i).value("trackId").toString(), localAdded.at(i).at(0).toString());
        EXPECT_FALSE(announced.at(i).value("uuid").toString().isEmpty());
    }
    EXPECT_EQ(call->state(), Call::Idle);
}

// Hang-up on an idle call: the message goes out, nothing is queued, one
// change to Disconnected; a second hang-up changes nothing more.
TEST_F(CallTest, HangUpFromIdleSendsTheMessageAndDisconnectsAtOnce)
{
    LogCapture log;
    QSignalSpy changed(call.get(), &Call::stateChanged);
    call->hangUp();
    EXPECT_EQ(call->state(), Call::Disconnected);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(log.contains("Not adding CLOSE action as call is not active."));
    EXPECT_EQ(log.count("Adding action"), 0);
    call->hangUp();
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(waitFor([&] { return session->sent("hang-up").size() == 2; }));
    EXPECT_EQ(session->sent("hang-up").first().value("callId").toString(), idText(callId));
    EXPECT_EQ(session->sent("hang-up").first().value("dest").toString(), "client-a");
}

// The peer's states as the call shows them; a lost connection is a failure,
// never a disconnection, and the call does not close itself on it.
TEST_F(CallTest, PeerStatesMapToCallStates)
{
    LogCapture log;
    Peer* peer = call->peerForTesting();
    const std::pair<Peer::State, Call::State> table[] = {
        {Peer::New, Call::Created},          {Peer::Connecting, Call::Connecting},
        {Peer::Completed, Call::Connecting}, {Peer::Connected, Call::Connected},
        {Peer::Disconnected, Call::Failed},  {Peer::Connected, Call::Connected},
        {Peer::Failed, Call::Failed},        {Peer::Closed, Call::Disconnected},
        {Peer::Idle, Call::Idle},
    };
    for (const auto& [peerState, callState] : table) {
        peer->setState(peerState);
        EXPECT_EQ(call->state(), callState) << "peer state " << peerState;
    }
    EXPECT_EQ(log.count("We never should receive this state change"), 1);
    EXPECT_EQ(log.count("Adding action"), 0);
}

// Call messages for another call are dropped; the ones for this call act.
TEST_F(CallTest, MessagesForAnotherCallAreDropped)
{
    LogCapture log;
    QSignalSpy changed(call.get(), &Call::stateChanged);
    deliver({{"subject", "hang-up"}, {"callId", idText(QUuid::createUuid())}}, log,
            "The message is not for me. Discarding it");
    deliver({{"subject", "accept-call"}, {"callId", idText(QUuid::createUuid())}}, log,
            "The message is not for me. Discarding it");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(call->state(), Call::Idle);

    // A hang-up of the remote party for this call closes at once.
    deliver({{"subject", "hang-up"}, {"callId", idText(callId)}}, log, "No close peer because");
    EXPECT_EQ(call->state(), Call::Disconnected);
    EXPECT_EQ(changed.count(), 1);
}

// The file handshake through the signalling: offers, the remote party's
// answers to them, and cancelling.
TEST_F(CallTest, FileOffersFollowTheHandshake)
{
    LogCapture log;
    // Without signalling nothing is offered or recorded.
    Call lonely(QUuid::createUuid(), IceServers());
    EXPECT_TRUE(lonely.sendFile(QUrl::fromLocalFile("/nonexistent"), QUuid::createUuid()).isNull());
    lonely.cancelSendFile(QUuid());

    const QUuid files[] = {QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    for (const QUuid& id : files)
        EXPECT_EQ(call->sendFile(QUrl::fromLocalFile("/nonexistent/" + idText(id)), id), id);
    ASSERT_TRUE(waitFor([&] { return session->sent("send-file").size() == 3; }));
    EXPECT_EQ(session->sent("send-file").at(1).value("fileId").toString(), idText(files[1]));

    // An answer for a file never offered changes nothing.
    deliver(fileMessage("accept-file", QUuid::createUuid()), log,
            "Receive an accept message from a file that we didn't send. Discarding it");
    deliver(fileMessage("reject-file", QUuid::createUuid()), log,
            "Receive a reject message from a file that we didn't send. Discarding it");

    // A rejected offer is forgotten.
    QSignalSpy rejected(call.get(), &Call::sendFileRejected);
    deliver(fileMessage("reject-file", files[0]), log, "Files sent of the call: 3 -> 2");
    ASSERT_EQ(rejected.count(), 1);
    EXPECT_EQ(rejected.first().at(0).toUuid(), files[0]);

    // Cancelling everything: one message per file still offered, then none is known.
    call->cancelSendFile(QUuid());
    ASSERT_TRUE(waitFor([&] { return session->sent("cancel-send-file").size() == 2; }));
    QStringList cancelled;
    for (const QJsonObject& message : session->sent("cancel-send-file"))
        cancelled << message.value("fileId").toString();
    cancelled.sort();
    QStringList expected {idText(files[1]), idText(files[2])};
    expected.sort();
    EXPECT_EQ(cancelled, expected);
    call->cancelSendFile(files[1]);
    EXPECT_TRUE(log.contains("Trying to cancel the sending for a file that we are not sending"));
    deliver(fileMessage("accept-file", files[2]), log,
            "Receive an accept message from a file that we didn't send. Discarding it");
    // An accepted offer without a data channel fails to the owner.
    QSignalSpy errors(call.get(), &Call::dataChannelError);
    const QUuid unsendable = QUuid::createUuid();
    call->sendFile(QUrl::fromLocalFile("/nonexistent/file"), unsendable);
    deliver(fileMessage("accept-file", unsendable), log, "Data channel error:");
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().at(0).value<Call::DataChannelError>(), Call::SendDataError);
    EXPECT_EQ(session->sent("cancel-send-file").size(), 2);
}

namespace {

// The page's client on one side, the Call on the other; the test routes the
// messages as the WebRTC session would.
class CallWithChromium : public ChromiumInterop
{
protected:
    void TearDown() override
    {
        if (call)
            call->removeRemoteVideoSink(screen, &source);
        call.reset();
        session.reset();
        ChromiumInterop::TearDown();
    }

    void start(QUrlQuery query, bool offerFromPage)
    {
        const QString uid = pageUid();
        session = std::make_unique<SessionStandIn>(uid);
        ASSERT_TRUE(session->ready);
        call = std::make_unique<Call>(QUuid(kCallId), IceServers());
        InteropAnswerer::addLoopbackAddress(call->peerForTesting()->pipeline()->webrtcbin());
        call->setSignalingInterface(session->signaling->qvrtcSignaling());
        // As the session: files offered by the client are accepted at once.
        QObject::connect(session->signaling->qvrtcSignaling(), &qvrtc::SignalingInterface::sendFileReceived,
                         call.get(), [this](const QUuid& id, const QUuid& fileId) { call->acceptFile(id, fileId); });

        // Messages to the client leave through the real local messenger.
        QObject::connect(&forward, &QTimer::timeout, messenger.get(), [this, uid] {
            const QList<QJsonObject> all = session->sent();
            for (int i = forwarded; i < all.size(); ++i) {
                QJsonObject message = all.at(i);
                message.insert("to", uid);
                message.insert("from", "admin-receiver");
                messenger->send(message);
            }
            forwarded = all.size();
        });
        forward.start(10);
        QObject::connect(messenger.get(), &MessengerInterface::received, messenger.get(),
                         [this, uid](const QJsonValue& value) {
                             QJsonObject message = value.toObject();
                             if (message.value("from") != uid || message.value("subject") == "local-subscription")
                                 return;
                             if (message.value("type") == "offer") {
                                 // The client announces its track before offering it.
                                 const QString sdp = message.value("sdp").toString();
                                 const QRegularExpressionMatch msid
                                     = QRegularExpression("a=msid:(\\S+) (\\S+)").match(sdp);
                                 screen = TrackConfig(TrackType::Screen, "screen");
                                 screen.setMediaStreamId(msid.captured(1));
                                 call->addRemoteVideoSink(screen, &source);
                                 session->fromClient({{"subject", "track-uuid"}, {"callId", kCallId},
                                                      {"trackId", "screen"}, {"uuid", msid.captured(2)},
                                                      {"mediaStreamId", msid.captured(1)}});
                             }
                             message.remove("from");
                             message.remove("to");
                             session->fromClient(message);
                         });
        if (offerFromPage)
            call->acceptCall();
        else
            query.addQueryItem("answer", "1");
        openPage(query, uid);
    }

    // The page logs a raw frame from the call's channel with its payload in hex.
    bool pageGetsRaw(const QByteArray& payload)
    {
        return waitFor(
            [&] {
                for (const QJsonObject& event : peer->events("raw"))
                    if (event.value("hex").toString() == payload.toHex())
                        return true;
                return false;
            },
            kCallDeadlineMs);
    }

    std::string pageReportFor(const LogCapture& log)
    {
        return ("page:\n" + peer->output() + "\nreceiver:\n" + log.lines().join('\n')).toStdString();
    }

    QList<Call::State> states;
    VideoSource source;
    TrackConfig screen;
    QTimer forward;
    int forwarded = 0;
    std::unique_ptr<SessionStandIn> session;
    std::unique_ptr<Call> call;
};

} // namespace

// The client's call accepted: its offer is answered, the call connects, its
// video arrives with a statistics report every second, an upload through the
// data channel arrives byte-identical, and a local hang-up ends the call in
// the order of its states.
TEST_F(CallWithChromium, AcceptedCallConnectsCarriesAnUploadAndHangsUp)
{
    LogCapture log;
    QTemporaryDir downloads;
    ASSERT_TRUE(downloads.isValid());
    nuvel::SettingsManager::instance()->setFileSharing(true);
    start(QUrlQuery(), true);
    call->setDownloadPath(downloads.path());
    // The call changes state while it is being destroyed too.
    Call* observed = call.get();
    QObject::connect(observed, &Call::stateChanged, observed, [this, observed] { states << observed->state(); });
    QSignalSpy added(call.get(), &Call::remoteTrackAdded);
    QSignalSpy reports(call.get(), &Call::remoteReportCompleted);
    QSignalSpy received(call.get(), &Call::fileReceived);
    QSignalSpy completed(call.get(), &Call::receiveFileCompleted);

    ASSERT_TRUE(waitFor([&] { return call->state() == Call::Connected; }, kCallDeadlineMs))
        << pageReportFor(log);
    EXPECT_EQ(session->sent("accept-call").size(), 1);
    ASSERT_TRUE(waitFor([&] { return added.count() == 1; }, kCallDeadlineMs)) << pageReportFor(log);
    EXPECT_EQ(added.first().at(0).toString(), "screen");
    EXPECT_TRUE(call->hasRemoteTrack(screen));
    // One report at the track's arrival, then one a second.
    ASSERT_TRUE(waitFor([&] { return reports.count() >= 3; }, kCallDeadlineMs)) << pageReportFor(log);
    EXPECT_FALSE(call->remoteReport().isEmpty());

    // An upload of two chunks and a bit: offered, accepted, streamed.
    ASSERT_TRUE(waitFor([&] { return !peer->events("channel-open").isEmpty(); }, kCallDeadlineMs));
    const auto pageGot = [&](const char* subject, const QUuid& id) {
        return waitFor(
            [&] {
                for (const QJsonObject& event : peer->events("message"))
                    if (event.value("subject") == subject && event.value("fileId") == idText(id))
                        return true;
                return false;
            },
            kCallDeadlineMs);
    };
    const QUuid fileId = QUuid::createUuid();
    const int size = 2 * 16300 + 17;
    peer->command("offer-file " + idText(fileId));
    ASSERT_TRUE(pageGot("accept-file", fileId)) << pageReportFor(log);
    peer->command(QString("upload %1 report.bin %2").arg(idText(fileId)).arg(size));
    ASSERT_TRUE(waitFor([&] { return completed.count() == 1; }, kCallDeadlineMs)) << pageReportFor(log);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.first().at(0).toUuid(), fileId);
    QFile file(received.first().at(1).toUrl().toString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(downloads.path()).canonicalPath());
    QByteArray expected(size, 0);
    for (int i = 0; i < size; ++i)
        expected[i] = char(i % 251);
    EXPECT_TRUE(file.readAll() == expected);
    // A received file is never sent back on an accept for its id.
    const int before = log.count("Receive an accept message from a file that we didn't send. Discarding it");
    session->fromClient({{"subject", "accept-file"}, {"callId", kCallId}, {"fileId", idText(fileId)}});
    EXPECT_TRUE(waitFor([&] {
        return log.count("Receive an accept message from a file that we didn't send. Discarding it") > before;
    }));

    // An upload that can no longer be stored (sharing turned off after its
    // accept) ends here, and the page is told.
    const QUuid unstored = QUuid::createUuid();
    peer->command("offer-file " + idText(unstored));
    ASSERT_TRUE(pageGot("accept-file", unstored)) << pageReportFor(log);
    nuvel::SettingsManager::instance()->setFileSharing(false);
    peer->command(QString("upload %1 report.bin %2").arg(idText(unstored)).arg(size));
    EXPECT_TRUE(pageGot("cancel-receive-file", unstored)) << pageReportFor(log);
    nuvel::SettingsManager::instance()->setFileSharing(true);

    // A file of ours that cannot be read, once the client accepts it, is a read error.
    QSignalSpy errors(call.get(), &Call::dataChannelError);
    const QUuid unreadable = QUuid::createUuid();
    call->sendFile(QUrl::fromLocalFile(downloads.filePath("missing")), unreadable);
    session->fromClient({{"subject", "accept-file"}, {"callId", kCallId}, {"fileId", idText(unreadable)}});
    ASSERT_TRUE(waitFor([&] { return errors.count() > 0; }, kCallDeadlineMs)) << pageReportFor(log);
    EXPECT_EQ(errors.first().at(0).value<Call::DataChannelError>(), Call::ReadFileError);

    // Hang-up: the message first, Disconnecting at once, the close through
    // the worker a moment later, then Disconnected.
    states.clear();
    call->hangUp();
    EXPECT_EQ(call->state(), Call::Disconnecting);
    EXPECT_EQ(log.count("Adding action"), 1);
    ASSERT_TRUE(waitFor([&] { return call->state() == Call::Disconnected; }, kCallDeadlineMs)) << pageReportFor(log);
    EXPECT_EQ(states, (QList<Call::State> {Call::Disconnecting, Call::Disconnected}));
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QJsonObject& event : peer->events("message"))
                if (event.value("subject") == "hang-up")
                    return true;
            return false;
        },
        kCallDeadlineMs))
        << pageReportFor(log);
}

// After the receiver's call-up the page answered and is the DTLS client; its
// own re-offer (actpass, as browsers always offer) is answered keeping those
// roles, which the page requires of an established transport.
TEST_F(CallWithChromium, ThePagesReofferAfterCallUpKeepsTheDtlsRoles)
{
    LogCapture log;
    start(QUrlQuery(), false);
    ASSERT_TRUE(waitFor([&] { return !peer->events("registered").isEmpty(); }, kCallDeadlineMs)) << pageReportFor(log);
    call->callUp();
    ASSERT_TRUE(waitFor([&] { return call->state() == Call::Connected; }, kCallDeadlineMs)) << pageReportFor(log);
    ASSERT_TRUE(waitFor([&] { return !peer->events("channel-open").isEmpty(); }, kCallDeadlineMs))
        << pageReportFor(log);
    EXPECT_EQ(pageStats().value("dtlsRole").toString(), "client") << pageReportFor(log);

    peer->command("add-track");
    const auto settled = [&] {
        return !peer->events("answer-applied").isEmpty() || !peer->events("negotiation-error").isEmpty();
    };
    ASSERT_TRUE(waitFor(settled, kCallDeadlineMs)) << pageReportFor(log);
    EXPECT_TRUE(peer->events("negotiation-error").isEmpty()) << pageReportFor(log);
    for (const QJsonObject& event : peer->events("answer-applied")) {
        for (const QJsonValue& setup : event.value("setup").toArray())
            EXPECT_EQ(setup.toString(), "a=setup:passive") << pageReportFor(log);
    }
    EXPECT_EQ(pageStats().value("dtlsRole").toString(), "client") << pageReportFor(log);
    call->sendRawData("after the re-offer");
    EXPECT_TRUE(pageGetsRaw("after the re-offer")) << pageReportFor(log);
    EXPECT_EQ(call->state(), Call::Connected);
}

// The receiver calls: call-up, the client's accept, the receiver's offer on
// its data channel, the client's answer, connected.
TEST_F(CallWithChromium, CallUpIsAcceptedAndConnects)
{
    LogCapture log;
    start(QUrlQuery(), false);
    QSignalSpy changed(call.get(), &Call::stateChanged);
    ASSERT_TRUE(waitFor([&] { return !peer->events("registered").isEmpty(); }, kCallDeadlineMs)) << pageReportFor(log);
    call->callUp();
    ASSERT_TRUE(waitFor([&] { return call->state() == Call::Connected; }, kCallDeadlineMs)) << pageReportFor(log);
    EXPECT_EQ(session->sent("call-up").size(), 1);
    EXPECT_EQ(session->sent("negotiating", "offer").size(), 1);
    EXPECT_FALSE(peer->events("answer-sent").isEmpty());
    ASSERT_TRUE(waitFor([&] { return !peer->events("channel-open").isEmpty(); }, kCallDeadlineMs)) << pageReportFor(log);
    // Raw input events go out on the call's channel, framed.
    call->sendRawData("raw from the receiver");
    EXPECT_TRUE(pageGetsRaw("raw from the receiver")) << pageReportFor(log);
}
