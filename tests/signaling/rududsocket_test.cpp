// The local client socket wrapper against a real client: Python's websockets
// over TLS to a QWebSocketServer on 127.0.0.1 with a certificate made by openssl.
#include "signaling/rududsocket.h"
#include "signaling/signalinglimits.h"

#include "logcapture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

using nuvel::RududSocket;

namespace {

const char kPeer[] = LUMARO_SOURCE_DIR "/tests/peers/ws_client.py";

// A server that wraps each connection in a RududSocket and answers through it:
// {"reply": v} is answered with v, {"close": true} destroys the wrapper, any
// other message is answered with {"size": its byte count}.
class ClientSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        certPath = dir.filePath("cert.pem");
        const QString keyPath = dir.filePath("key.pem");
        QProcess openssl;
        // The key is written without a passphrase (-nodes) because QSslKey below is given none.
        // The address also goes into subjectAltName, which is where TLS clients look when they
        // match a certificate against an IP address.
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyPath, "-out",
                                  certPath, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1"});
        ASSERT_TRUE(openssl.waitForFinished(60000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

        QFile certFile(certPath);
        QFile keyFile(keyPath);
        ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
        ssl.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
        // The server asks its clients for no certificate; the check runs the other way, with the
        // peer being handed certPath.
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(ssl);
        // Port 0 lets the system pick a free port, which runPeer reads back through serverPort().
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                auto* wrapper = new RududSocket(socket);
                wrappers << wrapper;
                // The client has not spoken yet: this must never arrive.
                wrapper->send(QJsonObject {{"subject", "too-early"}});
                QObject::connect(wrapper, &RududSocket::socketDisconnected, [this] { ++disconnects; });
                // The frame kind has to be recorded before answer() is called: a close request
                // deletes the wrapper in there, and frameKind() could not be called on it
                // afterwards.
                QObject::connect(wrapper, &RududSocket::messageReceived, [this, wrapper](const QByteArray& data) {
                    received << data;
                    kinds << wrapper->frameKind();
                    answer(wrapper, data);
                });
            }
        });
    }

    void TearDown() override
    {
        // Wrappers that a close request has already destroyed read as null here, and deleting null
        // does nothing.
        for (const QPointer<RududSocket>& w : qAsConst(wrappers))
            delete w.data();
    }

    void answer(RududSocket* wrapper, const QByteArray& data)
    {
        // Data that is not a JSON object parses to an empty object and so gets the size answer.
        const QJsonObject request = QJsonDocument::fromJson(data).object();
        if (request.contains("reply"))
            wrapper->send(request.value("reply"));
        else if (request.contains("close"))
            delete wrapper;
        else
            wrapper->send(QJsonObject {{"size", data.size()}});
    }

    // Runs the peer with the steps; returns its output lines as JSON objects.
    QList<QJsonObject> runPeer(const QJsonArray& steps)
    {
        QProcess peer;
        peer.setProcessChannelMode(QProcess::SeparateChannels);
        peer.start("/usr/bin/python3",
                   {kPeer, QString("wss://127.0.0.1:%1").arg(server.serverPort()), certPath,
                    QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))});
        // The server lives on this thread and needs its event loop to accept and answer. Blocking
        // in waitForFinished from the start would leave the peer waiting for replies that could
        // not be sent.
        const bool finished = waitFor([&] { return peer.state() == QProcess::NotRunning; }, 120000);
        EXPECT_TRUE(finished);
        if (!finished)
            peer.kill();
        peer.waitForFinished();
        const QByteArray err = peer.readAllStandardError();
        EXPECT_EQ(peer.exitCode(), 0) << err.toStdString();
        QList<QJsonObject> lines;
        for (const QByteArray& line : peer.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        return lines;
    }

    static QJsonObject text(const QString& data) { return {{"kind", "text"}, {"data", data}}; }
    static QJsonObject binary(const QByteArray& data)
    {
        // JSON has no form for raw bytes, so binary data is compared as hex text.
        return {{"kind", "binary"}, {"hex", QString::fromLatin1(data.toHex())}};
    }
    static QJsonObject closed(int code) { return {{"close", code}}; }

    QTemporaryDir dir;
    QString certPath;
    QWebSocketServer server {"rudud-test", QWebSocketServer::SecureMode};
    // Guarded pointers, since answer() may delete a wrapper while its entry stays in the list.
    QList<QPointer<RududSocket>> wrappers;
    QList<QByteArray> received;
    // Runs parallel to received: entry i is the frame kind reported when message i arrived.
    QList<int> kinds;
    int disconnects = 0;
};

TEST_F(ClientSocketTest, RepliesFollowTheClientsLastFrameKindAsCompactJson)
{
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "e" is one.
    const QString umlauts = QString::fromUtf8("gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93");
    const QJsonArray steps {
        QJsonArray {"text", R"({"reply": {"subject": "call-up", "body": {"a": 1}}})"},
        QJsonArray {"recv"},
        QJsonArray {"text", QString(R"({"reply": "%1"})").arg(umlauts)},
        QJsonArray {"recv"},
        QJsonArray {"binary", QString(R"({"reply": "%1"})").arg(umlauts)},
        QJsonArray {"recv"},
        QJsonArray {"binary", R"({"reply": [1, {"b": null}]})"},
        QJsonArray {"recv"},
        QJsonArray {"binary", R"({"reply": true})"},
        QJsonArray {"recv"},
        QJsonArray {"text", R"({"reply": 42})"},
        QJsonArray {"recv"},
        QJsonArray {"text", R"({"close": true})"},
        QJsonArray {"recv_close"},
    };
    // Objects come back with sorted keys, body before subject, although the request has them the
    // other way round. A string reply goes out as its bare text without quotes, while true and 42
    // produce an empty frame of the client's kind. The message sent at connection time would show
    // up as an extra first line and break the comparison.
    const QList<QJsonObject> expected {
        text(R"({"body":{"a":1},"subject":"call-up"})"),
        text(umlauts),
        binary(umlauts.toUtf8()),
        binary("[1,{\"b\":null}]"),
        binary(QByteArray()),
        text(QString()),
        closed(1000),
    };
    EXPECT_EQ(runPeer(steps), expected);

    EXPECT_EQ(kinds, QList<int>({RududSocket::FrameText, RududSocket::FrameText, RududSocket::FrameBinary,
                                 RududSocket::FrameBinary, RududSocket::FrameBinary, RududSocket::FrameText,
                                 RududSocket::FrameText}));
    // Six reply requests and the close request.
    ASSERT_EQ(received.size(), 7);
    EXPECT_EQ(received[1], QString(R"({"reply": "%1"})").arg(umlauts).toUtf8());
    EXPECT_EQ(received[2], received[1]) << "text and binary frames reach the messenger as the same bytes";
}

TEST_F(ClientSocketTest, MessagesUpToTheMaximumPassAndLargerOnesCloseTheConnection)
{
    // The limit is inclusive: a message of exactly max bytes is answered with its size, while max
    // + 1 bytes ends the connection with code 1009.
    const qint64 max = nuvel::maxSignalingMessageSize();
    LogCapture log;
    const QJsonArray steps {
        QJsonArray {"text_fill", max},
        QJsonArray {"recv"},
        QJsonArray {"binary_fill", max + 1},
        QJsonArray {"recv_close"},
    };
    const QList<QJsonObject> expected {
        text(QString(R"({"size":%1})").arg(max)),
        closed(1009),
    };
    EXPECT_EQ(runPeer(steps), expected);
    // The oversized message was not passed on; the one entry is the message of max bytes.
    EXPECT_EQ(received.size(), 1);
    // The peer can exit before the server side has reported the disconnect, so the count is waited
    // for.
    EXPECT_TRUE(waitFor([&] { return disconnects == 1; }));
    EXPECT_EQ(log.count("Closed: a message was larger than"), 1);
}

TEST_F(ClientSocketTest, ClientCloseIsPassedOnAndTheWrapperStays)
{
    const QJsonArray steps {
        QJsonArray {"text", "{}"},
        QJsonArray {"recv"},
    };
    // "{}" holds neither reply nor close, so the answer is its byte count, 2. The peer then runs
    // out of steps and exits, which is what closes the connection.
    EXPECT_EQ(runPeer(steps), QList<QJsonObject>({text(R"({"size":2})")}));
    ASSERT_TRUE(waitFor([&] { return disconnects == 1; }));
    ASSERT_EQ(wrappers.size(), 1);
    // The wrapper outlives its client: the disconnect alone does not delete it, so TearDown does.
    ASSERT_FALSE(wrappers[0].isNull());
    wrappers[0]->setId("client-7");
    EXPECT_EQ(wrappers[0]->id(), "client-7");
    // Writing to a closed client does no harm.
    wrappers[0]->send(QJsonObject {{"subject", "hang-up"}});
}

} // namespace
