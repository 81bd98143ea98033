/*
 * Carries signalling both ways between browser pages and the receiver's calls. What the receiver
 * sends piles up in the recording messenger, and a 10 ms timer passes the new part on to the
 * pages. What a page sends arrives through the local messenger, is matched to its client by uid,
 * and is either held or injected into the recording messenger as if it came from the network. The
 * clients map ties each page to its call and signalling. A test opens clients, may hold one's
 * negotiation and release it later, and leaves the orderly end to the destructor.
 */
#pragma once

// Headless Chromium clients calling the receiver through the facade: each
// page has its call (made by qvrtc::QVRtc) and its nuvel::WebRTCSignaling on a
// recording messenger; the messages cross to the pages through the real local
// messenger. The receiver calls each page up, as the meeting does.
#include "chromiumpeer.h"
#include "interopanswerer.h"
#include "registrationresponder.h"
#include "rtc/call.h"
#include "rtc/peer.h"
#include "rtc/qvrtc.h"
#include "rtc/qvrtcsignalingimpl.h"
#include "signaling/localservermessenger.h"
#include "signaling/signalinginterfaceprivate.h"
#include "signaling/webrtcsignaling.h"
#include "testmessenger.h"
#include "testsupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <cstdlib>
#include <map>
#include <memory>

// A colour a page shows, 0 to 255 a channel.
struct Colour
{
    int r, g, b;
};

// Whether the viewer's received video shows colour (within the losses of two
// encodings), asking the page for the centre of each of its videos.
inline bool viewerShows(ChromiumPeer& viewer, Colour colour)
{
    // The count is taken before asking, so an answer to an earlier request, with an older colour,
    // cannot satisfy the wait.
    const int before = viewer.events("pixels").size();
    viewer.command("pixels");
    if (!waitFor([&] { return viewer.events("pixels").size() > before; }, 5000))
        return false;
    for (const QJsonValue& value : viewer.events("pixels").last().value("videos").toArray()) {
        const QJsonObject video = value.toObject();
        // Each channel may be off by 40: for a red of 200, 160 to 240 passes. The tests' two
        // colours differ by 160 in red and blue, so one is never taken for the other.
        if (std::abs(video.value("r").toInt() - colour.r) <= 40 && std::abs(video.value("g").toInt() - colour.g) <= 40
            && std::abs(video.value("b").toInt() - colour.b) <= 40)
            return true;
    }
    return false;
}

class ActiveDisplayCalls
{
public:
    struct Client
    {
        QString uid;
        QUuid callId;
        std::unique_ptr<nuvel::WebRTCSignaling> signaling;
        QSharedPointer<qvrtc::Call> call;
        std::unique_ptr<ChromiumPeer> page;
        // While set, messages with the subject "negotiating" collect in held, in order of arrival.
        // Other subjects, such as registration, still go through.
        bool holdNegotiation = false;
        QList<QJsonObject> held;
    };

    explicit ActiveDisplayCalls(nuvel::LocalServerMessenger* server)
        : messenger(server)
    {
        nuvel::SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<TestMessenger>(); });
        QObject::connect(&forward, &QTimer::timeout, [this] { forwardToPages(); });
        forward.start(10);
        // The timer is the context object of this connection, so the connection ends with this
        // object although the messenger lives on. The messenger is not owned and must outlive the
        // destructor, which still sends through it.
        QObject::connect(messenger, &MessengerInterface::received, &forward,
                         [this](const QJsonValue& value) { fromPage(value.toObject()); });
    }

    ~ActiveDisplayCalls()
    {
        // Calls end before the signalling they talk through goes.
        for (auto& entry : clients) {
            if (entry.second.call)
                entry.second.call->hangUp();
        }
        // The timer keeps running during this wait, so the hang-up messages still reach the pages.
        // The result is ignored: after 30 seconds the teardown goes on even if a call has not
        // ended.
        waitFor([this] {
            for (auto& entry : clients) {
                if (entry.second.call && entry.second.call->state() != qvrtc::Call::Disconnected)
                    return false;
            }
            return true;
        }, 30000);
        forward.stop();
        for (auto& entry : clients) {
            entry.second.page.reset();
            entry.second.call.reset();
            entry.second.signaling.reset();
        }
        nuvel::SignalingInterfacePrivate::shutdown();
        nuvel::SignalingInterfacePrivate::setMessengerFactory({});
    }

    // A page with its call; query adds page options. An answering page waits
    // for the receiver's call-up; otherwise it calls with its canvas at once.
    Client& open(const QString& name, QUrlQuery query = {}, bool answering = true, const QUuid& callId = {})
    {
        // References into a std::map stay valid when entries are added, so a test can keep one
        // client while opening the next. Reusing a name would overwrite the earlier client's
        // fields.
        Client& client = clients[name];
        client.uid = QStringLiteral("chromium-%1-%2").arg(name).arg(QDateTime::currentMSecsSinceEpoch());
        client.callId = callId.isNull() ? QUuid::createUuid() : callId;
        client.signaling = std::make_unique<nuvel::WebRTCSignaling>(client.uid);
        waitFor([] { return TestMessenger::current() != nullptr; });
        client.call = qvrtc::QVRtc::instance()->createCall(client.callId);
        InteropAnswerer::addLoopbackAddress(client.call->peerForTesting()->pipeline()->webrtcbin());
        client.call->setSignalingInterface(client.signaling->qvrtcSignaling());
        query.addQueryItem("url", "wss://127.0.0.1:8443");
        query.addQueryItem("uid", client.uid);
        query.addQueryItem("pin", RegistrationResponder::kPin);
        query.addQueryItem("channel", RegistrationResponder::kMeetingId);
        query.addQueryItem("flavour", RegistrationResponder::kFlavour);
        query.addQueryItem("callId", client.callId.toString(QUuid::WithoutBraces));
        if (answering)
            query.addQueryItem("answer", "1");
        // The page starts last because its messages need everything above: fromPage finds the
        // client by uid, and toReceiver asks its signalling for the address.
        client.page = std::make_unique<ChromiumPeer>(query);
        return client;
    }

    // The held negotiation messages of a client go to its call now.
    void release(Client& client)
    {
        client.holdNegotiation = false;
        // The list is copied and emptied before the first message goes out, so the loop does not
        // depend on client.held staying unchanged. With the flag already cleared, later messages
        // go straight through.
        const QList<QJsonObject> held = client.held;
        client.held.clear();
        for (const QJsonObject& message : held)
            inject(client, message);
    }

    static bool hasEvent(ChromiumPeer& page, const QString& name)
    {
        // This tells that the event has occurred at all, not that a new one came. To wait for a
        // repeated event, compare counts as viewerShows does.
        return !page.events(name).isEmpty();
    }

    std::string report()
    {
        QString text;
        for (auto& entry : clients)
            text += entry.first + " page:\n" + (entry.second.page ? entry.second.page->output() : QString()) + "\n";
        return text.toStdString();
    }

private:
    void forwardToPages()
    {
        TestMessenger* recorder = TestMessenger::current();
        if (!recorder)
            return;
        const QList<QJsonValue> all = recorder->sentMessages();
        // forwarded is the index of the first message not yet passed on: with 3 forwarded and 5
        // recorded, entries 3 and 4 go out and it becomes 5. Messages recorded after the snapshot
        // wait for the next tick.
        for (int i = forwarded; i < all.size(); ++i) {
            QJsonObject message = all.at(i).toObject();
            message.insert("to", message.value("dest"));
            message.insert("from", "admin-receiver");
            messenger->send(message);
        }
        forwarded = all.size();
    }

    void fromPage(const QJsonObject& message)
    {
        if (message.value("subject") == "local-subscription")
            return;
        // A message whose sender matches no client is dropped silently.
        for (auto& entry : clients) {
            Client& client = entry.second;
            if (message.value("from") != client.uid)
                continue;
            if (client.holdNegotiation && message.value("subject") == "negotiating") {
                client.held << message;
                return;
            }
            inject(client, message);
            return;
        }
    }

    void inject(Client& client, QJsonObject message)
    {
        if (message.value("type") == "offer") {
            // The client names its outgoing video "screen" before offering it.
            const QRegularExpressionMatch msid
                = QRegularExpression("a=msid:(\\S+) (\\S+)").match(message.value("sdp").toString());
            // The announcement must precede the offer. From "a=msid:s1 t1" it takes s1 as the
            // stream and t1 as the track; only the first such line counts. An offer without one is
            // passed on unannounced.
            if (msid.hasMatch())
                toReceiver(client, {{"subject", "track-uuid"},
                                    {"callId", client.callId.toString(QUuid::WithoutBraces)},
                                    {"trackId", "screen"},
                                    {"uuid", msid.captured(2)},
                                    {"mediaStreamId", msid.captured(1)}});
        }
        message.remove("from");
        message.remove("to");
        toReceiver(client, message);
    }

    void toReceiver(Client& client, QJsonObject message)
    {
        message.insert("source", client.uid);
        message.insert("dest", client.signaling->receiverAddress());
        TestMessenger::current()->inject(message);
    }

    nuvel::LocalServerMessenger* messenger;
    QTimer forward;
    int forwarded = 0;

public:
    std::map<QString, Client> clients;
};
