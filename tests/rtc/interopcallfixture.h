/*
 * Carries a browser page's offers and candidates to an answerer on an engine pipeline, and its
 * answers and candidates back, then checks that media and data-channel text get through. A test
 * sets any pad handler first and then calls startCall, which builds the pipeline, wires the
 * signals and opens the page last. The check helpers poll counters and recorded events until a
 * deadline, so they need a started call. Pipeline, answerer and page depend on each other in that
 * order and are released in reverse.
 */
#pragma once

// A call from the headless Chromium page to the engine's pipeline, answered
// with plain webrtcbin calls, signalled through the real local messenger.
#include "chromiumpeer.h"
#include "interopanswerer.h"
#include "localport.h"
#include "localserverfixture.h"
#include "logcapture.h"
#include "rtc/proxy.h"
#include "rtc/webrtccore.h"

#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

// Call set-up under the sanitizers on two busy cores takes a few seconds.
inline constexpr int kCallDeadlineMs = 60000;
// Goes both into the page's query and into each message pageSender builds, so the two sides name
// the same call.
inline const QString kCallId = QStringLiteral("6a4b2f3e-1d2c-4b5a-9e8f-7a6b5c4d3e2f");

inline QString env(const char* name)
{
    // An unset variable and an empty one both come back as an empty string.
    return QString::fromLocal8Bit(qgetenv(name));
}

class ChromiumInterop : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        // The engine is a process-wide singleton that TearDown leaves running, so init is called
        // only when the status is Stopped; a later test normally finds it already Initialized.
        LocalServerFixture::SetUp();
        if (qvrtc::WebRTCCore::instance()->status() == qvrtc::WebRTCCore::Stopped)
            qvrtc::WebRTCCore::instance()->init();
        ASSERT_EQ(qvrtc::WebRTCCore::instance()->status(), qvrtc::WebRTCCore::Initialized);
    }

    void TearDown() override
    {
        // The answerer does not own its GStreamer elements, so it has to go before the pipeline.
        // Resetting an empty pointer does nothing, so a test that never started a call passes
        // through here too.
        peer.reset();
        answerer.reset();
        pipeline.reset();
        // The proxy settings are shared by the whole process; putting the defaults back keeps one
        // test's proxy out of the next.
        qvrtc::Proxy::instance()->setConfig(qvrtc::ProxyConfig());
        LocalServerFixture::TearDown();
    }

    // Makes the engine's pipeline, answers the page's offers on it and routes
    // candidates both ways through the real local messenger.
    void startCall(QUrlQuery query, const qvrtc::RtcConfiguration& configuration = {},
                   InteropAnswerer::Munger munger = {}, const QString& preferredVideo = {})
    {
        pipeline = qvrtc::WebRTCCore::instance()->createPeerConnection(configuration);
        ASSERT_NE(pipeline, nullptr);
        answerer = std::make_unique<InteropAnswerer>(pipeline->pipeline(), pipeline->webrtcbin(), std::move(munger));
        answerer->preferVideoEncoding(preferredVideo);
        answerer->setVideoPadHandler(videoPadHandler);
        answerer->setAudioPadHandler(audioPadHandler);
        // Taken once and reused: pageUid reads the clock, so a second call could give a name that
        // the sender filter below would not match.
        const QString uid = pageUid();
        auto toPage = pageSender(uid);
        QObject::connect(answerer.get(), &InteropAnswerer::answerReady, answerer.get(),
                         [toPage](const QString& sdp) { toPage({{"type", "answer"}, {"sdp", sdp}}); });
        QObject::connect(answerer.get(), &InteropAnswerer::candidateReady, answerer.get(),
                         [toPage](int mline, const QString& mid, const QString& candidate) {
                             toPage({{"type", "candidate"}, {"label", mline}, {"id", mid}, {"candidate", candidate}});
                         });
        // With the answerer as context object, the connection ends when it is destroyed, so the
        // lambda cannot run on a reset pointer.
        QObject::connect(messenger.get(), &MessengerInterface::received, answerer.get(),
                         [this, uid](const QJsonValue& value) {
                             const QJsonObject message = value.toObject();
                             if (message.value("subject") != "negotiating" || message.value("from") != uid)
                                 return;
                             if (message.value("type") == "offer")
                                 answerer->setRemoteOffer(message.value("sdp").toString());
                             else if (message.value("type") == "candidate")
                                 answerer->addRemoteCandidate(message.value("label").toInt(),
                                                              message.value("candidate").toString());
                         });
        // Last, because the page calls as soon as it is up and its first offer must find the
        // handlers connected.
        openPage(query, uid);
    }

    static QString pageUid() { return "chromium-" + QString::number(QDateTime::currentMSecsSinceEpoch()); }

    // Negotiation messages to the page through the real local messenger.
    std::function<void(QJsonObject)> pageSender(const QString& uid)
    {
        // The message is taken by value, so the routing fields go into a copy and replace any of
        // the same name.
        return [this, uid](QJsonObject message) {
            message.insert("subject", "negotiating");
            message.insert("callId", kCallId);
            message.insert("to", uid);
            message.insert("from", "admin-receiver");
            messenger->send(message);
        };
    }

    // Starts the page, which registers as uid and calls.
    void openPage(QUrlQuery query, const QString& uid)
    {
        query.addQueryItem("url", "wss://127.0.0.1:8443");
        query.addQueryItem("uid", uid);
        query.addQueryItem("pin", RegistrationResponder::kPin);
        query.addQueryItem("channel", RegistrationResponder::kMeetingId);
        query.addQueryItem("flavour", RegistrationResponder::kFlavour);
        query.addQueryItem("callId", kCallId);
        peer = std::make_unique<ChromiumPeer>(query);
    }

    std::string report()
    {
        // Dereferences both peer and answerer, so it is usable only after startCall; in the
        // assertions it is evaluated only on failure.
        return ("page:\n" + peer->output() + "\nreceiver states: " + answerer->states().join(", ")
                + "\nreceiver errors: " + answerer->errors().join(", "))
            .toStdString();
    }

    // Frames of encoding reach the appsink and a data-channel message crosses each way.
    void expectMediaAndChannel(const QString& encoding)
    {
        ASSERT_TRUE(waitFor([&] { return answerer->frames(encoding) >= 10; }, kCallDeadlineMs)) << report();
        ASSERT_TRUE(waitFor([&] { return !peer->events("channel-open").isEmpty(); }, kCallDeadlineMs)) << report();
        peer->command("send hello from the page");
        EXPECT_TRUE(waitFor([&] { return answerer->messages().contains("hello from the page"); }, kCallDeadlineMs))
            << report();
        // The page's channel-open event tells only about its own end; sending back needs the
        // channel recorded on the receiver's side as well.
        ASSERT_TRUE(waitFor([&] { return answerer->hasChannel(); }, kCallDeadlineMs)) << report();
        EXPECT_TRUE(answerer->sendString("hello from the receiver")) << report();
        EXPECT_TRUE(waitFor(
            [&] {
                for (const QJsonObject& event : peer->events("channel-message")) {
                    if (event.value("data") == "hello from the receiver")
                        return true;
                }
                return false;
            },
            kCallDeadlineMs))
            << report();
    }

    // A call whose receiver side takes only relayed candidates of servers.
    void relayCall(const qvrtc::IceServers& servers, const QString& codec)
    {
        qvrtc::RtcConfiguration configuration;
        configuration.iceServers = servers.servers;
        configuration.relayOnly = true;
        QUrlQuery query;
        // The same string selects the page's codec and is the key for the frame count, so it must
        // be spelled like the RTP encoding name, such as "H264".
        query.addQueryItem("codec", codec);
        startCall(query, configuration);
        expectMediaAndChannel(codec);
    }

    QJsonObject pageStats()
    {
        // Events accumulate, so a fresh reply is recognised by the count: with 2 present, the wait
        // ends at 3 and the last is returned. On a timeout the result is the previous snapshot, or
        // an empty object if there is none.
        const int before = peer->events("stats").size();
        peer->command("stats");
        waitFor([&] { return peer->events("stats").size() > before; }, kCallDeadlineMs);
        const QList<QJsonObject> stats = peer->events("stats");
        return stats.isEmpty() ? QJsonObject() : stats.last();
    }

    // Declared before the answerer so that, members being destroyed in reverse, it also outlives
    // it without TearDown.
    std::shared_ptr<qvrtc::RtcPipeline> pipeline;
    // Set before startCall to take the video pads.
    InteropAnswerer::VideoPadHandler videoPadHandler;
    // Set before startCall to take the audio pads.
    std::function<bool(GstPad* pad)> audioPadHandler;
    std::unique_ptr<InteropAnswerer> answerer;
    std::unique_ptr<ChromiumPeer> peer;
};
