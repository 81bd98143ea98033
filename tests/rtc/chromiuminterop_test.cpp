#include "chromiumpeer.h"
#include "interopanswerer.h"
#include "localport.h"
#include "localserverfixture.h"
#include "logcapture.h"
#include "rtc/proxy.h"
#include "rtc/videoreceivebranch.h"
#include "rtc/videosource.h"
#include "rtc/webrtccore.h"

#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <dlfcn.h>

#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

using namespace qvrtc;

namespace {

// Call set-up under the sanitizers on two busy cores takes a few seconds.
constexpr int kCallDeadlineMs = 60000;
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
        answerer->setVideoPadHandler(videoPadHandler);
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

    // A call whose receiver side takes only relayed candidates of servers.
    void relayCall(const IceServers& servers, const QString& codec)
    {
        RtcConfiguration configuration;
        configuration.iceServers = servers.servers;
        configuration.relayOnly = true;
        QUrlQuery query;
        query.addQueryItem("codec", codec);
        startCall(query, configuration);
        expectMediaAndChannel(codec);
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
    InteropAnswerer::VideoPadHandler videoPadHandler;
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

namespace {

// A REST-style TURN user "<expiry>:<name>" whose password, the Base64
// HMAC-SHA1 under the server's secret, holds '=' and also '/' or '+'.
IceServers turnCredentials(const QString& secret)
{
    IceServers list;
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 3600;
    for (int i = 0;; ++i) {
        list.username = QStringLiteral("%1:lumaro-%2").arg(expiry).arg(i);
        list.password = QString::fromLatin1(
            QMessageAuthenticationCode::hash(list.username.toUtf8(), secret.toUtf8(), QCryptographicHash::Sha1)
                .toBase64());
        if (list.password.contains('=') && (list.password.contains('/') || list.password.contains('+')))
            return list;
    }
}

// tinyproxy on a free port of 127.0.0.1 with basic authentication, allowed to
// CONNECT only to port; stopped by its PID.
class TinyProxy
{
public:
    explicit TinyProxy(int connectPort)
    {
        port = freeLocalPort();
        // tinyproxy drops to nobody, which must write its log.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::WriteOther
                                              | QFileDevice::ExeOther);
        QFile config(dir.filePath("tinyproxy.conf"));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("User nobody\nGroup nogroup\nPort %1\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                                    "BasicAuth %2 %3\nConnectPort %4\nLogLevel Info\nLogFile \"%5\"\n")
                         .arg(port)
                         .arg(kUser, kPassword)
                         .arg(connectPort)
                         .arg(dir.filePath("tinyproxy.log"))
                         .toUtf8());
        config.close();
        process.start("tinyproxy", {"-d", "-c", config.fileName()});
        process.waitForStarted();
        waitForLocalPort(quint16(port), 30000);
    }
    ~TinyProxy()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }
    QString log() const
    {
        QFile file(dir.filePath("tinyproxy.log"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    static constexpr const char* kUser = "alice";
    // tinyproxy's parser takes letters and digits only.
    static constexpr const char* kPassword = "Pr0xyPassw0rd";
    int port = 0;

private:
    QTemporaryDir dir;
    QProcess process;
};

} // namespace

// Our side takes only relayed candidates: the call must go through coturn,
// over TLS, with credentials that need escaping inside the TURN URI.
TEST_F(ChromiumInterop, RelayOnlyCallThroughTurnsConnects)
{
    IceServers list = turnCredentials(env("COTURN_SECRET"));
    list.addStunServer({"stun:127.0.0.1:" + env("COTURN_PORT")});
    list.addTurnServer({"turns:127.0.0.1:" + env("COTURN_TLS_PORT")});
    LogCapture log;
    relayCall(list, "VP8");
    const QString lines = log.lines().join('\n');
    EXPECT_FALSE(lines.contains(list.password)) << "TURN password in the log";
    EXPECT_FALSE(lines.contains(QUrl::toPercentEncoding(list.password))) << "TURN password in the log";
}

// An HTTP proxy carries TURN over TCP: the relay is reached only through tinyproxy.
TEST_F(ChromiumInterop, HttpProxyCarriesTurnOverTcp)
{
    TinyProxy tinyproxy(env("COTURN_PORT").toInt());
    ProxyConfig proxy;
    proxy.setType(1);
    proxy.setIp("127.0.0.1");
    proxy.setPort(tinyproxy.port);
    proxy.setUsername(TinyProxy::kUser);
    proxy.setPassword(TinyProxy::kPassword);
    Proxy::instance()->setConfig(proxy);

    IceServers list = turnCredentials(env("COTURN_SECRET"));
    list.addTurnServer({"turn:127.0.0.1:" + env("COTURN_PORT") + "?transport=tcp"});
    LogCapture log;
    relayCall(list, "H264");
    EXPECT_TRUE(tinyproxy.log().contains("CONNECT")) << tinyproxy.log().toStdString();
    EXPECT_FALSE(log.lines().join('\n').contains(TinyProxy::kPassword)) << "proxy password in the log";
}

// Chromium's track changes against webrtcbin: replaceTrack needs no
// negotiation; removeTrack re-offers the section as inactive and a new track
// re-offers with one more video section (the old one is not recycled). Every
// re-offer is answered and applied, the answers keep the DTLS role of the
// first, and media and the channel go on.
TEST_F(ChromiumInterop, TrackChangesAndReoffers)
{
    QUrlQuery query;
    query.addQueryItem("codec", "VP8");
    startCall(query);
    expectMediaAndChannel("VP8");

    peer->command("replace-track");
    ASSERT_TRUE(waitFor([&] { return !peer->events("track-replaced").isEmpty(); }, kCallDeadlineMs)) << report();
    int before = answerer->frames("VP8");
    EXPECT_TRUE(waitFor([&] { return answerer->frames("VP8") > before + 10; }, kCallDeadlineMs)) << report();
    EXPECT_EQ(peer->events("offer-sent").size(), 1) << report();

    peer->command("remove-track");
    ASSERT_TRUE(waitFor([&] { return peer->events("answer-applied").size() >= 2; }, kCallDeadlineMs)) << report();
    EXPECT_TRUE(answerer->answers().last().contains("a=inactive")) << answerer->answers().last().toStdString();

    peer->command("add-track");
    ASSERT_TRUE(waitFor([&] { return peer->events("answer-applied").size() >= 3; }, kCallDeadlineMs)) << report();
    EXPECT_EQ(answerer->answers().last().count("m=video"), 2) << answerer->answers().last().toStdString();
    before = answerer->frames("VP8");
    EXPECT_TRUE(waitFor([&] { return answerer->frames("VP8") > before + 10; }, kCallDeadlineMs)) << report();

    EXPECT_TRUE(answerer->errors().isEmpty()) << report();
    EXPECT_TRUE(peer->events("negotiation-error").isEmpty()) << report();
    for (const QJsonObject& event : peer->events("answer-applied")) {
        for (const QJsonValue& setup : event.value("setup").toArray())
            EXPECT_EQ(setup.toString(), "a=setup:active") << report();
    }
    EXPECT_EQ(pageStats().value("dtlsRole").toString(), "server") << report();
    peer->command("send after the re-offers");
    EXPECT_TRUE(waitFor([&] { return answerer->messages().contains("after the re-offers"); }, kCallDeadlineMs))
        << report();
}

// webrtcbin reports no closed state: neither when the page closes its
// connection nor when the receiver stops the pipeline. Whoever needs one must
// make it.
TEST_F(ChromiumInterop, NoClosedStateArrives)
{
    QUrlQuery query;
    query.addQueryItem("codec", "VP8");
    startCall(query);
    expectMediaAndChannel("VP8");
    const int before = answerer->states().size();
    peer->command("close");
    ASSERT_TRUE(waitFor([&] { return !peer->events("closed").isEmpty(); }, kCallDeadlineMs)) << report();
    // Long enough for a consent or keep-alive failure to show, if there were one.
    waitFor([] { return false; }, 10000);
    EXPECT_TRUE(answerer->states().mid(before).filter("state").isEmpty()) << report();

    gst_element_set_state(pipeline->pipeline(), GST_STATE_NULL);
    waitFor([] { return false; }, 2000);
    int connection = -1;
    g_object_get(pipeline->webrtcbin(), "connection-state", &connection, nullptr);
    EXPECT_EQ(connection, int(GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED));
    EXPECT_TRUE(answerer->states().mid(before).filter("state").isEmpty()) << report();
}

namespace {

class ScreenTrack : public ChromiumInterop, public ::testing::WithParamInterface<const char*>
{
protected:
    void TearDown() override
    {
        {
            QMutexLocker lock(&branchMutex);
            branch.reset(); // stops its streaming thread before the pipeline goes
        }
        ChromiumInterop::TearDown();
    }

    QMutex branchMutex;
    std::unique_ptr<VideoReceiveBranch> branch;
};

bool near(QRgb pixel, QColor expected)
{
    return qAbs(qRed(pixel) - expected.red()) < 40 && qAbs(qGreen(pixel) - expected.green()) < 40
        && qAbs(qBlue(pixel) - expected.blue()) < 40;
}

} // namespace

// The page sends a screen-sized track of one colour; the engine's decoder policy decodes it on the streaming thread and the picture
// travels without a copy to the video source and its surface item.
TEST_P(ScreenTrack, DecodedScreenShowsInTheSurfaceItem)
{
    // Mesa unloads its driver at exit, which hides the driver's own leaks from
    // the suppression list; keep it mapped.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    mediaflux::initialize();
    const QColor colour(32, 128, 224);
    VideoSource source;
    QQuickWindow window;
    window.resize(160, 90);
    mediaflux::QVQTSurfaceItem item(window.contentItem());
    item.setSize(QSizeF(160, 90));
    item.setSource(&source);
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Grabbing a window that the render thread has not drawn yet crashes Qt 5.
    ASSERT_TRUE(swapped.count() > 0 || swapped.wait(10000));
    QSignalSpy stats(&source, &VideoSource::frameStats);

    VideoDecoderFactory* decoders = WebRTCCore::instance()->videoDecoderFactory();
    ASSERT_NE(decoders, nullptr);
    videoPadHandler = [this, decoders, &source](GstPad* pad, const QString&) {
        QMutexLocker lock(&branchMutex);
        branch = VideoReceiveBranch::create(pipeline->pipeline(), pad, *decoders, &source);
        return branch != nullptr;
    };
    const QString codec = GetParam();
    QUrlQuery query;
    query.addQueryItem("codec", codec);
    // Headless Chromium's tab and screen capture delivers no page pixels here,
    // so the screen is a canvas track painted one colour.
    query.addQueryItem("source", "canvas");
    query.addQueryItem("background", colour.name());
    startCall(query);

    QImage last;
    const bool shown = waitFor(
        [&] {
            if (stats.isEmpty())
                return false;
            last = window.grabWindow();
            return !last.isNull() && near(last.pixel(last.width() / 2, last.height() * 3 / 4), colour);
        },
        kCallDeadlineMs);
    const auto frame = source.currentFrame();
    ASSERT_TRUE(shown) << report() << "\nframe stats: " << stats.count() << "\nframe: "
                       << (frame ? QString("%1x%2 y %3 u %4 v %5").arg(frame->width).arg(frame->height)
                                       .arg(frame->plane(0)[frame->planeStride(0) * frame->height / 2 + frame->width / 2])
                                       .arg(frame->plane(1)[frame->planeStride(1) * frame->height / 4 + frame->width / 4])
                                       .arg(frame->plane(2)[frame->planeStride(2) * frame->height / 4 + frame->width / 4])
                                       .toStdString()
                                 : std::string("none"))
                       << "\npixel: "
                       << (last.isNull() ? std::string("none")
                                         : QColor(last.pixel(last.width() / 2, last.height() * 3 / 4))
                                               .name()
                                               .toStdString());
    EXPECT_EQ(pageStats().value("codec").toString(), "video/" + codec) << report();
    QMutexLocker lock(&branchMutex);
    ASSERT_TRUE(branch);
    EXPECT_STREQ(branch->decoderName(), "HardwareVideoDecoder");
    ASSERT_TRUE(source.currentFrame());
    EXPECT_EQ(source.currentFrame()->colorFormat, mediaflux::COLOR_FORMAT_YUV420P);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ScreenTrack, ::testing::Values("H264", "VP8"),
                         [](const auto& info) { return std::string(info.param); });
