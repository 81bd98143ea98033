/*
 * Checks PAC handling in layers: the parser's raw answer against the pactester tool, the turning
 * of such an answer into Qt proxies, and the factories that answer Qt's proxy queries. One script
 * serves the parser and PAC factory tests, and describe() flattens a proxy list to text so that
 * order, type, host and port are compared at once. The pactester program has to be on the path.
 * The last test takes the proxy from the environment instead of a script.
 */
#include "services/pacproxy.h"

#include <QNetworkProxy>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

using qvoxy::PACProxyFactory;
using qvoxy::PacParser;
using qvoxy::SystemProxyFactory;

namespace {

const char* const kScript = R"(
function FindProxyForURL(url, host) {
  if (host == "direct.example") return "DIRECT";
  if (shExpMatch(host, "*.socks.example")) return "SOCKS 10.0.0.2:1080";
  if (url.substring(0, 6) == "https:") return "PROXY 10.0.0.3:8443; DIRECT";
  if (shExpMatch(host, "xmpp*")) return "PROXY 10.0.0.9:3128";
  if (host == "v6.example") return "PROXY [fd00::1]:3128";
  if (host == "noport.example") return "PROXY 10.0.0.1";
  return "PROXY 10.0.0.1:3128; SOCKS5 10.0.0.2:1081; HTTPS 10.0.0.4:443";
}
)";

// If the tool does not run, the result is empty and the comparison with the parser's answer fails.
QString pactester(const QString& pacFile, const QString& url)
{
    QProcess process;
    process.start(QStringLiteral("pactester"), {QStringLiteral("-p"), pacFile, QStringLiteral("-u"), url});
    process.waitForFinished(10000);
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

// The type shows as its Qt number: 1 is SOCKS5, 2 no proxy and 3 HTTP. A direct entry has no host
// and port 0, hence "2 :0".
QString describe(const QList<QNetworkProxy>& proxies)
{
    QStringList parts;
    for (const QNetworkProxy& proxy : proxies)
        parts << QStringLiteral("%1 %2:%3").arg(proxy.type()).arg(proxy.hostName()).arg(proxy.port());
    return parts.join(QLatin1String("; "));
}

} // namespace

TEST(PacParser, AnswersEqualPactester)
{
    QTemporaryDir dir;
    const QString pacFile = dir.filePath(QStringLiteral("proxy.pac"));
    QFile file(pacFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kScript);
    file.close();

    PacParser parser;
    ASSERT_TRUE(parser.parseFile(pacFile.toStdString()));
    for (const char* url : {"http://direct.example/", "http://a.socks.example:8080/x", "https://secure.example/",
                            "http://v6.example/", "http://noport.example/", "http://other.example/path?q=1"}) {
        const QUrl parsed(QString::fromLatin1(url));
        const char* answer = parser.findProxy(url, parsed.host().toStdString());
        ASSERT_NE(answer, nullptr) << url;
        EXPECT_EQ(QString::fromLatin1(answer), pactester(pacFile, QString::fromLatin1(url))) << url;
    }
}

TEST(PacParser, FailedOrEmptyParseLeavesNothingLoaded)
{
    PacParser parser;
    EXPECT_EQ(parser.findProxy("http://a.example/", "a.example"), nullptr);
    ASSERT_TRUE(parser.parseString(kScript));
    EXPECT_NE(parser.findProxy("http://a.example/", "a.example"), nullptr);
    EXPECT_EQ(parser.findProxy("", "a.example"), nullptr);

    // A failed parse also drops the script loaded before; keeping it would go on answering with
    // outdated rules.
    EXPECT_FALSE(parser.parseString(""));
    EXPECT_EQ(parser.findProxy("http://a.example/", "a.example"), nullptr);
    EXPECT_FALSE(parser.parseString("function FindProxyForURL(url, host) { return "));
    EXPECT_EQ(parser.findProxy("http://a.example/", "a.example"), nullptr);
    EXPECT_FALSE(parser.parseFile("/nonexistent/proxy.pac"));
}

TEST(PacProxyFactory, AnswersBecomeQtProxies)
{
    struct Case
    {
        const char* answer;
        const char* proxies;
    };
    // Entries keep their order, and a missing or unreadable port becomes 0: "h:x" gives "1 h:0".
    // Stray spaces and the brackets of an IPv6 address are removed. HTTPS, SOCKS4 and a PROXY
    // without host yield no entry at all.
    const Case cases[] = {
        {"PROXY 10.0.0.1:3128; DIRECT", "3 10.0.0.1:3128; 2 :0"},
        {"SOCKS 10.0.0.2:1080", "1 10.0.0.2:1080"},
        {"PROXY 10.0.0.1", "3 10.0.0.1:0"},
        {"DIRECT", "2 :0"},
        {"PROXY  [fd00::1]:3128 ;SOCKS5 h:x", "3 fd00::1:3128; 1 h:0"},
        {"HTTPS 10.0.0.4:443; SOCKS4 10.0.0.5:1080; PROXY", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(qvoxy::proxiesFromPacAnswer(QString::fromLatin1(c.answer))), QString::fromLatin1(c.proxies))
            << c.answer;
}

TEST(PacProxyFactory, QueriesAnsweredByTheScript)
{
    PacParser parser;
    ASSERT_TRUE(parser.parseString(kScript));
    PACProxyFactory factory(&parser, QStringLiteral("http://xmpp-check.example/ping"));

    const QList<QNetworkProxy> https = factory.queryProxy(QNetworkProxyQuery(QUrl("https://secure.example/")));
    EXPECT_EQ(describe(https), "3 10.0.0.3:8443; 2 :0");
    // No URL, or a socket to an xmpp host: answered for the test URL.
    EXPECT_EQ(describe(factory.queryProxy(QNetworkProxyQuery())), "3 10.0.0.9:3128");
    EXPECT_EQ(describe(factory.queryProxy(QNetworkProxyQuery(QStringLiteral("xmpp.example"), 5222))),
              "3 10.0.0.9:3128");
    // chat.example matches no rule, so the last line answers; its HTTPS entry is dropped, leaving
    // two.
    EXPECT_EQ(describe(factory.queryProxy(QNetworkProxyQuery(QStringLiteral("chat.example"), 5222))),
              "3 10.0.0.1:3128; 1 10.0.0.2:1081");

    PACProxyFactory empty(nullptr, QString());
    EXPECT_TRUE(empty.queryProxy(QNetworkProxyQuery(QUrl("http://a.example/"))).isEmpty());
    // The factory keeps using this parser rather than a copy. With a parser that has no script it
    // answers "no proxy", whereas the factory without a parser gives an empty list.
    ASSERT_FALSE(parser.parseString(""));
    EXPECT_EQ(describe(factory.queryProxy(QNetworkProxyQuery(QUrl("http://a.example/")))), "2 :0");
}

TEST(SystemProxyFactory, ReadsTheProxyEnvironment)
{
    qputenv("http_proxy", "http://10.0.0.7:3129");
    qunsetenv("no_proxy");
    SystemProxyFactory factory(QStringLiteral("http://check.example/ping"));
    const QList<QNetworkProxy> proxies = factory.queryProxy(QNetworkProxyQuery());
    ASSERT_FALSE(proxies.isEmpty());
    EXPECT_EQ(proxies.first().type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxies.first().hostName(), "10.0.0.7");
    EXPECT_EQ(proxies.first().port(), 3129);
    qunsetenv("http_proxy");
}
