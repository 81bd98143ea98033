// The web view's request guard: which addresses pass, which are refused, and
// how long a host's answer is kept. Host names resolve through a table here;
// the web view tests resolve through the system with a hosts file of their own.
#include "app/webrequestguard.h"

#include "logcapture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHash>
#include <QThread>

#include <atomic>

namespace {

using nuvel::WebRequestGuard;
using namespace std::chrono_literals;

QList<QHostAddress> addresses(std::initializer_list<const char*> texts)
{
    QList<QHostAddress> list;
    for (const char* text : texts)
        list << QHostAddress(QString::fromLatin1(text));
    return list;
}

const QHash<QString, QList<QHostAddress>>& names()
{
    static const QHash<QString, QList<QHostAddress>> table = {
        {"lan.test", addresses({"192.168.5.20"})},
        {"dual.test", addresses({"10.1.2.3", "2001:db8::5"})},
        {"loop.test", addresses({"127.0.0.1"})},
        {"loop-high.test", addresses({"127.45.6.7"})},
        {"mixed.test", addresses({"10.1.2.3", "::1"})},
        {"mapped.test", addresses({"::ffff:127.0.0.1"})},
        {"mapped-link.test", addresses({"::ffff:169.254.10.10"})},
        {"link.test", addresses({"169.254.1.1"})},
        {"link6.test", addresses({"fe80::1"})},
        {"zero.test", addresses({"0.0.0.0"})},
        {"zero6.test", addresses({"::"})},
    };
    return table;
}

QList<QHostAddress> fromTable(const QString& host)
{
    if (host == "slow.test")
        QThread::sleep(3);
    return names().value(host);
}

TEST(WebRequestGuardTest, AllowsWebPagesOnLanAddressesOnly)
{
    WebRequestGuard guard(nullptr, fromTable);
    const struct {
        const char* url;
        bool allowed;
    } rows[] = {
        {"about:blank", true},
        {"http://lan.test/page", true},
        {"https://dual.test:8443/x?y", true},
        {"HTTP://LAN.TEST/", true},
        {"http://192.168.5.20/", true},
        {"http://[2001:db8::1]/", true},
        {"about:config", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<b>x</b>", false},
        {"javascript:alert(1)", false},
        {"ftp://lan.test/", false},
        {"blob:http://lan.test/1234", false},
        {"http://127.0.0.1/", false},
        {"http://127.8.9.10:631/", false},
        {"http://[::1]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://0.0.0.0/", false},
        {"http://[::]/", false},
        {"http://169.254.169.254/latest", false},
        {"http://[fe80::1]/", false},
        {"http://localhost/", false},
        {"http://LOCALHOST./", false},
        {"http://printer.localhost/", false},
        {"http://loop.test/", false},
        {"http://loop-high.test/", false},
        {"http://mixed.test/", false},
        {"http://mapped.test/", false},
        {"http://mapped-link.test/", false},
        {"http://link.test/", false},
        {"http://link6.test/", false},
        {"http://zero.test/", false},
        {"http://zero6.test/", false},
        {"http://unknown.test/", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(guard.refuse(QUrl(QString::fromLatin1(row.url))).isEmpty(), row.allowed) << row.url;
}

TEST(WebRequestGuardTest, AnAnswerIsKeptAMinute)
{
    std::atomic<int> lookups {0};
    auto now = std::chrono::steady_clock::now();
    WebRequestGuard guard(
        nullptr,
        [&](const QString& host) {
            ++lookups;
            return fromTable(host);
        },
        [&] { return now; });
    EXPECT_TRUE(guard.refuse(QUrl("http://lan.test/a")).isEmpty());
    EXPECT_TRUE(guard.refuse(QUrl("http://lan.test/b.png")).isEmpty());
    EXPECT_FALSE(guard.refuse(QUrl("http://loop.test/")).isEmpty());
    EXPECT_FALSE(guard.refuse(QUrl("http://loop.test/again")).isEmpty());
    EXPECT_EQ(lookups, 2);
    now += WebRequestGuard::kAnswerLifetime - 1s;
    EXPECT_TRUE(guard.refuse(QUrl("http://lan.test/c")).isEmpty());
    EXPECT_EQ(lookups, 2);
    now += 2s;
    EXPECT_TRUE(guard.refuse(QUrl("http://lan.test/d")).isEmpty());
    EXPECT_EQ(lookups, 3);
    // Literal addresses are never looked up.
    EXPECT_FALSE(guard.refuse(QUrl("http://127.0.0.1/")).isEmpty());
    EXPECT_EQ(lookups, 3);
}

TEST(WebRequestGuardTest, ALookupThatTakesTooLongRefusesTheRequest)
{
    WebRequestGuard guard(nullptr, fromTable);
    QElapsedTimer timer;
    timer.start();
    const QString why = guard.refuse(QUrl("http://slow.test/"));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_LT(timer.elapsed(), 2900);
    // Other hosts still get their lookups while the slow one runs on.
    EXPECT_TRUE(guard.refuse(QUrl("http://lan.test/")).isEmpty());
}

TEST(WebRequestGuardTest, TheTableOfAnswersHasABound)
{
    std::atomic<int> lookups {0};
    LogCapture log;
    WebRequestGuard guard(nullptr, [&](const QString&) {
        ++lookups;
        return addresses({"10.0.0.9"});
    });
    for (int i = 0; i <= WebRequestGuard::kMaxAnswers; ++i)
        ASSERT_TRUE(guard.refuse(QUrl(QStringLiteral("http://h%1.test/").arg(i))).isEmpty());
    EXPECT_EQ(log.count("Too many host names"), 1);
    // The table started again: the first host is looked up once more.
    const int before = lookups;
    EXPECT_TRUE(guard.refuse(QUrl("http://h0.test/")).isEmpty());
    EXPECT_EQ(lookups, before + 1);
}

} // namespace
