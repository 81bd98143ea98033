// Cloud user tokens minted by PyJWT (tests/peers/mint_token.py) against the
// credentials manager, and the session activation against
// tests/peers/activation_server.py, which answers as each test tells it.
#include "services/credentialsmanager.h"
#include "services/tokenclaims.h"

#include "tests/app/testtools.h"
#include "tests/support/logcapture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using nuvel::credentials::CredentialsManager;
using nuvel::credentials::TokenClaims;
using nuvel::credentials::UserInfo;

namespace {

const char kIssuer[] = "auth.marquel.test";

// Repeatable key material: seed 1 gives 1, 32, 63 and so on, modulo 256. Another seed shifts every
// byte, and a shorter key with the same seed is a prefix of the longer one.
QByteArray keyBytes(int size, int seed)
{
    QByteArray key;
    for (int i = 0; i < size; ++i)
        key.append(char((i * 31 + seed) & 0xFF));
    return key;
}

// The short-key run configures a 32-byte key, which must refuse every token.
bool shortKeyRun()
{
    // The key is configured once per process, so the two key lengths need two runs. Tests that
    // depend on one length skip themselves in the other run.
    return !qEnvironmentVariableIsEmpty("LUMARO_CREDENTIALS_TEST_SHORT_KEY");
}

// The whole suite shares one server process and one temporary folder, and talks to the server
// through files there: port is read once at start, answer.json says how to reply, and requests
// lists what arrived.
class CredentialsManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        server = new QProcess;
        // Passes the server's error output through to the test's own, so a Python failure is
        // visible when the start times out.
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/activation_server.py"), folder->path()});
        const QString portFile = folder->filePath(QStringLiteral("port"));
        // The server picks up its folder from the command line and the port file appears once it
        // has started. The host setting cannot be built before that, as the file holds the port
        // number.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(portFile); }, 60000)) << "server did not start";
        QFile file(portFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString host = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(file.readAll().trimmed());
        // Both keys come from seed 1, so only the length differs between the runs. The setting
        // holds the key as Base64 text.
        const QByteArray configured = shortKeyRun() ? keyBytes(32, 1) : keyBytes(64, 1);
        testing_tools::setUpConfiguration(folder->path(),
                                          {{QStringLiteral("rest/authhost"), host},
                                           {QStringLiteral("rest/authkey"), QString::fromLatin1(configured.toBase64())},
                                           {QStringLiteral("rest/authissuer"), QLatin1String(kIssuer)}});
    }
    static void TearDownTestSuite()
    {
        server->kill();
        // The process has to be gone before its QProcess and the folder it uses are deleted.
        server->waitForFinished(10000);
        delete server;
        delete folder;
    }
    // The request list grows over the life of the server, so it is removed before each test to let
    // requests() show that test's traffic only. The answer file is left alone.
    void SetUp() override { QFile::remove(folder->filePath(QStringLiteral("requests"))); }

    // Makes the token in a separate Python process, so the manager is checked against another JWT
    // implementation. The default key equals the one configured in the normal run; pass another to
    // get a signature that must not verify. The trim drops the newline the tool may print after
    // the token.
    static QString mint(const QString& alg, const QJsonObject& payload, const QByteArray& key = keyBytes(64, 1))
    {
        return QString::fromLatin1(testing_tools::runTool(
                                       QStringLiteral("/usr/bin/python3"),
                                       {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/mint_token.py"), alg,
                                        QString::fromLatin1(key.toBase64()),
                                        QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))})
                                       .trimmed());
    }
    // Claims of a token that is valid from now for 300 seconds. The user's data sits in a nested
    // object under its own claim, apart from the registered claims.
    static QJsonObject payload(qint64 now)
    {
        return {{"iss", kIssuer},
                {"iat", now},
                {"nbf", now},
                {"exp", now + 300},
                {"mql-ud", QJsonObject {{"email", "ada@school.test"},
                                        {"name", "Ada"},
                                        {"avatar_url", "https://img.test/ada.png"},
                                        {"user_id", "u-17"}}}};
    }
    // Works on a copy, so the caller's object can serve as the base of many cases. An undefined
    // value removes the claim, which lets one helper build both wrong and missing claims.
    static QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
    {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        return object;
    }

    // The answer holds until the next call, even into later tests, so a test that depends on the
    // reply has to set it before it activates. A delay in seconds keeps the request pending for
    // that long.
    static void answer(int status, int delaySeconds = 0)
    {
        QFile file(folder->filePath(QStringLiteral("answer.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject {{"status", status}, {"delay", delaySeconds}}).toJson());
    }
    // Reads one JSON object per line. A missing file gives an empty list, which is how tests see
    // that nothing was sent.
    static QList<QJsonObject> requests()
    {
        QList<QJsonObject> result;
        QFile file(folder->filePath(QStringLiteral("requests")));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    result.append(QJsonDocument::fromJson(line).object());
        return result;
    }

    // Static because the suite-level set-up and tear-down have no fixture instance; both are valid
    // only between those two calls.
    static QTemporaryDir* folder;
    static QProcess* server;
};

QTemporaryDir* CredentialsManagerTest::folder = nullptr;
QProcess* CredentialsManagerTest::server = nullptr;

TEST_F(CredentialsManagerTest, OnlyAnHs512TokenOfTheIssuerWithinItsTimesIsAccepted)
{
    if (shortKeyRun())
        GTEST_SKIP() << "needs the 64-byte key";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject good = payload(now);
    struct Case
    {
        const char* name;
        QString token;
        bool accepted;
        // Null for the accepted case, which never reads it.
        const char* log; // a line the refusal must write
    };
    // Every token is minted before the first one is checked, from a single reading of the clock.
    // The two cases set 60 seconds ahead therefore hold only while minting and checking take less
    // than a minute.
    const Case cases[] = {
        {"right token", mint("HS512", good), true, nullptr},
        {"HS256 under the same key", mint("HS256", good), false, "Error verifying marquel token: algorithm HS256"},
        {"alg none", mint("none", good), false, "Error verifying marquel token:"},
        {"another key", mint("HS512", good, keyBytes(64, 2)), false, "Error verifying marquel token:"},
        {"another issuer", mint("HS512", with(good, "iss", "auth.elsewhere.test")), false, "claim iss does not match"},
        {"no issuer", mint("HS512", with(good, "iss", QJsonValue::Undefined)), false, "claim iss is missing"},
        {"expired one second ago", mint("HS512", with(good, "exp", now - 1)), false, "token expired"},
        {"not valid yet", mint("HS512", with(good, "nbf", now + 60)), false, "token not valid yet"},
        {"issued in the future", mint("HS512", with(good, "iat", now + 60)), false, "token issued in the future"},
        {"exp as text", mint("HS512", with(good, "exp", QString::number(now + 300))), false, "claim exp is not a number"},
        {"not a token", QStringLiteral("not.a.token"), false, "Error reading marquel token:"},
        {"empty", QString(), false, "Empty marquel token to check"},
    };
    CredentialsManager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so a line written for an earlier token cannot satisfy
        // this one.
        LogCapture log;
        const UserInfo user = manager.parseUserInfo(c.token);
        if (c.accepted) {
            EXPECT_EQ(user.email, QStringLiteral("ada@school.test"));
            EXPECT_EQ(user.name, QStringLiteral("Ada"));
            EXPECT_EQ(user.avatarUrl, QStringLiteral("https://img.test/ada.png"));
            EXPECT_EQ(user.userId, QStringLiteral("u-17"));
        } else {
            EXPECT_TRUE(user.isEmpty());
            EXPECT_TRUE(log.contains(QLatin1String(c.log))) << log.lines().join('\n').toStdString();
        }
        // The empty token is left out because every string contains the empty string, and the
        // check would fail on any line.
        if (!c.token.isEmpty())
            for (const QString& line : log.lines())
                EXPECT_FALSE(line.contains(c.token)) << "token logged";
    }
}

TEST_F(CredentialsManagerTest, AnExpiredTokenLogsTheDatesOfTheClaimsItHas)
{
    if (shortKeyRun())
        GTEST_SKIP() << "needs the 64-byte key";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    CredentialsManager manager;
    LogCapture log;
    // Expired by one second and without nbf: the two dates it has must be logged, and the line for
    // the missing one must not appear.
    EXPECT_TRUE(manager.parseUserInfo(mint("HS512", with(with(payload(now), "exp", now - 1), "nbf", QJsonValue::Undefined)))
                    .isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("WARN|Current date:")));
    EXPECT_TRUE(log.contains(QStringLiteral("WARN|Token issued at: ")
                             + QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODate)));
    EXPECT_TRUE(log.contains(QStringLiteral("WARN|Token expiration: ")
                             + QDateTime::fromSecsSinceEpoch(now - 1, Qt::UTC).toString(Qt::ISODate)));
    EXPECT_FALSE(log.contains(QStringLiteral("Token not valid before:")));

    // Only an expired token logs its dates.
    log.clear();
    // Refused as well, but for a start time in the future, so the dates must stay out of the log.
    EXPECT_TRUE(manager.parseUserInfo(mint("HS512", with(payload(now), "nbf", now + 60))).isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("Current date:")));
}

TEST_F(CredentialsManagerTest, AValidTokenWithoutUserDataGivesAnEmptyUser)
{
    if (shortKeyRun())
        GTEST_SKIP() << "needs the 64-byte key";
    CredentialsManager manager;
    const QString token = mint("HS512", with(payload(QDateTime::currentSecsSinceEpoch()), "mql-ud", QJsonValue::Undefined));
    // An empty user therefore does not by itself mean that the token was refused; here the
    // signature and times are right and only the user claim is absent.
    EXPECT_TRUE(manager.parseUserInfo(token).isEmpty());
}

TEST_F(CredentialsManagerTest, AKeyOfAnotherLengthRefusesEveryTokenWithoutLoggingIt)
{
    if (!shortKeyRun())
        GTEST_SKIP() << "the short-key run";
    // The same bytes as the configured key of this run, so the signature matches and only the
    // key's length can cause the refusal.
    const QByteArray shortKey = keyBytes(32, 1);
    CredentialsManager manager;
    LogCapture log;
    // libjwt itself would verify this token under the short key.
    EXPECT_TRUE(manager.parseUserInfo(mint("HS512", payload(QDateTime::currentSecsSinceEpoch()), shortKey)).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("WARN|Error verifying marquel token: the verification key")));
    // Searches for the Base64 form, which is how the key stands in the configuration.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QString::fromLatin1(shortKey.toBase64()))) << "key logged";
}

TEST(TokenClaimsTest, ClaimsAreCheckedWithoutLeeway)
{
    // A fixed time passed to the check, so the one-second edges do not depend on the real clock.
    const qint64 now = 1800000000;
    struct Case
    {
        const char* name;
        QJsonObject payload;
        QString issuer;
        bool accepted;
        // Kept apart from accepted, since only a passed exp sets it; every other refusal leaves it
        // false.
        bool expired;
    };
    const QJsonObject base {{"iss", "i"}, {"iat", now}, {"nbf", now}, {"exp", now + 1}};
    // Unlike the fixture's helper this one only inserts, so a null value stays in the payload as a
    // present claim of the wrong type.
    auto with = [](QJsonObject object, const char* key, const QJsonValue& value) {
        object.insert(QLatin1String(key), value);
        return object;
    };
    // The edges are not symmetric: iat and nbf may equal now, while exp must lie after it. With
    // now at 1800000000, an exp of 1800000001 passes and 1800000000 has expired.
    const Case cases[] = {
        {"all claims at their edges", base, "i", true, false},
        {"times are optional", QJsonObject {{"iss", "i"}}, "i", true, false},
        {"no configured issuer", base, "", false, false},
        {"empty payload", QJsonObject(), "i", false, false},
        {"issuer as number", with(base, "iss", 1), "i", false, false},
        {"exp equal to now", with(base, "exp", now), "i", false, true},
        {"nbf one second ahead", with(base, "nbf", now + 1), "i", false, false},
        {"iat one second ahead", with(base, "iat", now + 1), "i", false, false},
        {"nbf as text", with(base, "nbf", "0"), "i", false, false},
        {"iat as null", with(base, "iat", QJsonValue::Null), "i", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TokenClaims::Verdict verdict = TokenClaims::check(c.payload, c.issuer, now);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.expired, c.expired);
        // An error text must be present exactly when the claims are refused.
        EXPECT_EQ(verdict.error.isEmpty(), c.accepted);
    }
}

TEST_F(CredentialsManagerTest, ActivationSucceedsOnlyOnA2xxAnswer)
{
    if (shortKeyRun())
        GTEST_SKIP() << "needs the 64-byte key";
    const QString token = mint("HS512", payload(QDateTime::currentSecsSinceEpoch()));
    struct Case
    {
        int status;
        int delaySeconds;
        int expectedError; // -1: activateUserFinished
    };
    // The late answer outlasts the 10 s time-out: status 0.
    const Case cases[] = {{204, 0, -1}, {200, 0, -1}, {404, 0, 404}, {500, 0, 500}, {400, 0, 400}, {204, 14, 0}};
    // Each round uses a new manager, so signals of an earlier activation cannot reach these spies.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.delaySeconds);
        answer(c.status, c.delaySeconds);
        CredentialsManager manager;
        QSignalSpy finished(&manager, &CredentialsManager::activateUserFinished);
        QSignalSpy failed(&manager, &CredentialsManager::activateUserError);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(manager.activateUser(token));
        // Waits well past the manager's own time-out, so the late case ends by its error signal
        // and not by this limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() + failed.size() > 0; }, 45000));
        if (c.expectedError < 0) {
            EXPECT_EQ(finished.size(), 1);
            EXPECT_EQ(failed.size(), 0);
        } else {
            EXPECT_EQ(finished.size(), 0);
            ASSERT_EQ(failed.size(), 1);
            EXPECT_EQ(failed.at(0).at(0).toInt(), c.expectedError);
        }
        // Shows that the error came from the time-out and not from an early connection failure,
        // which could also report 0. The 500 ms allow for timer inaccuracy.
        if (c.delaySeconds > 0)
            EXPECT_GE(clock.elapsed(), CredentialsManager::kActivationTimeoutMs - 500);
        // Leaves room for a second signal, because an activation must report its end once only.
        QTest::qWait(50);
        EXPECT_EQ(finished.size() + failed.size(), 1);
    }
    const QList<QJsonObject> seen = requests();
    // One request per case, the timed-out one included, so neither an error status nor a time-out
    // leads to a second attempt.
    ASSERT_EQ(seen.size(), 6);
    for (const QJsonObject& request : seen) {
        EXPECT_EQ(request.value("method").toString(), QStringLiteral("PUT"));
        EXPECT_EQ(request.value("path").toString(), QStringLiteral("/api/session-activations"));
        EXPECT_EQ(request.value("accept").toString(), QStringLiteral("application/json"));
        EXPECT_EQ(request.value("authorization").toString(), QStringLiteral("Bearer ") + token);
        EXPECT_EQ(request.value("body").toString(), QStringLiteral("{}"));
    }
}

TEST_F(CredentialsManagerTest, ActivationRefusesWhatIsNotACompactToken)
{
    CredentialsManager manager;
    EXPECT_FALSE(manager.activateUser(QString()));
    // The token goes into the Authorization header, where a line break would begin a header of its
    // own.
    EXPECT_FALSE(manager.activateUser(QStringLiteral("a.b.c\r\nx-injected: 1")));
    // Gives a request sent by mistake time to reach the server before the list is checked.
    QTest::qWait(200);
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(CredentialsManagerTest, DestroyingTheManagerAbandonsAPendingActivation)
{
    // Three seconds of delay keep the answer outstanding while the manager is destroyed; the final
    // wait of 3.5 seconds outlasts it.
    answer(204, 3);
    {
        CredentialsManager manager;
        // Three dot-separated parts are enough here: activateUser looks at the token's form and
        // leaves its signature to the server.
        ASSERT_TRUE(manager.activateUser(QStringLiteral("a.b.c")));
        // Leaving the scope any earlier could destroy the manager before the request had reached
        // the server.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requests().isEmpty(); }, 20000));
    }
    // The answer arrives after the manager is gone; nothing may touch it.
    QTest::qWait(3500);
}

} // namespace
