// The WebRTC signalling bridge on the real signalling thread with a test
// messenger: every call message built by the call interface leaves addressed
// to its client, and every received call message becomes the right signal of
// the right client's call interface, checked against golden tables.
#include "signaling/signalinginterfaceprivate.h"
#include "signaling/webrtcsignaling.h"

#include "rtc/qvrtcsignalingimpl.h"

#include "logcapture.h"
#include "testmessenger.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <memory>

using nuvel::QvrtcSignalingImpl;
using nuvel::SignalingInterfacePrivate;
using nuvel::WebRTCSignaling;
using qvrtc::SignalingInterface;

namespace {

// A file that cannot be opened or parsed gives an empty array, so the tests assert the table's
// size before looping; otherwise a lost table would pass without checking a single row.
QJsonArray golden(const char* name)
{
    QFile file(QStringLiteral(LUMARO_SOURCE_DIR "/tests/fixtures/signaling/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// A JSON document holds an array or an object at its top, so the value is wrapped in an array of
// one. The text therefore has brackets around it, and whoever parses it back takes the first
// element.
QString compact(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

QJsonValue uuidArg(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Every received-signal of one call interface, in the order raised.
class SignalRecorder
{
public:
    // The lambdas are connected without a context object, so they run directly in the thread that
    // raises the signal. They capture add by copy, because this local is gone by the time a signal
    // arrives. The call id comes first in each argument list, which deliver() relies on to find
    // its marker.
    explicit SignalRecorder(SignalingInterface* s)
    {
        auto add = [this](const char* name, QJsonArray args) {
            raised.append(QJsonObject{{"signal", QLatin1String(name)}, {"args", args}});
        };
        QObject::connect(s, &SignalingInterface::iceReceived, [=](QUuid c, int l, QString mid, QString ice) {
            add("iceReceived", {uuidArg(c), l, mid, ice});
        });
        QObject::connect(s, &SignalingInterface::sdpReceived, [=](QUuid c, QString type, QString sdp) {
            add("sdpReceived", {uuidArg(c), type, sdp});
        });
        QObject::connect(s, &SignalingInterface::callUpReceived, [=](QUuid c) { add("callUpReceived", {uuidArg(c)}); });
        QObject::connect(s, &SignalingInterface::hangUpReceived, [=](QUuid c) { add("hangUpReceived", {uuidArg(c)}); });
        QObject::connect(s, &SignalingInterface::acceptCallReceived,
                         [=](QUuid c) { add("acceptCallReceived", {uuidArg(c)}); });
        QObject::connect(s, &SignalingInterface::trackUuidReceived,
                         [=](QUuid c, QString id, QString uuid, QString ms) {
                             add("trackUuidReceived", {uuidArg(c), id, uuid, ms});
                         });
        const std::pair<const char*, void (SignalingInterface::*)(QUuid, QUuid)> fileSignals[] = {
            {"sendFileReceived", &SignalingInterface::sendFileReceived},
            {"acceptFileReceived", &SignalingInterface::acceptFileReceived},
            {"rejectFileReceived", &SignalingInterface::rejectFileReceived},
            {"cancelSendFileReceived", &SignalingInterface::cancelSendFileReceived},
            {"cancelReceiveFileReceived", &SignalingInterface::cancelReceiveFileReceived},
        };
        for (const auto& [name, signal] : fileSignals) {
            // A structured binding cannot be captured by a lambda before C++20, hence the plain
            // copy of the name.
            const char* n = name;
            QObject::connect(s, signal, [=](QUuid c, QUuid f) { add(n, {uuidArg(c), uuidArg(f)}); });
        }
    }

    // Empties the record as it hands it over, so that the next comparison sees just what was
    // raised since this one.
    QJsonArray take()
    {
        QJsonArray out = raised;
        raised = {};
        return out;
    }

    QJsonArray raised;
};

class WebRTCSignalingTest : public ::testing::Test
{
protected:
    // The factory has to be set before the starter exists, because creating the starter is what
    // starts the thread. The wait then lets the tests use messenger() without a null check.
    void SetUp() override
    {
        SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<TestMessenger>(); });
        // The first object starts the thread; the bridges below attach at once.
        starter = std::make_unique<WebRTCSignaling>("starter");
        ASSERT_TRUE(waitFor([] { return messenger() != nullptr; }));
    }
    void TearDown() override
    {
        // Mirrors SetUp in reverse: the starter goes first, then the thread is shut down, and the
        // factory is cleared last so that the next test installs its own.
        starter.reset();
        SignalingInterfacePrivate::shutdown();
        SignalingInterfacePrivate::setMessengerFactory({});
    }

    // Null until the thread exists and reports its messenger ready, and also null if the messenger
    // is of another type. That makes it usable as a polling condition in SetUp.
    static TestMessenger* messenger()
    {
        SignalingInterfacePrivate* thread = SignalingInterfacePrivate::instance();
        return thread && thread->isMessengerReady() ? qobject_cast<TestMessenger*>(thread->messenger()) : nullptr;
    }

    // Injects the message, then a marker that only `marker` acts on, and
    // waits until the marker arrived: everything before it was dispatched.
    static bool deliver(const QJsonObject& message, SignalRecorder& markerRecorder, const QString& markerUid)
    {
        messenger()->inject(message);
        // A fresh id for each delivery, so that a marker still in the record from an earlier call
        // cannot end this wait too soon.
        const QString markerId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        messenger()->inject(QJsonObject{
            {"subject", "hang-up"}, {"source", markerUid}, {"dest", "admin-receiver"}, {"callId", markerId}});
        return waitFor([&] {
            for (const QJsonValue& v : qAsConst(markerRecorder.raised))
                if (v.toObject().value("args").toArray().first() == markerId)
                    return true;
            return false;
        });
    }

    // For a recorder that also served as the marker's: the marker was injected last, so it is the
    // last entry. The array must not be empty, which holds once deliver() has returned true.
    static QJsonArray withoutMarker(QJsonArray raised)
    {
        raised.removeLast();
        return raised;
    }

    std::unique_ptr<WebRTCSignaling> starter;
    LogCapture log;
};

void invoke(QvrtcSignalingImpl* s, const QString& op, const QJsonArray& a)
{
    // Both ids are read before the operation is known. Reading past the end of a QJsonArray gives
    // an undefined value, and its empty string becomes a null QUuid, so a row with one argument
    // such as callUp is fine. Where the second argument is a number or plain text, the file id is
    // simply not used.
    const QUuid call = QUuid::fromString(a.at(0).toString());
    const QUuid file = QUuid::fromString(a.at(1).toString());
    if (op == "sendIce")
        s->sendIce(call, a.at(1).toInt(), a.at(2).toString(), a.at(3).toString());
    else if (op == "sendSdp")
        s->sendSdp(call, a.at(1).toString(), a.at(2).toString());
    else if (op == "callUp")
        s->callUp(call);
    else if (op == "hangUp")
        s->hangUp(call);
    else if (op == "acceptCall")
        s->acceptCall(call);
    else if (op == "trackUuid")
        s->trackUuid(call, a.at(1).toString(), a.at(2).toString(), a.at(3).toString());
    else if (op == "sendFile")
        s->sendFile(call, file);
    else if (op == "acceptFile")
        s->acceptFile(call, file);
    else if (op == "rejectFile")
        s->rejectFile(call, file);
    else if (op == "cancelSendFile")
        s->cancelSendFile(call, file);
    else if (op == "cancelReceiveFile")
        s->cancelReceiveFile(call, file);
    else if (op == "sendMessage")
        s->sendMessage(a.at(0).toObject());
    else
        ADD_FAILURE() << "unknown operation " << op.toStdString();
}

TEST_F(WebRTCSignalingTest, EveryCallOperationLeavesAsItsGoldenMessageAddressedToTheClient)
{
    WebRTCSignaling bridge("client-a");
    const QJsonArray table = golden("call_messages_out.json");
    // 14 rows for the 12 operations that invoke() knows, so some operations have more than one
    // row; the check after the loop counts the distinct ones.
    ASSERT_EQ(table.size(), 14);

    QStringList ops;
    for (const QJsonValue& row : table) {
        const QJsonObject r = row.toObject();
        const int before = messenger()->sentMessages().size();
        int emitted = 0;
        // Connected anew for each row and disconnected right after the call, because the lambda
        // refers to this iteration's counter. The count is checked without waiting, so send has to
        // be raised before the operation returns.
        const auto counter = QObject::connect(bridge.qvrtcSignaling(), &QvrtcSignalingImpl::send, [&] { ++emitted; });
        invoke(bridge.qvrtcSignaling(), r.value("op").toString(), r.value("args").toArray());
        QObject::disconnect(counter);
        EXPECT_EQ(emitted, 1) << r.value("op").toString().toStdString();
        // The messenger keeps its earlier messages, so arrival is recognised by the count growing
        // by one: with 3 sent before, the row's message is there at 4.
        ASSERT_TRUE(waitFor([&] { return messenger()->sentMessages().size() == before + 1; }));
        // Parsed back from its compact form: equal values, no extra or missing keys.
        const QJsonValue sent = messenger()->sentMessages().last();
        const QJsonValue reparsed = QJsonDocument::fromJson(compact(sent).toUtf8()).array().first();
        EXPECT_EQ(reparsed, r.value("sent")) << r.value("op").toString().toStdString() << "\n  sent: "
                                             << compact(sent).toStdString();
        ops << r.value("op").toString();
    }
    ops.removeDuplicates();
    EXPECT_EQ(ops.size(), 12) << "every operation of the call interface has a row";
}

TEST_F(WebRTCSignalingTest, EveryReceivedCallMessageRaisesItsGoldenSignal)
{
    WebRTCSignaling bridge("client-a");
    WebRTCSignaling marker("marker");
    SignalRecorder recorder(bridge.qvrtcSignaling());
    SignalRecorder markerRecorder(marker.qvrtcSignaling());

    const QJsonArray table = golden("call_messages_in.json");
    ASSERT_EQ(table.size(), 20);
    for (const QJsonValue& row : table) {
        const QJsonObject r = row.toObject();
        const QJsonObject message = r.value("message").toObject();
        const QString name = compact(message);
        // The count before this row, since earlier rows may have logged the same text; the check
        // below asks for growth and not for a total.
        const int logged = r.contains("log") ? log.count(r.value("log").toString()) : 0;
        ASSERT_TRUE(deliver(message, markerRecorder, "marker")) << name.toStdString();
        // The marker belongs to a different client and lands in the other recorder, so this one
        // holds the row's signals alone. A row whose message must be ignored expects an empty
        // array.
        EXPECT_EQ(recorder.take(), r.value("signals").toArray()) << name.toStdString();
        if (r.contains("log")) {
            // The line comes from this bridge and from the marker's (and the starter's).
            EXPECT_GE(log.count(r.value("log").toString()), logged + 1) << name.toStdString();
        }
        // Checked against the whole test's log, so the text must not have come from an earlier row
        // either.
        if (r.contains("notLogged"))
            EXPECT_EQ(log.count(r.value("notLogged").toString()), 0) << name.toStdString();
    }
}

TEST_F(WebRTCSignalingTest, CallUpForOneClientReachesOnlyThatClientsCallInterface)
{
    WebRTCSignaling a("client-a");
    WebRTCSignaling b("client-b");
    SignalRecorder recordA(a.qvrtcSignaling());
    SignalRecorder recordB(b.qvrtcSignaling());
    const QString callId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const int notForMe = log.count("The message is not for me");

    const QJsonObject callUp{{"subject", "call-up"}, {"source", "client-a"}, {"dest", "admin-receiver"}, {"callId", callId}};
    // Client A serves as the marker's receiver too, so its record holds the call-up followed by
    // the marker's hang-up, and the latter is cut off before comparing.
    ASSERT_TRUE(deliver(callUp, recordA, "client-a"));
    EXPECT_EQ(withoutMarker(recordA.take()),
              QJsonArray({QJsonObject{{"signal", "callUpReceived"}, {"args", QJsonArray{callId}}}}));
    EXPECT_TRUE(recordB.take().isEmpty());
    // B and the starter each drop the call-up and the marker once.
    const QStringList lines = log.lines();
    int droppedCallUps = 0;
    for (const QString& line : lines)
        droppedCallUps += line.contains("WebRTCSignaling::callUpReceived") && line.contains("The message is not for me");
    // Two objects drop two messages, which makes 4 dropped lines; half of them, 2, name the
    // call-up handler and the rest belong to the marker.
    EXPECT_EQ(droppedCallUps, 2);
    EXPECT_EQ(log.count("The message is not for me") - notForMe, 4);
}

TEST_F(WebRTCSignalingTest, MessageBuiltOnAnotherThreadIsSentFromTheGuiThread)
{
    WebRTCSignaling bridge("client-a");
    const QUuid callId = QUuid::createUuid();
    const int before = messenger()->sentMessages().size();
    std::unique_ptr<QThread> worker(QThread::create([&] { bridge.qvrtcSignaling()->hangUp(callId); }));
    worker->start();
    // The lambda refers to the bridge and the id on this stack, so the worker has to be finished
    // before the test goes on. After that, the message still has to reach the messenger, hence the
    // second wait.
    ASSERT_TRUE(worker->wait(15000));
    ASSERT_TRUE(waitFor([&] { return messenger()->sentMessages().size() == before + 1; }));
    const QJsonObject sent = messenger()->sentMessages().last().toObject();
    EXPECT_EQ(sent.value("subject"), "hang-up");
    EXPECT_EQ(sent.value("callId"), callId.toString(QUuid::WithoutBraces));
    // The worker passed just the call id; the address comes from the bridge, which was created for
    // this client.
    EXPECT_EQ(sent.value("to"), "client-a");
}

} // namespace
