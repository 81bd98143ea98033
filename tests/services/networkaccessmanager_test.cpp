/*
 * Exercises the manager against a real HTTP server on loopback and, in the last two tests, through
 * a squid proxy. A test registers a handler for a URL, sends a GET to it and spins the event loop
 * until the handler has written the reply into an Outcome, which is then checked. The handler is
 * set before the request, since the manager itself deletes a reply that has none. The pool test
 * does without a server. The squid fixture changes the process-wide proxy, so it has to put it
 * back.
 */
#include "services/networkaccessmanager.h"

#include "httptestserver.h"
#include "squidproxy.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using nuvel::NetworkAccessManager;
using nuvel::NetworkAccessManagerPool;
using nuvel::ProxyCredentials;

namespace {

NetworkAccessManager::CredentialsReader noCredentials()
{
    return [] { return ProxyCredentials{}; };
}

struct Outcome
{
    int calls = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
};

// The handler owns the reply: it reads the body first and then frees it with deleteLater(),
// because the reply may still be emitting the signal that led here. It keeps a reference to the
// outcome, which must outlive any call.
NetworkAccessManager::ReplyHandler recordInto(Outcome& outcome)
{
    return [&outcome](QNetworkReply* reply) {
        ++outcome.calls;
        outcome.error = reply->error();
        outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        outcome.body = reply->readAll();
        reply->deleteLater();
    };
}

} // namespace

TEST(NetworkAccessManager, TimeOutCancelsSlowReplyWellBeforeServerAnswers)
{
    HttpTestServer server;
    NetworkAccessManager manager(nullptr, noCredentials());
    Outcome outcome;
    manager.setReplyHandler(server.url("/slow"), recordInto(outcome));

    QElapsedTimer clock;
    clock.start();
    // The server needs 5 s for /slow, so an end within 4 s can come only from the 300 ms time-out,
    // which shows as a cancelled operation.
    manager.get(QNetworkRequest(QUrl(server.url("/slow"))), 300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.calls > 0; }, 4000));
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.error, QNetworkReply::OperationCanceledError);
}

TEST(NetworkAccessManager, ReplyFinishingBeforeTimeOutIsLeftAlone)
{
    HttpTestServer server;
    NetworkAccessManager manager(nullptr, noCredentials());
    Outcome fast;
    Outcome untimed;
    manager.setReplyHandler(server.url("/ok"), recordInto(fast));
    manager.get(QNetworkRequest(QUrl(server.url("/ok"))), 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fast.calls > 0; }, 5000));
    // Past the time-out: a stale timer must not reach anything.
    QTest::qWait(500);
    EXPECT_EQ(fast.calls, 1);
    EXPECT_EQ(fast.error, QNetworkReply::NoError);
    EXPECT_EQ(fast.body, "hello");

    // Without a time-out only the server ends the request.
    manager.setReplyHandler(server.url("/slow"), recordInto(untimed));
    // 0 switches the time-out off; the wait of 15 s leaves room for the 5 s answer.
    manager.get(QNetworkRequest(QUrl(server.url("/slow"))), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return untimed.calls > 0; }, 15000));
    EXPECT_EQ(untimed.error, QNetworkReply::NoError);
    EXPECT_EQ(untimed.body, "late");
}

TEST(NetworkAccessManager, HandlersAreFoundByTheUrlSentTo)
{
    HttpTestServer server;
    NetworkAccessManager manager(nullptr, noCredentials());
    Outcome ok;
    Outcome missing;
    manager.setReplyHandler(server.url("/ok"), recordInto(ok));
    manager.setReplyHandler(server.url("/missing"), recordInto(missing));

    // Two requests to one URL reach the one handler, each once.
    manager.get(QNetworkRequest(QUrl(server.url("/ok"))), 5000);
    manager.get(QNetworkRequest(QUrl(server.url("/ok"))), 5000);
    manager.get(QNetworkRequest(QUrl(server.url("/missing"))), 5000);

    ASSERT_TRUE(QTest::qWaitFor([&] { return ok.calls == 2 && missing.calls == 1; }, 8000));
    EXPECT_EQ(missing.error, QNetworkReply::ContentNotFoundError);
    EXPECT_EQ(missing.status, 404);
    QTest::qWait(100);
    EXPECT_EQ(ok.calls, 2);
}

TEST(NetworkAccessManager, FollowedRedirectReachesTheHandlerOfTheOriginalUrl)
{
    HttpTestServer server;
    NetworkAccessManager manager(nullptr, noCredentials());
    Outcome redirected;
    Outcome target;
    QUrl finalUrl;
    // Wrapped to keep the final address: the reply's url() moves on to /ok when the redirect is
    // followed, so the manager can't look up the handler by it and has to use the address first
    // requested.
    manager.setReplyHandler(server.url("/redirect"), [&](QNetworkReply* reply) {
        finalUrl = reply->url();
        recordInto(redirected)(reply);
    });
    manager.setReplyHandler(server.url("/ok"), recordInto(target));

    QNetworkRequest request(QUrl(server.url("/redirect")));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    manager.get(request, 5000);

    ASSERT_TRUE(QTest::qWaitFor([&] { return redirected.calls == 1; }, 8000));
    EXPECT_EQ(redirected.error, QNetworkReply::NoError);
    EXPECT_EQ(redirected.status, 200);
    EXPECT_EQ(redirected.body, "hello");
    EXPECT_EQ(finalUrl, QUrl(server.url("/ok")));
    EXPECT_EQ(server.requests, 2);
    QTest::qWait(100);
    EXPECT_EQ(target.calls, 0);
}

TEST(NetworkAccessManager, ReplyWithoutHandlerIsDeletedByTheManager)
{
    HttpTestServer server;
    NetworkAccessManager manager(nullptr, noCredentials());
    // The QPointer turns null once the reply is destroyed, which here is the manager's work, as no
    // handler was set.
    QPointer<QNetworkReply> reply = manager.get(QNetworkRequest(QUrl(server.url("/ok"))), 5000);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply.isNull(); }, 5000));
}

TEST(NetworkAccessManager, AbortPendingRepliesCancelsRunningOnes)
{
    HttpTestServer server;
    NetworkAccessManager manager(nullptr, noCredentials());
    Outcome outcome;
    manager.setReplyHandler(server.url("/slow"), recordInto(outcome));
    manager.get(QNetworkRequest(QUrl(server.url("/slow"))), 0);
    manager.get(QNetworkRequest(QUrl(server.url("/slow"))), 0);
    // Both requests have to be at the server first, so that the abort hits running ones. They have
    // no time-out, and the 2 s allowed below are less than the server's 5 s, so only the abort can
    // end them in time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests == 2; }, 4000));
    manager.abortPendingReplies();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.calls == 2; }, 2000));
    EXPECT_EQ(outcome.error, QNetworkReply::OperationCanceledError);
}

TEST(NetworkAccessManagerPool, OneManagerPerOwnerUntilReleased)
{
    QObject owner;
    QObject other;
    NetworkAccessManager* first = NetworkAccessManagerPool::acquire(&owner);
    EXPECT_EQ(NetworkAccessManagerPool::acquire(&owner), first);
    EXPECT_NE(NetworkAccessManagerPool::acquire(&other), first);
    // A null pointer right after release(), with no event loop in between, means the manager is
    // deleted there and then.
    QPointer<NetworkAccessManager> released = first;
    NetworkAccessManagerPool::release(&owner);
    EXPECT_TRUE(released.isNull());
    // Compared with null and not with first, as a new manager may get the freed address.
    EXPECT_NE(NetworkAccessManagerPool::acquire(&owner), nullptr);
    NetworkAccessManagerPool::release(&owner);
    NetworkAccessManagerPool::release(&other);
}

// Requests through squid, which asks for Basic credentials.
class NetworkAccessManagerThroughSquid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", squid.port()));
    }
    void TearDown() override { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    // One GET through the proxy, waited for.
    Outcome fetch(NetworkAccessManager& manager, const QString& path)
    {
        // Qt leaves loopback hosts out of the application proxy, so origin.url() would go past
        // squid.
        const QString url = SquidProxy::originUrl(origin.serverPort(), path);
        // The manager keeps the handler after this function returns, so the handler shares the
        // outcome instead of pointing into the stack. A second fetch of the same path sets a new
        // handler, which has to take the place of the old one.
        auto outcome = std::make_shared<Outcome>();
        manager.setReplyHandler(url, [outcome](QNetworkReply* reply) { recordInto(*outcome)(reply); });
        manager.get(QNetworkRequest(QUrl(url)), 10000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->calls == 1; }, 10000)) << path.toStdString();
        return *outcome;
    }

    SquidProxy squid;
    HttpTestServer origin;
};

TEST_F(NetworkAccessManagerThroughSquid, ProxyCredentialsFromTheStoredSettings)
{
    ProxyCredentials stored{QStringLiteral("bob"), QStringLiteral("wrong")};
    int challenges = 0;
    // The reader captures stored by reference, so the password changed below reaches the manager
    // with the next challenge.
    NetworkAccessManager manager(nullptr, [&] {
        ++challenges;
        return stored;
    });

    // A wrong password is offered once, then the request fails.
    EXPECT_EQ(fetch(manager, "/ok").error, QNetworkReply::ProxyAuthenticationRequiredError);
    // Squid's first challenge is answered with the wrong password; the second finds the same one
    // in the settings and ends the request instead of looping.
    EXPECT_EQ(challenges, 2);
    EXPECT_EQ(origin.requests, 0);

    // The corrected password is offered without a new manager.
    stored.password = QStringLiteral("pa55");
    const Outcome corrected = fetch(manager, "/ok");
    EXPECT_EQ(corrected.error, QNetworkReply::NoError);
    EXPECT_EQ(corrected.body, "hello");
    EXPECT_TRUE(QTest::qWaitFor([&] { return squid.accessLog().contains(" bob "); }, 5000));

    // After an unrelated failure the stored credentials are offered again.
    EXPECT_EQ(fetch(manager, "/missing").error, QNetworkReply::ContentNotFoundError);
    EXPECT_EQ(fetch(manager, "/ok").error, QNetworkReply::NoError);
}

TEST_F(NetworkAccessManagerThroughSquid, MissingStoredPasswordGivesNoCredentials)
{
    NetworkAccessManager manager(nullptr, [] { return ProxyCredentials{QStringLiteral("bob"), QString()}; });
    EXPECT_EQ(fetch(manager, "/ok").error, QNetworkReply::ProxyAuthenticationRequiredError);
    EXPECT_EQ(origin.requests, 0);
}
