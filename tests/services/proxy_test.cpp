/*
 * Drives Proxy::configure() and checks the Result sent with proxyConfigured and, in several tests,
 * the proxy left set for the application. Unusable settings and "no proxy" are settled before
 * configure() returns; the others are tried with a request to the URL given to Proxy, and the
 * signal follows later. The origin server answers that request and serves PAC files, while squid
 * or a SOCKS server stands between where a test needs one. As the application proxy is
 * process-wide, the fixture resets it after each test.
 */
#include "services/proxy.h"

#include "httptestserver.h"
#include "socksproxy.h"
#include "squidproxy.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using qvoxy::Configuration;
using qvoxy::Proxy;

namespace {

class ProxyTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // Waits for the one report of an attempt.
    static Proxy::Result resultOf(QSignalSpy& spy, int timeoutMs = 15000)
    {
        // The signal may have come during configure() already; wait() would then sit out the whole
        // time-out for a second one. -1 stands for no report, which the size check has already
        // turned into a failure.
        if (spy.isEmpty())
            spy.wait(timeoutMs);
        EXPECT_EQ(spy.size(), 1);
        return spy.isEmpty() ? Proxy::Result(-1) : spy.first().first().value<Proxy::Result>();
    }

    QString originUrl(const QString& path) const
    {
        return SquidProxy::originUrl(origin.serverPort(), path);
    }

    HttpTestServer origin;
};

} // namespace

TEST_F(ProxyTest, NoProxyIsOkAtOnceWithoutRequest)
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "10.0.0.1", 3128));
    Proxy proxy(origin.url("/ok"));
    QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
    proxy.configure(Configuration(Configuration::NoProxy, "h", "1", "u", "p", ""));
    // Read without waiting: the report has to come from within configure().
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.first().first().value<Proxy::Result>(), Proxy::Ok);
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    QTest::qWait(50);
    EXPECT_EQ(origin.requests, 0);
}

TEST_F(ProxyTest, UnusableSettingsAreReportedBeforeConfigureReturns)
{
    struct Case
    {
        Configuration::ProxyType type;
        const char* host;
        const char* port;
        const char* pac;
        Proxy::Result result;
    };
    // A host must be a bare name or address: one with a scheme or a port attached is refused even
    // if the port field is right. For PAC, an empty location and a file that does not exist count
    // as an invalid PAC file.
    const Case cases[] = {
        {Configuration::HttpProxy, "10.0.0.1", "", "", Proxy::IncompleteParameters},
        {Configuration::Socks5, "http://10.0.0.1", "1080", "", Proxy::IncompleteParameters},
        {Configuration::HttpProxy, "proxyhost:3128", "3128", "", Proxy::IncompleteParameters},
        {Configuration::HttpProxy, "", "3128", "", Proxy::IncompleteParameters},
        {Configuration::UnknownProxy, "10.0.0.1", "3128", "", Proxy::IncompleteParameters},
        {Configuration::ProxyAutoConfiguration, "", "", "", Proxy::InvalidPacFile},
        {Configuration::ProxyAutoConfiguration, "", "", "/nonexistent/proxy.pac", Proxy::InvalidPacFile},
    };
    Proxy proxy(origin.url("/ok"));
    for (const Case& c : cases) {
        QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
        proxy.configure(Configuration(c.type, c.host, c.port, "", "", c.pac));
        ASSERT_EQ(spy.size(), 1) << c.host << c.pac;
        EXPECT_EQ(spy.first().first().value<Proxy::Result>(), c.result) << c.host << c.pac;
    }
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

TEST_F(ProxyTest, ManualHttpProxyThroughSquid)
{
    SquidProxy squid;
    const QString port = QString::number(squid.port());
    Proxy proxy(originUrl("/ok"));
    {
        QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
        proxy.configure(Configuration(Configuration::HttpProxy, "127.0.0.1", port, "bob", "pa55", ""));
        EXPECT_EQ(resultOf(spy), Proxy::Ok);
        EXPECT_EQ(QNetworkProxy::applicationProxy().hostName(), "127.0.0.1");
        EXPECT_TRUE(squid.accessLog().contains("HEAD http://origin.test"));
    }
    {
        // Host, port and user are unchanged, so this also checks that the password accepted just
        // before is not reused.
        QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
        proxy.configure(Configuration(Configuration::HttpProxy, "127.0.0.1", port, "bob", "wrong", ""));
        EXPECT_EQ(resultOf(spy), Proxy::ProxyAuthenticationRequired);
    }
    {
        // Nothing listens there: refused well within the test's time-out.
        QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
        QElapsedTimer clock;
        clock.start();
        proxy.configure(Configuration(Configuration::HttpProxy, "127.0.0.1", "1", "", "", ""));
        EXPECT_EQ(resultOf(spy), Proxy::NetworkError);
        EXPECT_LT(clock.elapsed(), 3 * Proxy::kTestTimeoutMs);
    }
}

TEST_F(ProxyTest, ManualSocks5ProxyThroughMicrosocks)
{
    SocksProxy socks;
    const QString port = QString::number(socks.port());
    Proxy proxy(originUrl("/ok"));
    {
        QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
        proxy.configure(Configuration(Configuration::Socks5, "127.0.0.1", port, "bob", "pa55", ""));
        EXPECT_EQ(resultOf(spy), Proxy::Ok);
        EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::Socks5Proxy);
        EXPECT_EQ(origin.requests, 1);
    }
    {
        QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
        proxy.configure(Configuration(Configuration::Socks5, "127.0.0.1", port, "bob", "wrong", ""));
        // Just "not Ok", as the exact error is left open; the unchanged count at the origin shows
        // that no request slipped past the proxy.
        EXPECT_NE(resultOf(spy), Proxy::Ok);
        EXPECT_EQ(origin.requests, 1);
    }
}

TEST_F(ProxyTest, PacFileAndUrlThroughSquid)
{
    SquidProxy squid;
    const QByteArray pac = "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:"
                           + QByteArray::number(squid.port()) + "\"; }";
    origin.bodies.insert("/proxy.pac", pac);
    origin.bodies.insert("/broken.pac", "function FindProxyForURL(url, host) { return ");
    QTemporaryDir dir;
    QFile file(dir.filePath("proxy.pac"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pac);
    file.close();

    Proxy proxy(originUrl("/ok"));
    struct Case
    {
        QString location;
        Proxy::Result result;
    };
    const QString local = QStringLiteral("127.0.0.1:%1").arg(origin.serverPort());
    // A location without a scheme is fetched over HTTP. A script that arrives but can't be parsed
    // is a bad file, a 404 a bad URL. The origin is on loopback, so the script itself is fetched
    // without a proxy.
    const Case cases[] = {
        {file.fileName(), Proxy::Ok},
        {QUrl::fromLocalFile(file.fileName()).toString(), Proxy::Ok},
        {QStringLiteral("http://") + local + "/proxy.pac", Proxy::Ok},
        {local + "/proxy.pac", Proxy::Ok},
        {QStringLiteral("http://") + local + "/broken.pac", Proxy::InvalidPacFile},
        {QStringLiteral("http://") + local + "/missing.pac", Proxy::InvalidPacURL},
    };
    for (const Case& c : cases) {
        // The factory from the previous row would otherwise still be installed, and a row could
        // pass on its strength.
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
        proxy.configure(Configuration(Configuration::ProxyAutoConfiguration, "", "", "bob", "pa55", c.location));
        EXPECT_EQ(resultOf(spy), c.result) << c.location.toStdString();
    }
    EXPECT_TRUE(squid.accessLog().contains(" bob "));
}

TEST_F(ProxyTest, SystemProxyFromTheEnvironment)
{
    SquidProxy squid;
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(squid.port()));
    Proxy proxy(originUrl("/ok"));
    QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
    // The address in the environment has no credentials; squid's challenge is met with those of
    // the configuration.
    proxy.configure(Configuration(Configuration::SystemProxy, "", "", "bob", "pa55", ""));
    EXPECT_EQ(resultOf(spy), Proxy::Ok);
    EXPECT_TRUE(squid.accessLog().contains("HEAD http://origin.test"));
    // The variable outlives the test in this process and would point later ones at a squid that is
    // gone.
    qunsetenv("http_proxy");
}

TEST_F(ProxyTest, SilentTestHostTimesOut)
{
    // /never takes the request and stays silent, so nothing but the time-out can end the attempt.
    Proxy proxy(origin.url("/never"));
    // Loopback is never proxied: the manual proxy is accepted and the test
    // request goes straight to the slow origin.
    QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
    QElapsedTimer clock;
    clock.start();
    proxy.configure(Configuration(Configuration::HttpProxy, "10.255.255.1", "3128", "", "", ""));
    EXPECT_EQ(resultOf(spy, 20000), Proxy::NetworkError);
    EXPECT_GE(clock.elapsed(), Proxy::kTestTimeoutMs * 9 / 10);
}

TEST_F(ProxyTest, QuickReconfigureReportsEachOnceLastWins)
{
    SquidProxy squid;
    Proxy proxy(originUrl("/ok"));
    QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
    // Nothing listens on port 1. The second call follows before the event loop runs, so no reply
    // to the first attempt can have been handled yet.
    proxy.configure(Configuration(Configuration::HttpProxy, "127.0.0.1", "1", "", "", ""));
    proxy.configure(
        Configuration(Configuration::HttpProxy, "127.0.0.1", QString::number(squid.port()), "bob", "pa55", ""));
    // Each call has to be answered, the replaced one too, and the wait after that gives a surplus
    // report time to show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 2; }, 15000));
    QTest::qWait(200);
    EXPECT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.last().first().value<Proxy::Result>(), Proxy::Ok);
    // A late failure of the first attempt must not undo the proxy set by the second.
    EXPECT_EQ(QNetworkProxy::applicationProxy().port(), squid.port());
}

// A PAC body without end is cut off at the maximum and refused as a PAC file;
// only that much is ever held (the ASan run watches the memory).
TEST_F(ProxyTest, EndlessPacBodyEndsInThePacError)
{
    Proxy proxy(origin.url("/ok"));
    QSignalSpy spy(&proxy, &Proxy::proxyConfigured);
    // The body is a stream of comment lines, sent up to 256 MiB; the size limit has to stop the
    // download before the request's time-out does.
    proxy.configure(Configuration(Configuration::ProxyAutoConfiguration, "", "", "", "", origin.url("/endless")));
    // Not the request's time-out, which would report the URL as unusable.
    EXPECT_EQ(resultOf(spy), Proxy::InvalidPacFile);
    // Asked through a query, because a factory left installed would not show in
    // applicationProxy().
    EXPECT_EQ(QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("http://origin.test/"))).first().type(),
              QNetworkProxy::NoProxy);
}
