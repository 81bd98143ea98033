#include "interopcallfixture.h"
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

using namespace qvrtc;

namespace {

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
