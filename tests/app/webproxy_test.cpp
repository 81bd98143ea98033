// The web view's proxy in a network namespace of its own, with the test's DNS
// server as the system's resolver: which answers reach a connection, that the
// connection goes to exactly the address that was checked, the upstream proxy,
// and its bounds. This process plays the web engine.
#include "app/webproxy.h"
#include "services/proxy.h"

#include "logcapture.h"
#include "squidproxy.h"
#include "testtools.h"

#include <QHostAddress>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using nuvel::WebProxy;

// A private-range address that the proxy lets through; the allowed names resolve to it.
constexpr const char* kHostAddress = "10.213.7.5";
constexpr const char* kLinkAddress = "169.254.7.7";
// An address of the namespace with no listener.
constexpr const char* kSilentAddress = "10.213.7.6";
// An upper bound only: the waits end as soon as their condition holds.
constexpr int kWaitMs = 10000;

// Answers every request with "host" and keeps what each connection sent.
class Listener
{
public:
    // Port 0 lets the system choose; port() then hands the number to the other listeners.
    Listener(const char* address, quint16 port)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress(QString::fromLatin1(address)), port)) << address;
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The handler keeps an index, not a reference, because the list may move its
                // entries as it grows. Entries are only appended, so the index stays right.
                const int index = received.size();
                // Added on connecting, before any byte arrives, so an empty list proves that no
                // connection was opened at all.
                received << QByteArray();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
                    received[index] += socket->readAll();
                    // A head may come in pieces, so the whole text so far is searched. The
                    // property stops a second answer when more data follows a head already seen.
                    if (received[index].contains("\r\n\r\n") && !socket->property("answered").toBool()) {
                        socket->setProperty("answered", true);
                        // Asks for keep-alive on purpose: the plain request test checks that the
                        // proxy puts its own close before it.
                        socket->write("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\nhost");
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> received;

private:
    // Declared after the list, so it is destroyed first, with the sockets it owns, while the list
    // their handlers write to still exists.
    QTcpServer m_server;
};

// The network set-up is made once for the suite, while each test gets a new fixture object and
// with it a new proxy.
class WebProxyTest : public ::testing::Test
{
protected:
    // Needs the rights to add addresses and to mount; a tool that fails shows up as a failed
    // expectation in runTool.
    static void SetUpTestSuite()
    {
        // The namespace's own addresses, resolver and hosts file.
        testing_tools::runTool("ip", {"addr", "add", QString(kHostAddress) + "/32", "dev", "lo"});
        testing_tools::runTool("ip", {"addr", "add", QString(kLinkAddress) + "/32", "dev", "lo"});
        testing_tools::runTool("ip", {"addr", "add", QString(kSilentAddress) + "/32", "dev", "lo"});
        // An IPv6 address beside loopback's, so that names are asked for IPv6 answers too.
        testing_tools::runTool("ip", {"-6", "addr", "add", "2001:db8:7::5/128", "dev", "lo", "nodad"});
        s_scratch = new QTemporaryDir;
        // One try of one second, so a name without an answer fails well within kWaitMs.
        writeFile(s_scratch->filePath("resolv.conf"), "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
        writeFile(s_scratch->filePath("hosts"), "127.0.0.1 localhost\n");
        // A bind mount covers the system's file without changing it. The scratch folder has to
        // stay until the suite ends.
        testing_tools::runTool("mount", {"--bind", s_scratch->filePath("resolv.conf"), "/etc/resolv.conf"});
        testing_tools::runTool("mount", {"--bind", s_scratch->filePath("hosts"), "/etc/hosts"});
        s_dns = new QProcess;
        // Each argument maps a name to its answer. A comma puts several addresses in one answer; a
        // slash separates the first answer from the one given later.
        s_dns->start("/usr/bin/python3",
                     {LUMARO_SOURCE_DIR "/tests/support/testdns.py", "127.0.0.1", "53",
                      QString("host.test=%1").arg(kHostAddress), "loop.test=127.0.0.1", "loop-high.test=127.45.6.7",
                      QString("link.test=%1").arg(kLinkAddress), QString("mixed.test=%1,127.0.0.1").arg(kHostAddress),
                      "mapped.test=::ffff:127.0.0.1", "loop6.test=::1",
                      QString("dual-loop.test=%1,::1").arg(kHostAddress),
                      QString("fallback.test=%1,%2").arg(kSilentAddress, kHostAddress),
                      QString("nobody.test=%1").arg(kSilentAddress), "zero.test=0.0.0.0",
                      QString("rebind.test=%1/127.0.0.1").arg(kHostAddress),
                      QString("rebind-get.test=%1/127.0.0.1").arg(kHostAddress)});
        // The script's first output is awaited before a test asks for a name.
        ASSERT_TRUE(s_dns->waitForReadyRead(kWaitMs));
    }

    static void TearDownTestSuite()
    {
        s_dns->kill();
        // Waits for the end, as QProcess complains when it is destroyed while its process still
        // runs.
        s_dns->waitForFinished();
        delete s_dns;
        delete s_scratch;
    }

    void TearDown() override
    {
        // Both settings are process-wide. Resetting them here also covers a test that an ASSERT
        // left early.
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // Returns nothing because ASSERT_TRUE leaves the function with a plain return.
    static void writeFile(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Sends a request head to the proxy; the status line of its answer, and
    // the socket for what follows.
    std::unique_ptr<QTcpSocket> ask(const QByteArray& head, QByteArray* status)
    {
        auto socket = std::make_unique<QTcpSocket>();
        // The proxy is reached on loopback, the very address it refuses as a target.
        socket->connectToHost(QHostAddress::LocalHost, proxy.proxy().port());
        EXPECT_TRUE(socket->waitForConnected(kWaitMs));
        socket->write(head);
        QByteArray answer;
        // Waits with the event loop running, which the listeners in this process need to answer. A
        // closed connection ends the wait early, so a refusal does not cost the full time.
        QTest::qWaitFor([&] {
            answer += socket->readAll();
            return answer.contains("\r\n\r\n") || socket->state() != QAbstractSocket::ConnectedState;
        }, kWaitMs);
        *status = answer.left(answer.indexOf("\r\n"));
        // The read may have taken part of the body along with the head, and those bytes cannot be
        // read from the socket again.
        lastAnswer = answer;
        // The connection lives as long as the caller keeps this; calls that drop the result close
        // it at once.
        return socket;
    }

    // What a request through the CONNECT tunnel gets back.
    static QByteArray throughTunnel(QTcpSocket* socket)
    {
        socket->write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray answer;
        QTest::qWaitFor([&] {
            answer += socket->readAll();
            // "host" is the listener's whole body, so it marks the end of the answer.
            return answer.endsWith("host") || socket->state() != QAbstractSocket::ConnectedState;
        }, kWaitMs);
        return answer;
    }

    QByteArray lastAnswer;
    // Static, since the suite's set-up runs without a fixture object.
    static inline QTemporaryDir* s_scratch = nullptr;
    static inline QProcess* s_dns = nullptr;
    WebProxy proxy;
};

TEST_F(WebProxyTest, OnlyAnAnswerOfAllowedAddressesIsConnectedTo)
{
    // One port on every address, so only the address tells them apart.
    Listener host(kHostAddress, 0);
    Listener loop("127.0.0.1", host.port());
    Listener loopHigh("127.45.6.7", host.port());
    Listener link(kLinkAddress, host.port());
    // A refusal covers the whole answer: mixed.test has one allowed address and one loopback
    // address and gets 403, not a connection to the allowed one. A null status leaves the outcome
    // open, as long as the loopback listener sees nothing.
    const struct {
        const char* target;
        const char* status;
    } rows[] = {
        {"host.test", "HTTP/1.1 200 Connection established"},
        {"HOST.TEST.", "HTTP/1.1 200 Connection established"},
        {kHostAddress, "HTTP/1.1 200 Connection established"},
        {"loop.test", "HTTP/1.1 403 Forbidden"},
        {"loop-high.test", "HTTP/1.1 403 Forbidden"},
        {"link.test", "HTTP/1.1 403 Forbidden"},
        {"mixed.test", "HTTP/1.1 403 Forbidden"},
        {"mapped.test", "HTTP/1.1 403 Forbidden"},
        {"loop6.test", "HTTP/1.1 403 Forbidden"},
        {"dual-loop.test", "HTTP/1.1 403 Forbidden"},
        {"zero.test", "HTTP/1.1 403 Forbidden"},
        {"127.0.0.1", "HTTP/1.1 403 Forbidden"},
        {kLinkAddress, "HTTP/1.1 403 Forbidden"},
        {"[::ffff:127.0.0.1]", "HTTP/1.1 403 Forbidden"},
        {"missing.test", "HTTP/1.1 502 Bad Gateway"},
        // Nothing listens on the first address: the next one of the same answer.
        {"fallback.test", "HTTP/1.1 200 Connection established"},
        {"nobody.test", "HTTP/1.1 502 Bad Gateway"},
        // The first answer is allowed and used; the second one never is.
        {"rebind.test", "HTTP/1.1 200 Connection established"},
        {"rebind.test", nullptr},
    };
    int reached = 0;
    for (const auto& row : rows) {
        QByteArray status;
        const QByteArray target = QByteArray(row.target) + ':' + QByteArray::number(host.port());
        auto socket = ask("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n", &status);
        if (row.status)
            EXPECT_EQ(status, row.status) << row.target;
        if (status.contains(" 200 ")) {
            // A 200 from the proxy alone does not show where the tunnel ends; the listener's body
            // does.
            EXPECT_TRUE(throughTunnel(socket.get()).endsWith("host")) << row.target;
            ++reached;
        }
    }
    // One connection for each tunnel and none besides, so a refused name never touched the host
    // either. Five rows must get through; the second rebind.test may add a sixth.
    EXPECT_EQ(host.received.size(), reached);
    EXPECT_TRUE(loop.received.isEmpty());
    EXPECT_TRUE(loopHigh.received.isEmpty());
    EXPECT_TRUE(link.received.isEmpty());
}

TEST_F(WebProxyTest, PlainRequestsReachTheOriginInItsOwnFormAndCloseAfterTheAnswer)
{
    Listener host(kHostAddress, 0);
    Listener loop("127.0.0.1", host.port());
    const QByteArray port = QByteArray::number(host.port());
    QByteArray status;
    // The request as an engine sends it to a proxy, with the full URL in its first line.
    auto socket = ask("GET http://host.test:" + port + "/page?q=1 HTTP/1.1\r\nHost: host.test:" + port
                          + "\r\nProxy-Connection: keep-alive\r\nAccept: */*\r\n\r\n",
                      &status);
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    // Must hold before first() is called, which is not allowed on an empty list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.received.isEmpty(); }, kWaitMs));
    // The URL is cut to path and query, Proxy-Connection is gone and Connection: close is added at
    // the end; Host and Accept pass unchanged.
    EXPECT_EQ(host.received.first(), "GET /page?q=1 HTTP/1.1\r\nHost: host.test:" + port
                                         + "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    // The engine sends no other request on it: the first Connection header says close.
    QByteArray answer = lastAnswer;
    // Goes on from what ask() already read, because the body may have come with the head.
    QTest::qWaitFor([&] { return (answer += socket->readAll()).endsWith("host"); }, kWaitMs);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\nConnection: close\r\nConnection: keep-alive\r\n"))
        << answer.toStdString();

    // A name resolved again for the next request: its new answer is checked again.
    ask("GET http://rebind-get.test:" + port + "/ HTTP/1.1\r\nHost: rebind-get.test\r\n\r\n", &status);
    // By now the name may resolve to 127.0.0.1. The status is not compared; what counts is that
    // the loopback listener stays empty at the end.
    ask("GET http://rebind-get.test:" + port + "/ HTTP/1.1\r\nHost: rebind-get.test\r\n\r\n", &status);
    ask("GET http://loop.test:" + port + "/ HTTP/1.1\r\nHost: loop.test\r\n\r\n", &status);
    EXPECT_EQ(status, "HTTP/1.1 403 Forbidden");
    // An https URL in a plain request is turned down for its form, hence 400 and not 403, although
    // the host is allowed.
    ask("GET https://host.test:" + port + "/ HTTP/1.1\r\n\r\n", &status);
    EXPECT_EQ(status, "HTTP/1.1 400 Bad Request");
    EXPECT_TRUE(loop.received.isEmpty());
}

TEST_F(WebProxyTest, TheConfiguredProxyCarriesTheCheckedAddress)
{
    Listener host(kHostAddress, 0);
    Listener loop("127.0.0.1", host.port());
    SquidProxy squid;
    qvoxy::Proxy configuration(QStringLiteral("http://host.test:%1/").arg(host.port()));
    QSignalSpy configured(&configuration, &qvoxy::Proxy::proxyConfigured);
    configuration.configure(qvoxy::Configuration(qvoxy::Configuration::HttpProxy, "127.0.0.1",
                                                 QString::number(squid.port()), "bob", "pa55", ""));
    // wait() counts only signals that arrive after it starts, so this relies on configure()
    // reporting later, from the event loop.
    ASSERT_TRUE(configured.wait(kWaitMs));
    // The rest makes sense only with a working upstream, so the test stops here otherwise.
    ASSERT_EQ(configured.first().first().value<qvoxy::Proxy::Result>(), qvoxy::Proxy::Ok);
    qvoxy::setWebEngineProxy(proxy.proxy());
    // The engine's empty query gets this proxy, every other query the configured one.
    EXPECT_EQ(QNetworkProxy::applicationProxy().port(), proxy.proxy().port());
    EXPECT_EQ(QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("http://a.example/"))).first().port(),
              squid.port());
    // The upstream can be read apart from the application proxy, which now names the web proxy
    // itself; connecting through that would lead back to the start.
    EXPECT_EQ(qvoxy::configuredProxy().port(), squid.port());

    const QByteArray target = "host.test:" + QByteArray::number(host.port());
    QByteArray status;
    auto socket = ask("CONNECT " + target + " HTTP/1.1\r\n\r\n", &status);
    EXPECT_EQ(status, "HTTP/1.1 200 Connection established");
    EXPECT_TRUE(throughTunnel(socket.get()).endsWith("host"));
    // The log must show the address and not host.test: Squid gets what was checked and has no name
    // to resolve a second time. Polled, because another process writes the log.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return squid.accessLog().contains("CONNECT " + QByteArray(kHostAddress) + ':' + QByteArray::number(host.port()));
    }, kWaitMs)) << squid.accessLog().toStdString();
    // An upstream proxy does not loosen the check: the name is refused before anything is passed
    // on to loopback.
    ask("CONNECT loop.test:" + QByteArray::number(host.port()) + " HTTP/1.1\r\n\r\n", &status);
    EXPECT_EQ(status, "HTTP/1.1 403 Forbidden");
    EXPECT_TRUE(loop.received.isEmpty());
    // Undone while the configuration and Squid still exist, as both go at the end of this scope.
    qvoxy::setWebEngineProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

TEST_F(WebProxyTest, BoundsAndStrangers)
{
    Listener host(kHostAddress, 0);
    // Captures from the start, so the count below also covers this test's own connections.
    LogCapture log;
    QByteArray status;
    // A head past the bound is answered and closed.
    ask("CONNECT host.test:1 HTTP/1.1\r\nX: " + QByteArray(WebProxy::kMaxHeadBytes, 'a') + "\r\n\r\n", &status);
    // The filler alone is as long as the bound; the request line and the header name take the head
    // past it.
    EXPECT_EQ(status, "HTTP/1.1 431 Request Header Fields Too Large");
    ask("NONSENSE\r\n\r\n", &status);
    EXPECT_EQ(status, "HTTP/1.1 400 Bad Request");

    // Another process gets no answer at all.
    const QByteArray stranger = testing_tools::runTool(
        "/usr/bin/python3",
        {"-c", QString("import socket\n"
                       "s = socket.create_connection(('127.0.0.1', %1))\n"
                       "s.sendall(b'CONNECT host.test:%2 HTTP/1.1\\r\\n\\r\\n')\n"
                       "s.settimeout(5)\n"
                       "try:\n    print(repr(s.recv(100)))\n"
                       "except ConnectionResetError:\n    print('reset')\n")
                   .arg(proxy.proxy().port())
                   .arg(host.port())});
    // Closing with unread data makes TCP send a reset, otherwise the peer reads an end of stream,
    // so both count as no answer. runTool blocks this thread without an event loop, so the proxy
    // has to turn the script away without its help.
    EXPECT_TRUE(stranger.trimmed() == "b''" || stranger.trimmed() == "reset") << stranger.toStdString();
    EXPECT_TRUE(host.received.isEmpty());
    // Exactly one: the requests this process sent before were not taken for strangers.
    EXPECT_EQ(log.count("Proxy connection refused: not from a socket of this process"), 1);

    // Full: the connection idle longest goes for the new one.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // Fills the proxy to its limit with connections that have sent only the start of a head and so
    // stay waiting.
    for (int i = 0; i < WebProxy::kMaxConnections; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, proxy.proxy().port());
        ASSERT_TRUE(held.back()->waitForConnected(kWaitMs));
        // Each one accepted before the next, so their ages differ.
        held.back()->write("C");
        QTest::qWait(2);
    }
    // One more than the limit, and it is served, not refused.
    auto socket = ask("CONNECT host.test:" + QByteArray::number(host.port()) + " HTTP/1.1\r\n\r\n", &status);
    EXPECT_EQ(status, "HTTP/1.1 200 Connection established");
    // The front one was opened first and has been idle longest. Its closing reaches this socket
    // through the event loop, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.front()->state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    // The newest is still open: room is made without dropping them all.
    EXPECT_EQ(held.back()->state(), QAbstractSocket::ConnectedState);
}

} // namespace
