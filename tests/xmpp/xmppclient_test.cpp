// The XMPP client against a real Prosody server, with slixmpp as the
// meetings service, as a watcher of the receiver's presence and as an
// intruder that answers in the service's place.
#include "logcapture.h"
#include "xmpp/iqnamespaces.h"
#include "xmpp/xmppclient.h"
#include "xmpptesting.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>

using xmpp::XMPPClient;

using xmpp_testing::waitUntil;

namespace {

// Behaviour deadlines, with room for a sanitizer build on busy cores.
constexpr int kStartMs = 60000;
// Also serves as the tolerance between a request's timestamp and the local clock.
constexpr int kAnswerMs = 30000;
// The client's own request time-out as the tests see it: they use it as the least time before a
// time-out report and, with a margin added, as the longest wait for one. It has to follow the
// client if that value changes.
constexpr int kRequestTimeoutMs = 10000;

// An unset variable gives an empty string, and as a port toInt() then gives 0, so the tests depend
// on the rig exporting these names.
QString env(const char* name) { return qEnvironmentVariable(name); }

// The slixmpp peers; their events are JSON lines on standard output.
class Peers
{
public:
    // start() returns before the script runs; a failed start shows only when the wait for the
    // "ready" event runs out. The namespaces are handed over as arguments, so script and client
    // use the same ones.
    Peers()
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/xmpp_peer.py"), QStringLiteral("--ns-meetings"),
                         xmpp::iq::FamilyNamespaces::meetings(), QStringLiteral("--ns-commands"),
                         xmpp::iq::FamilyNamespaces::commands()});
    }
    // Waits after the kill so that the process has ended before QProcess is destroyed.
    ~Peers()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // The first event that matches, waiting for it.
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs)
    {
        QJsonObject found;
        waitUntil(
            [&] {
                // Output is collected at each poll and the whole history is searched from the
                // start. An event that came before the call is therefore found, and asking twice
                // for the same name gives the same first event.
                read();
                for (const QJsonObject& event : m_events) {
                    if (match(event)) {
                        found = event;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        // Still an empty object after a time-out, which is what callers test with isEmpty().
        return found;
    }
    QJsonObject waitForEvent(const QString& name, int timeoutMs)
    {
        return waitFor([&](const QJsonObject& e) { return e.value("event").toString() == name; }, timeoutMs);
    }
    // Reading empties the channel, so a second call returns only what was written since the first.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    // Output arrives in arbitrary pieces. Complete lines are cut off and parsed, and a piece
    // without its newline stays in m_buffer until the rest comes: {"event":"rea followed by dy"}
    // and a newline makes one event.
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        int end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_events.append(QJsonDocument::fromJson(m_buffer.left(end)).object());
            // One more than the line's length, to drop the newline too; otherwise the next search
            // would find it again at position 0.
            m_buffer.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    // Only grows, in order of arrival; waitFor() depends on earlier events staying here.
    QList<QJsonObject> m_events;
};

// Everything the client tells, in order.
struct Heard
{
    // The lambdas hold this object's address, so a Heard has to stay where it was built; a copy
    // would receive nothing. Create it before login() so that no signal is missed.
    explicit Heard(XMPPClient& client)
    {
        QObject::connect(&client, &XMPPClient::connected, [this] { order << "connected"; });
        QObject::connect(&client, &XMPPClient::loginFail, [this] { order << "loginFail"; });
        QObject::connect(&client, &XMPPClient::disconnected, [this] { order << "disconnected"; });
        QObject::connect(&client, &XMPPClient::sslError, [this] { order << "sslError"; });
        QObject::connect(&client, &XMPPClient::error, [this](QXmppStanza::Error::Condition condition) {
            order << "error";
            conditions << condition;
        });
        QObject::connect(&client, &XMPPClient::createMeetingError, [this](const int& code) {
            order << "createMeetingError";
            // The code separates the cases: the service's own codes, such as 503, from 0 for a
            // request that timed out.
            createErrors << code;
            createErrorAfterMs << clock.elapsed();
        });
        QObject::connect(&client, &XMPPClient::createMeetingReceived, [this](xmpp::IQType) {
            order << "createMeetingReceived";
        });
        QObject::connect(&client, &XMPPClient::meetingCreatedReceived,
                         [this](xmpp::IQType type, QString id, QString uuid, QString muc, QString branding, int lobby) {
                             order << "meetingCreatedReceived";
                             created << QStringList{QString::number(type), id, uuid, muc, branding,
                                                    QString::number(lobby)};
                         });
        clock.start();
    }
    // Compares whole entries, so "disconnected" does not count as "connected". Entries are not
    // removed, so a second login makes the count 2.
    int count(const QString& what) const { return order.count(what); }

    QStringList order;
    QList<QXmppStanza::Error::Condition> conditions;
    QList<int> createErrors;
    QList<qint64> createErrorAfterMs;
    QList<QStringList> created;
    QElapsedTimer clock;
};

// Holds only helpers; tests that need their own CA file or proxy build the configuration and
// client themselves and run without the slixmpp peers.
class XmppClientTest : public ::testing::Test
{
protected:
    // An empty caFile is passed on as it is and stands for the system's certificate store.
    static QMap<QString, QString> values(const QString& caFile)
    {
        QMap<QString, QString> v = xmpp_testing::defaultXmppValues();
        v[QStringLiteral("cafile")] = caFile;
        return v;
    }

    // Connects to the loopback address but logs in to the rig's domain, which the server's
    // certificate is checked for separately from the TCP address. True means only that the attempt
    // has started; the outcome arrives later as connected or loginFail.
    static bool login(XMPPClient& client, const QString& password = QStringLiteral("receiver-pw"))
    {
        return client.login(QStringLiteral("127.0.0.1"), env("PROSODY_PORT").toInt(), QStringLiteral("receiver"),
                            env("PROSODY_DOMAIN"), QStringLiteral("tv"), password);
    }

    const QList<nuvel::ServiceDefinition> m_services{
        nuvel::ServiceDefinition(QStringLiteral("ws"), QHostAddress(QStringLiteral("127.0.0.1")), 8443)};
};

// A client that trusts the rig's CA, with the slixmpp peers up.
class XmppServiceTest : public XmppClientTest
{
protected:
    // Waits until the peers report ready, since a request sent earlier could find nobody to answer
    // it. On failure the script's error output goes into the message.
    void SetUp() override
    {
        ASSERT_FALSE(peers.waitForEvent("ready", kStartMs).isEmpty()) << peers.errors().toStdString();
    }

    // The order of these members matters: client takes the address of the configuration's manager,
    // and heard connects to client, so each needs the one before it to exist already.
    xmpp_testing::TestConfiguration configuration{values(env("PROSODY_CA"))};
    XMPPClient client{nullptr, &configuration.manager()};
    Peers peers;
    Heard heard{client};
};

// Walks one client through a full session, so later steps depend on earlier ones: the counts in
// heard add up over both logins and over all requests.
TEST_F(XmppServiceTest, LogsInPublishesItsStatusAndCreatesMeetings)
{
    // Opened before the first login, so the checks for the password and for the number of library
    // clients cover everything from the start.
    LogCapture log;
    ASSERT_TRUE(login(client));
    EXPECT_EQ(client.meetingsServiceAddress(), "meetings." + env("PROSODY_DOMAIN"));
    // One login at a time; jid only once connected.
    EXPECT_FALSE(login(client));
    // The refused second login must leave the first attempt running, which the wait for connected
    // below then shows. The text has to match exactly, both spaces included.
    EXPECT_TRUE(log.contains("Trying to make a login when not disconnected. Current state:  1"));
    EXPECT_EQ(client.jid(), "");
    ASSERT_TRUE(waitUntil([&] { return heard.count("connected") == 1; }, kStartMs)) << heard.order.join(' ').toStdString();
    // Put together from the user, domain and resource that login() passes.
    const QString ownJid = "receiver@" + env("PROSODY_DOMAIN") + "/tv";
    EXPECT_EQ(client.jid(), ownJid);
    EXPECT_FALSE(log.contains("receiver-pw"));

    client.updatePresence(QStringLiteral("2.25.0"), QStringLiteral("in-use"), QStringLiteral("linux"), 3);
    // Waits for a presence whose status is an object, passing over any that comes without one,
    // such as a plain presence seen before the update.
    const QJsonObject presence = peers.waitFor(
        [](const QJsonObject& e) { return e.value("event") == "presence" && e.value("status").isObject(); }, kAnswerMs);
    // The attendant count goes in as the number 3 and is expected back as the text "3".
    EXPECT_EQ(presence.value("status").toObject().toVariantMap(),
              (QVariantMap{{"version-tag", "2.25.0"}, {"status", "in-use"}, {"receiver-platform", "linux"},
                           {"attendants-connected", "3"}}));

    // The first argument travels as api-version, and the tests use it to pick how the peer reacts:
    // answer, error, error-echo, silent or intruder.
    ASSERT_TRUE(client.createMeeting(QStringLiteral("answer"), QStringLiteral("5.1"), m_services,
                                     QStringLiteral("Lumaro"), 5));
    ASSERT_TRUE(waitUntil([&] { return heard.created.size() == 1; }, kAnswerMs)) << heard.order.join(' ').toStdString();
    EXPECT_EQ(heard.created[0], (QStringList{"3", "m-1", "u-1", "m-1@muc.localhost", "Lumaro", "5"}));
    // Returns the first request the service saw, which is the one just sent.
    const QJsonObject request = peers.waitForEvent("request", kAnswerMs);
    EXPECT_EQ(request.value("type"), "set");
    EXPECT_EQ(request.value("from"), ownJid);
    EXPECT_EQ(request.value("to"), client.meetingsServiceAddress());
    // The request on the wire, as the service read it.
    const QString expected =
        QStringLiteral("<iq to='%1' xml:lang='en' from='%2' id='%3' type='set'><meetings xmlns='%4' ts='%5'>"
                       "<create-meeting api-version='answer' marquel-version='5.1' branding='Lumaro'><services>"
                       "<service name='ws' host='127.0.0.1' port='8443'/></services><lobby><size>5</size></lobby>"
                       "</create-meeting></meetings></iq>")
            .arg(client.meetingsServiceAddress(), ownJid, request.value("id").toString(),
                 xmpp::iq::FamilyNamespaces::meetings(), request.value("ts").toString());
    // The id and timestamp in the expected text are copied from the request, so this comparison
    // says nothing about their values; the timestamp is checked on its own below.
    EXPECT_EQ(xmpp_testing::xmlDifference(expected, request.value("xml").toString()), "");
    const qint64 ts = request.value("ts").toString().toLongLong();
    EXPECT_LE(qAbs(ts - QDateTime::currentMSecsSinceEpoch()), kAnswerMs);

    // Error answers, with or without the request echoed, are errors.
    ASSERT_TRUE(client.createMeeting(QStringLiteral("error"), QStringLiteral("5.1"), m_services, QString(), 0));
    // Each error is awaited before the next request goes out, which fixes the order of the codes
    // compared below: 503, then 500.
    ASSERT_TRUE(waitUntil([&] { return heard.createErrors.size() == 1; }, kAnswerMs));
    ASSERT_TRUE(client.createMeeting(QStringLiteral("error-echo"), QStringLiteral("5.1"), {}, QString(), 0));
    ASSERT_TRUE(waitUntil([&] { return heard.createErrors.size() == 2; }, kAnswerMs));
    EXPECT_EQ(heard.createErrors, (QList<int>{503, 500}));
    // An error answer that echoes create-meeting must not be mistaken for a request to create one.
    EXPECT_EQ(heard.count("createMeetingReceived"), 0);
    EXPECT_EQ(heard.created.size(), 1);

    ASSERT_TRUE(client.logout());
    // logout() only begins the disconnect. The state has already moved on, so a second call is
    // refused although the disconnected signal is still to come.
    EXPECT_FALSE(client.logout());
    EXPECT_TRUE(log.contains("Trying to disconnect when not in connected state. Current state:  3"));
    ASSERT_TRUE(waitUntil([&] { return heard.count("disconnected") == 1; }, kAnswerMs));
    EXPECT_EQ(client.state(), XMPPClient::Disconnected);

    // A new login reuses the library client and its managers.
    ASSERT_TRUE(login(client));
    ASSERT_TRUE(waitUntil([&] { return heard.count("connected") == 2; }, kStartMs));
    // The log covers both logins, so a count of 1 means the second one created no new library
    // client.
    EXPECT_EQ(log.count("creating new QXmppClient"), 1);
    ASSERT_TRUE(client.createMeeting(QStringLiteral("answer"), QStringLiteral("5.1"), {}, QString(), 0));
    ASSERT_TRUE(waitUntil([&] { return heard.created.size() == 2; }, kAnswerMs));
    // The answered requests left the table: nothing more fires after their time-out.
    QTest::qWait(kRequestTimeoutMs + 1000);
    // Still only 503 and 500; a request left in the table would have added a 0 during the wait.
    EXPECT_EQ(heard.createErrors.size(), 2);
}

// Covers a request nobody answers and one answered by the wrong sender. Both have to end the same
// way, with code 0 after the time-out and without a created meeting.
TEST_F(XmppServiceTest, UnansweredAndForeignAnswersTimeOut)
{
    ASSERT_TRUE(login(client));
    ASSERT_TRUE(waitUntil([&] { return heard.count("connected") == 1; }, kStartMs));

    LogCapture log;
    QElapsedTimer sent;
    // Started before either request is sent, so the time measured at the end cannot come out
    // shorter than the client's wait.
    sent.start();
    ASSERT_TRUE(client.createMeeting(QStringLiteral("silent"), QStringLiteral("5.1"), m_services, QString(), 0));
    ASSERT_TRUE(client.createMeeting(QStringLiteral("intruder"), QStringLiteral("5.1"), m_services, QString(), 0));
    // First the intruder has to have sent its answer, then the client has to have logged the
    // refusal; only after both does an empty created list prove anything.
    ASSERT_FALSE(peers.waitForEvent("intruder-sent", kAnswerMs).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return log.contains("which is not the meetings service"); }, kAnswerMs));
    EXPECT_TRUE(log.contains("intruder@" + env("PROSODY_DOMAIN")));
    EXPECT_TRUE(heard.created.isEmpty());

    ASSERT_TRUE(waitUntil([&] { return heard.createErrors.size() == 2; }, kRequestTimeoutMs + kAnswerMs));
    // Had the foreign answer completed its request, only the silent one would be left to time out
    // and the second 0 would be missing.
    EXPECT_EQ(heard.createErrors, (QList<int>{0, 0}));
    EXPECT_GE(sent.elapsed(), kRequestTimeoutMs);
    EXPECT_TRUE(heard.created.isEmpty());
}

// Also checks a request made before the login is through: createMeeting() returns false at once,
// yet its error signal still arrives when the time-out expires.
TEST_F(XmppClientTest, WrongPasswordIsNotAuthorizedThenLoginFails)
{
    xmpp_testing::TestConfiguration configuration(values(env("PROSODY_CA")));
    XMPPClient client(nullptr, &configuration.manager());
    Heard heard(client);
    LogCapture log;
    ASSERT_TRUE(login(client, QStringLiteral("not-the-pw")));
    // Not connected: nothing is sent, yet the request still ends with its time-out.
    QElapsedTimer sent;
    sent.start();
    EXPECT_FALSE(client.createMeeting(QStringLiteral("answer"), QStringLiteral("5.1"), {}, QString(), 0));
    ASSERT_TRUE(waitUntil([&] { return heard.count("loginFail") == 1; }, kStartMs)) << heard.order.join(' ').toStdString();
    // Only the first two entries are compared, as the createMeetingError of the unsent request may
    // follow them.
    EXPECT_EQ(heard.order.mid(0, 2), (QStringList{"error", "loginFail"}));
    EXPECT_EQ(heard.conditions, (QList<QXmppStanza::Error::Condition>{QXmppStanza::Error::NotAuthorized}));
    EXPECT_EQ(client.state(), XMPPClient::Disconnected);
    EXPECT_FALSE(log.contains("not-the-pw"));
    ASSERT_TRUE(waitUntil([&] { return heard.createErrors.size() == 1; }, kRequestTimeoutMs + kAnswerMs));
    // Code 0 marks the time-out; no service was reached that could have sent a code.
    EXPECT_EQ(heard.createErrors, QList<int>{0});
    EXPECT_GE(sent.elapsed(), kRequestTimeoutMs);
}

TEST_F(XmppClientTest, ServerOutsideTheTrustedCasGivesSslErrorAndNoLogin)
{
    // Another CA, and the system store (no CA file): neither vouches for the server.
    for (const QString& caFile : {env("PROSODY_OTHER_CA"), QString()}) {
        xmpp_testing::TestConfiguration configuration(values(caFile));
        XMPPClient client(nullptr, &configuration.manager());
        Heard heard(client);
        // Succeeds even with the wrong CA, because the certificate is looked at only later, during
        // the TLS handshake.
        ASSERT_TRUE(login(client));
        ASSERT_TRUE(waitUntil([&] { return heard.count("loginFail") == 1; }, kStartMs))
            << caFile.toStdString() << ": " << heard.order.join(' ').toStdString();
        // At least one, since a single handshake can report several certificate errors.
        EXPECT_GE(heard.count("sslError"), 1) << caFile.toStdString();
        EXPECT_EQ(heard.count("connected"), 0) << caFile.toStdString();
    }
}

// The process-wide proxy answer a system configuration would give.
class FixedProxyFactory : public QNetworkProxyFactory
{
public:
    explicit FixedProxyFactory(const QNetworkProxy& proxy) : m_proxy(proxy) {}
    // Ignores the query and gives the same proxy for each target, loopback included, so the
    // connection to the local server goes through it too.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override { return {m_proxy}; }

private:
    QNetworkProxy m_proxy;
};

TEST_F(XmppClientTest, SystemProxyCarriesTheStoredCredentials)
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port; the listener is then closed so that microsocks can
    // bind the same number.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess socks;
    socks.start(QStringLiteral("microsocks"), {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                               QString::number(port), QStringLiteral("-u"), QStringLiteral("puser"),
                                               QStringLiteral("-P"), QStringLiteral("ppass")});
    // The proxy needs a moment before it listens, so each poll tries a new connection of up to 200
    // ms. This has to happen before the factory is installed, or the trial socket would itself be
    // sent through the proxy.
    ASSERT_TRUE(waitUntil(
        [&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(200);
        },
        kStartMs));
    // Qt takes ownership of the factory. The proxy it returns has no user or password, so those
    // can come only from the ProxyLogin given to login().
    QNetworkProxyFactory::setApplicationProxyFactory(
        new FixedProxyFactory(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), port)));

    xmpp_testing::TestConfiguration configuration(values(env("PROSODY_CA")));
    struct Case
    {
        int type;
        const char* password;
        // Name of the Heard entry that the case has to end with.
        const char* outcome;
    };
    // System and auto-configured proxies take the stored credentials; a
    // wrong password shows they reached the proxy.
    for (const Case& c : {Case{4, "ppass", "connected"}, Case{3, "wrong", "loginFail"}, Case{3, "ppass", "connected"}}) {
        // A new client for each case, so no connection or credentials carry over; the wrong
        // password sits between two right ones.
        XMPPClient client(nullptr, &configuration.manager());
        Heard heard(client);
        LogCapture log;
        ASSERT_TRUE(client.login(QStringLiteral("127.0.0.1"), env("PROSODY_PORT").toInt(), QStringLiteral("receiver"),
                                 env("PROSODY_DOMAIN"), QStringLiteral("tv"), QStringLiteral("receiver-pw"),
                                 xmpp::ProxyLogin{c.type, QStringLiteral("puser"), QString::fromLatin1(c.password)}));
        ASSERT_TRUE(waitUntil([&] { return heard.count(c.outcome) == 1; }, kStartMs))
            << c.type << " " << c.password << ": " << heard.order.join(' ').toStdString();
        EXPECT_FALSE(log.contains(QString::fromLatin1(c.password)));
    }
    // The factory applies to the whole process, so it is removed for the tests that follow; Qt
    // deletes the old one here.
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    socks.kill();
    socks.waitForFinished(5000);
    // Read after the process has ended, when its output is complete. A client that bypassed the
    // proxy could also report connected, so the proxy's own log is what shows that traffic passed
    // through it.
    EXPECT_TRUE(socks.readAllStandardError().contains("connected to")) << "the proxy carried no connection";
}

} // namespace
