#include "chromiumpeer.h"
#include "interopanswerer.h"
#include "localserverfixture.h"
#include "rtc/proxy.h"
#include "rtc/webrtccore.h"

#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace qvrtc;

namespace {

constexpr int kCallDeadlineMs = 30000;
const QString kCallId = QStringLiteral("6a4b2f3e-1d2c-4b5a-9e8f-7a6b5c4d3e2f");

QString env(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// H.264 first in every m=video line, a bandwidth line after the c= line of
// each audio and video section, and Opus in stereo.
QString mungeAnswer(const QString& sdp)
{
    QString opus;
    const QRegularExpressionMatch match = QRegularExpression("a=rtpmap:(\\d+) (?i:opus)/").match(sdp);
    if (match.hasMatch())
        opus = match.captured(1);
    QStringList out;
    bool media = false;
    for (QString line : InteropAnswerer::putFirst(sdp, "H264").split("\r\n", Qt::SkipEmptyParts)) {
        if (line.startsWith("m=video") || line.startsWith("m=audio"))
            media = true;
        if (!opus.isEmpty() && line.startsWith("a=fmtp:" + opus + ' ') && !line.contains("stereo=1"))
            line += ";stereo=1;sprop-stereo=1";
        out << line;
        if (media && line.startsWith("c=")) {
            out << "b=AS:4044";
            media = false;
        }
    }
    return out.join("\r\n") + "\r\n";
}

class ChromiumInterop : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        LocalServerFixture::SetUp();
        if (WebRTCCore::instance()->status() == WebRTCCore::Stopped)
            WebRTCCore::instance()->init();
        ASSERT_EQ(WebRTCCore::instance()->status(), WebRTCCore::Initialized);
    }

    void TearDown() override
    {
        peer.reset();
        answerer.reset();
        pipeline.reset();
        Proxy::instance()->setConfig(ProxyConfig());
        LocalServerFixture::TearDown();
    }

    // Makes the engine's pipeline, answers the page's offers on it and routes
    // candidates both ways through the real local messenger.
    void startCall(QUrlQuery query, const RtcConfiguration& configuration = {},
                   InteropAnswerer::Munger munger = {}, const QString& preferredVideo = {})
    {
        pipeline = WebRTCCore::instance()->createPeerConnection(configuration);
        ASSERT_NE(pipeline, nullptr);
        answerer = std::make_unique<InteropAnswerer>(pipeline->pipeline(), pipeline->webrtcbin(), std::move(munger));
        answerer->preferVideoEncoding(preferredVideo);
        const QString uid = "chromium-" + QString::number(QDateTime::currentMSecsSinceEpoch());
        auto toPage = [this, uid](QJsonObject message) {
            message.insert("subject", "negotiating");
            message.insert("callId", kCallId);
            message.insert("to", uid);
            message.insert("from", "admin-receiver");
            messenger->send(message);
        };
        QObject::connect(answerer.get(), &InteropAnswerer::answerReady, answerer.get(),
                         [toPage](const QString& sdp) { toPage({{"type", "answer"}, {"sdp", sdp}}); });
        QObject::connect(answerer.get(), &InteropAnswerer::candidateReady, answerer.get(),
                         [toPage](int mline, const QString& mid, const QString& candidate) {
                             toPage({{"type", "candidate"}, {"label", mline}, {"id", mid}, {"candidate", candidate}});
                         });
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

    QJsonObject pageStats()
    {
        const int before = peer->events("stats").size();
        peer->command("stats");
        waitFor([&] { return peer->events("stats").size() > before; }, kCallDeadlineMs);
        const QList<QJsonObject> stats = peer->events("stats");
        return stats.isEmpty() ? QJsonObject() : stats.last();
    }

    std::shared_ptr<RtcPipeline> pipeline;
    std::unique_ptr<InteropAnswerer> answerer;
    std::unique_ptr<ChromiumPeer> peer;
};

class CalleeFlow : public ChromiumInterop, public ::testing::WithParamInterface<const char*>
{
};

} // namespace

TEST_P(CalleeFlow, OfferIsAnsweredFramesArriveAndTheChannelWorksBothWays)
{
    const QString codec = GetParam();
    QUrlQuery query;
    query.addQueryItem("codec", codec);
    startCall(query);
    expectMediaAndChannel(codec);
    EXPECT_EQ(pageStats().value("codec").toString(), "video/" + codec) << report();
}

INSTANTIATE_TEST_SUITE_P(Codecs, CalleeFlow, ::testing::Values("H264", "VP8"),
                         [](const auto& info) { return std::string(info.param); });

// The rewritten answer (H.264 first, a bandwidth line, Opus in stereo) is set
// by webrtcbin and applied by the page.
TEST_F(ChromiumInterop, MungedAnswerIsAcceptedByBothSides)
{
    QUrlQuery query;
    query.addQueryItem("codec", "VP8");
    query.addQueryItem("audio", "1");
    startCall(query, {}, &mungeAnswer, "H264");
    expectMediaAndChannel("H264");
    ASSERT_FALSE(peer->events("answer-applied").isEmpty()) << report();
    const QJsonObject applied = peer->events("answer-applied").first();
    EXPECT_EQ(applied.value("bandwidth").toArray().size(), 2) << report();
    EXPECT_TRUE(QJsonDocument(applied.value("fmtp").toArray()).toJson().contains("stereo=1")) << report();
    EXPECT_EQ(pageStats().value("codec").toString(), "video/H264") << report();
    EXPECT_TRUE(peer->events("negotiation-error").isEmpty()) << report();
    EXPECT_TRUE(answerer->errors().isEmpty()) << report();
}
