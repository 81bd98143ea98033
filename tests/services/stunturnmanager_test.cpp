// The credentials request against tests/peers/stunturn_server.py, which checks
// the signature with Python's hmac and answers as each test tells it.
#include "services/stunturnmanager.h"

#include "tests/app/testtools.h"
#include "tests/support/recordingpeer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using nuvel::stunturn::StunTurnManager;

namespace {

// Drives StunTurnManager against one scripted server that all fixture tests share. A test sets the
// next answer, calls requestIfExpired and reads the result from the stunTurnServerReady signal,
// whose arguments are the ICE servers and whether they came from the service. The requests
// recorded by the server then show whether the manager used its cache and how it signed. The key
// below goes to both the server and the configuration, since the signatures match only if both
// sides hold the same one.
const char kKey[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
const char kFallback[] = "stun:stun.marquel.invalid:19302";

class StunTurnManagerTest : public ::testing::Test
{
protected:
    // The server comes first because its URL goes into the configuration that the managers read.
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        server = new RecordingPeer(QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/stunturn_server.py"), folder->path(),
                                   {QLatin1String(kKey)});
        ASSERT_TRUE(server->started()) << "server did not start";
        testing_tools::setUpConfiguration(folder->path(), {{QStringLiteral("rest/stunturnhost"), server->url()},
                                                           {QStringLiteral("stunturn/sharedkey"), kKey}});
    }
    // The server is stopped before the folder it was given is removed.
    static void TearDownTestSuite()
    {
        delete server;
        delete folder;
    }
    // The server outlives each test, so its recorded requests are cleared to let every test count
    // from zero.
    void SetUp() override { server->clearRequests(); }

    // The answer stays in force for later requests until it is replaced; the delay holds it back
    // by that many seconds.
    static void answer(int status, const QByteArray& body, int delaySeconds = 0)
    {
        server->answer({{"status", status}, {"body", QString::fromUtf8(body)}, {"delay", delaySeconds}});
    }
    static QList<QJsonObject> requests() { return server->requests(); }
    static qvrtc::IceServers servers(const QSignalSpy& spy, int i) { return spy.at(i).at(0).value<qvrtc::IceServers>(); }
    // The fallback is a single STUN server without credentials, flagged false. The size is
    // asserted first because the lines after it index into the list.
    static void expectFallback(const QSignalSpy& spy, int i)
    {
        EXPECT_FALSE(spy.at(i).at(1).toBool());
        const qvrtc::IceServers fallback = servers(spy, i);
        ASSERT_EQ(fallback.servers.size(), 1u);
        EXPECT_EQ(fallback.servers[0].urls, std::vector<std::string> {kFallback});
        EXPECT_TRUE(fallback.servers[0].username.empty());
        EXPECT_TRUE(fallback.servers[0].password.empty());
    }

    static QTemporaryDir* folder;
    static RecordingPeer* server;
};

QTemporaryDir* StunTurnManagerTest::folder = nullptr;
RecordingPeer* StunTurnManagerTest::server = nullptr;

// Three URIs that become two ICE servers: the stun one stands alone without credentials, while
// turn and turns share an entry with the user name and password.
const QByteArray kAnswer = R"({"username": "1700000000:marquel", "password": "c2VjcmV0", "ttl": 86400,
    "uris": ["stun:a:3478", "turn:a:3478?transport=udp", "turns:a:5349"]})";

TEST_F(StunTurnManagerTest, SignedAnswerIsServedFromTheCacheUntilItExpires)
{
    answer(200, kAnswer);
    StunTurnManager manager;
    QSignalSpy ready(&manager, &StunTurnManager::stunTurnServerReady);
    manager.requestIfExpired();
    ASSERT_TRUE(ready.wait(20000));
    EXPECT_TRUE(ready.at(0).at(1).toBool());
    const qvrtc::IceServers first = servers(ready, 0);
    ASSERT_EQ(first.servers.size(), 2u);
    EXPECT_EQ(first.servers[0].urls, std::vector<std::string> {"stun:a:3478"});
    EXPECT_TRUE(first.servers[0].username.empty());
    EXPECT_EQ(first.servers[1].urls, (std::vector<std::string> {"turn:a:3478?transport=udp", "turns:a:5349"}));
    EXPECT_EQ(first.servers[1].username, "1700000000:marquel");
    EXPECT_EQ(first.servers[1].password, "c2VjcmV0");

    // Every later ask within the time-to-live is answered at once, without a request.
    for (int i = 1; i <= 3; ++i) {
        manager.requestIfExpired();
        // No wait here: a cached answer is emitted inside the call itself.
        ASSERT_EQ(ready.size(), i + 1);
        EXPECT_TRUE(ready.at(i).at(1).toBool());
        EXPECT_TRUE(servers(ready, i).servers == first.servers);
    }
    // Gives a request sent by mistake time to reach the server before the requests are counted.
    QTest::qWait(300);
    const QList<QJsonObject> seen = requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].value("path").toString(), QStringLiteral("/stunturn-api/rest/credentials"));
    EXPECT_EQ(seen[0].value("category").toString(), QStringLiteral("marquel"));
    EXPECT_EQ(seen[0].value("flavour").toString(), QStringLiteral("oem"));
    EXPECT_EQ(seen[0].value("content_type").toString(), QStringLiteral("application/json"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z]{20}$")).match(seen[0].value("rnd").toString()).hasMatch())
        << seen[0].value("rnd").toString().toStdString();
    // The server computes the signature itself and reports whether the two agree.
    EXPECT_TRUE(seen[0].value("sig_ok").toBool()) << seen[0].value("sig").toString().toStdString();
}

TEST_F(StunTurnManagerTest, AnswerWithoutTimeToLiveExpiresAtOnceAndEachRequestIsSignedAfresh)
{
    // With a time-to-live of 0 the answer is good for this one signal only, so the second ask has
    // to produce a second request with a random text of its own.
    answer(200, R"({"username": "u", "password": "p", "ttl": 0, "uris": ["stun:a:3478"]})");
    StunTurnManager manager;
    QSignalSpy ready(&manager, &StunTurnManager::stunTurnServerReady);
    manager.requestIfExpired();
    ASSERT_TRUE(ready.wait(20000));
    manager.requestIfExpired();
    ASSERT_TRUE(ready.wait(20000));
    EXPECT_TRUE(ready.at(1).at(1).toBool());
    const QList<QJsonObject> seen = requests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_NE(seen[0].value("rnd"), seen[1].value("rnd"));
    EXPECT_TRUE(seen[0].value("sig_ok").toBool());
    EXPECT_TRUE(seen[1].value("sig_ok").toBool());
}

TEST_F(StunTurnManagerTest, EveryFailureGivesTheFallbackAndIsNotCached)
{
    // The rows range from HTTP errors to well-formed answers without a usable server. The last one
    // mixes an unknown scheme with a number in place of a string, and neither may end up in the
    // list.
    const struct
    {
        const char* name;
        int status;
        QByteArray body;
    } cases[] = {
        {"refused", 403, R"({"message": "Invalid signature"})"},
        {"server error", 500, ""},
        {"not JSON", 200, "<html>maintenance</html>"},
        {"no URIs", 200, R"({"username": "u", "password": "p", "ttl": 86400, "uris": []})"},
        {"no known scheme", 200, R"({"username": "u", "password": "p", "ttl": 86400, "uris": ["http://a", 7]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.status, c.body);
        // A new manager for each row, so no state is carried over from the row before.
        StunTurnManager manager;
        QSignalSpy ready(&manager, &StunTurnManager::stunTurnServerReady);
        manager.requestIfExpired();
        ASSERT_TRUE(ready.wait(20000));
        expectFallback(ready, 0);
        // Nothing was kept: the next ask goes to the service again.
        answer(200, kAnswer);
        manager.requestIfExpired();
        ASSERT_TRUE(ready.wait(20000));
        EXPECT_TRUE(ready.at(1).at(1).toBool());
    }
}

TEST_F(StunTurnManagerTest, SlowServiceIsAbandonedAfterTheTimeOut)
{
    // The answer is valid but comes after 8 seconds, later than the manager waits, so only giving
    // up can lead to the fallback.
    answer(200, kAnswer, 8);
    StunTurnManager manager;
    QSignalSpy ready(&manager, &StunTurnManager::stunTurnServerReady);
    QElapsedTimer clock;
    clock.start();
    manager.requestIfExpired();
    ASSERT_TRUE(ready.wait(20000));
    // Qt's coarse timers may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), StunTurnManager::kRequestTimeoutMs * 9 / 10);
    EXPECT_EQ(requests().size(), 1);
    expectFallback(ready, 0);
}

TEST_F(StunTurnManagerTest, ManagerDestroyedWithARequestInFlightEmitsNothing)
{
    answer(200, kAnswer, 2);
    auto manager = std::make_unique<StunTurnManager>();
    QSignalSpy ready(manager.get(), &StunTurnManager::stunTurnServerReady);
    manager->requestIfExpired();
    // Waits until the server has seen the request, so the manager is destroyed while the answer is
    // still being held back.
    ASSERT_TRUE(QTest::qWaitFor([] { return !requests().isEmpty(); }, 20000));
    manager.reset();
    // Longer than the 2 second delay, so a late answer would have arrived by now.
    QTest::qWait(3000);
    EXPECT_TRUE(ready.isEmpty());
}

TEST(StunTurnRandomText, IsTwentyLowerCaseLetters)
{
    const QRegularExpression form(QStringLiteral("^[a-z]{20}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString text = StunTurnManager::randomText();
        EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
        seen.insert(text);
    }
    // With 26 letters in 20 places a chance repeat among 200 texts is practically impossible, so a
    // smaller set points to a generator that repeats itself.
    EXPECT_EQ(seen.size(), 200);
}

} // namespace
