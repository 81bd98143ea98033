// Device management end to end: a real Prosody server, slixmpp as the
// device-management service (devices@), an ordinary account (intruder@) and
// an attendant (watcher@); the receiver's XMPP client, messengers, cloud
// meeting and command handler in this program. Proxy changes go to squid, the
// update commands to the update service peer, the devices are the pulse rig's
// null sink. Answers are read as ElementTree reads them. Runs in the netns
// rig: link "la" carries 10.0.0.5 and the default route, and the proxy test
// file is served there, so that it is really proxied (Qt never proxies
// loopback targets).
#include "services/devicemanagement/briscamanager.h"

#include "app/core/settingslockcontroller.h"
#include "app/core/settingsmanager.h"
#include "app/system/systemmanager.h"
#include "rtc/audiomanagerdefault.h"
#include "rtc/webrtccore.h"
#include "services/proxyutils.h"
#include "services/updatecheckerlinux.h"
#include "services/versionmanager.h"
#include "tests/meeting/meetingfixture.h"
#include "tests/services/squidproxy.h"
#include "tests/services/updateserver.h"
#include "tests/support/networktools.h"
#include "tests/support/packetcapture.h"
#include "xmpp/iqnamespaces.h"

#include "logcapture.h"
#include "xmpppeer.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpServer>

using nuvel::BriscaManager;
using nuvel::Meeting;
using nuvel::SettingsLockController;
using nuvel::SettingsManager;
using nuvel::SystemManager;
using nuvel::VersionManager;
using xmpp::iq::FamilyNamespaces;
using namespace xmpp_peer;

namespace {

// Both limits come from XmppPeer, so the waits in this program follow the peer's own when those
// are changed there.
constexpr int kStartMs = XmppPeer::kStartMs;
constexpr int kAnswerMs = XmppPeer::kAnswerMs;
// How long to keep watching for an answer that must not come.
constexpr int kQuietMs = 1000;
// Handed to the update server and, as rest/clienttokenkey, to the receiver; both sides have to
// hold the same value.
const QString kUpdateKey = QStringLiteral("k3Y#lumaro-2025!");
// The link gets this address in SetUpTestSuite() and proxyTestServer is created with it. The two
// uses must agree, or the proxy test request would go to an address nobody serves.
const QString kAddress = QStringLiteral("10.0.0.5");
// Compared word for word with the reason attribute of a refused section, so a new wording in the
// handler has to be repeated here.
const QString kAttendants = QStringLiteral("Settings cannot be changed with attendants connected");

// The element's name without its namespace.
QString localName(const QJsonObject& tree)
{
    // ElementTree writes a name as {namespace}name, so "{urn:x}proxy" gives "proxy". Without a
    // namespace indexOf() returns -1, and mid(0) leaves the whole tag.
    const QString tag = tree.value("tag").toString();
    return tag.mid(tag.indexOf('}') + 1);
}

// Down the first children of these names; {} when one is missing.
QJsonObject find(QJsonObject tree, const QStringList& path)
{
    // Takes the first match on each level and never goes back to a later sibling: if the first
    // "commands" lacks the next name, the result is {} even when a second one has it. An empty
    // path gives the tree itself.
    for (const QString& name : path) {
        QJsonObject next;
        for (const QJsonValue& child : tree.value("children").toArray())
            if (localName(child.toObject()) == name) {
                next = child.toObject();
                break;
            }
        // An empty object can stand for "not found" because a matching child has at least its tag
        // and so is never empty.
        if (next.isEmpty())
            return {};
        tree = next;
    }
    return tree;
}

// Gives an empty list for {} as well, so the result of a failed find() can be passed in unchecked.
QList<QJsonObject> children(const QJsonObject& tree)
{
    QList<QJsonObject> list;
    for (const QJsonValue& child : tree.value("children").toArray())
        list << child.toObject();
    return list;
}

// A missing attribute, or a missing element passed as {}, gives a null string, which Qt treats as
// equal to "". A comparison with "" therefore cannot tell absent from empty.
QString attribute(const QJsonObject& tree, const QString& name)
{
    return tree.value("attrs").toObject().value(name).toString();
}

// Every attribute value of the tree and below.
QStringList attributeValues(const QJsonObject& tree)
{
    QStringList values;
    // Kept in a variable because toObject() returns a new object on each call, while begin() and
    // end() must belong to the same one.
    const QJsonObject attrs = tree.value("attrs").toObject();
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
        values << it.value().toString();
    // Goes down recursively, the element's own values before those of its children, so a secret is
    // found at whatever depth it stands.
    for (const QJsonObject& child : children(tree))
        values << attributeValues(child);
    return values;
}

// The servers, the two peers and the program's singletons live as long as the suite, while the
// meeting and the BriscaManager are made anew for each test. A test sends a command from one of
// the logged-in accounts and finds the answer by its id among the events the peer has collected.
// Stored settings outlive a test, so the tests set the values they rely on and take back proxies
// and locks.
class DeviceManagementTest : public MeetingFixture
{
protected:
    // The order matters: the servers are created first because their addresses go into the
    // settings, the settings must be there before the system manager starts, and the peers log in
    // last, when the receiver is online.
    static void SetUpTestSuite()
    {
        // These checks come before the link's address and the default route are changed, so a run
        // outside the rig stops without touching the machine's network.
        ASSERT_EQ(qgetenv("LUMARO_NETNS"), "1") << "needs the netns rig";
        ASSERT_FALSE(env("PROSODY_PORT").isEmpty()) << "needs the prosody rig";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "needs the pulse rig";
        base = new QTemporaryDir;
        const QString updates = base->filePath("updates");
        QDir().mkpath(updates);
        updateServer = new UpdateServer(updates, kUpdateKey);
        updateServer->trustCa();
        // Its 4096 bytes match the downloadSize announced in the update test.
        QFile package(updates + "/package.run");
        ASSERT_TRUE(package.open(QIODevice::WriteOnly));
        package.write(QByteArray(4096, '#'));
        package.close();

        network_tools::quietIpv6({QStringLiteral("la"), QStringLiteral("la-p")});
        // "replace" adds the address or route or changes the one that is there, so a second run in
        // the same namespace does not fail on an existing entry.
        network_tools::ip(QStringLiteral("addr replace %1/24 dev la").arg(kAddress));
        network_tools::ip(QStringLiteral("route replace default via 10.0.0.1 dev la"));
        // The network check on loopback is never proxied, so no proxy tried
        // here can make the receiver think it went offline; the proxy test
        // request goes to the link's address.
        checkServer = new network_tools::CheckServer;
        // Its address goes to every BriscaManager as the target of the proxy test request; SetUp()
        // passes it on.
        proxyTestServer = new network_tools::CheckServer(kAddress);
        // xmpp/devicemanager names the account whose commands are obeyed, the one the "svc"
        // session logs in with. The resource "tv" has to match receiverJid(), or the commands
        // would miss the receiver.
        setUpMeetingSuite({{"network/routeprobe", "192.0.2.53"},
                           {"netcheck/url", checkServer->url()},
                           {"xmpp/host", "127.0.0.1"},
                           {"xmpp/port", env("PROSODY_PORT")},
                           {"xmpp/domain", env("PROSODY_DOMAIN")},
                           {"xmpp/node", "receiver"},
                           {"xmpp/password", "receiver-pw"},
                           {"xmpp/resource", "tv"},
                           {"xmpp/cafile", env("PROSODY_CA")},
                           {"xmpp/devicemanager", "devices@" + env("PROSODY_DOMAIN")},
                           {"rest/updatehost", updateServer->base()},
                           {"rest/clienttokenkey", kUpdateKey}});
        // Must run before system->init(), because the wait below needs internet(), and
        // netcheck/url points at checkServer.
        checkServer->start();
        proxyTestServer->start();
        SettingsManager* settings = SettingsManager::instance();
        settings->setLocalmeeting(false);
        // A first start: no name is stored, so the receiver names itself after the machine.
        ASSERT_FALSE(QSettings(settings->fileName(), QSettings::IniFormat).contains("hostname"));
        SystemManager* system = SystemManager::instance();
        system->init();
        ASSERT_TRUE(waitFor([system] { return system->online() && system->internet(); }, kStartMs));

        // The pulse rig's speakers, read as the program reads them.
        qvrtc::WebRTCCore::instance()->init();
        // Has to follow the engine's init() and come before initDevices(), so that the device list
        // is filled when the system manager reads it.
        qvrtc::AudioManagerDefault::instance()->updateDevices();
        // The configuration test counts on this: it expects one audio output and one video input,
        // and no audio input.
        settings->setCameraEnable(false);
        system->initDevices();

        VersionManager* version = VersionManager::instance();
        // Created before init(), so the signal cannot be missed. No release has been set on the
        // update server yet, so the first check ends in updateError. Waiting for it here keeps it
        // out of the update test, which watches the same signal.
        QSignalSpy firstCheck(version, &VersionManager::updateError);
        version->init(system);
        ASSERT_TRUE(firstCheck.wait(kAnswerMs));

        // The service peer gets the namespaces from the program's own FamilyNamespaces, so that
        // both ends speak of the same ones.
        service = new XmppPeer("xmpp_peer.py", {"--ns-meetings", FamilyNamespaces::meetings(), "--ns-commands",
                                                FamilyNamespaces::commands()});
        // The names before the equals signs are what a test passes as "as" to pick the sending
        // session: "svc" for the device-management service, "other" for the stranger, "a" for the
        // attendant.
        clients = new XmppPeer("xmpp_clients_peer.py", {"svc=devices/svc", "other=intruder/y", "a=watcher/a"});
        ASSERT_TRUE(service->waitForReady(kStartMs)) << service->errors().toStdString();
        ASSERT_TRUE(clients->waitForReady(kStartMs)) << clients->errors().toStdString();
    }
    static void TearDownTestSuite()
    {
        // The peers go first, then the parts of the program that use the servers, then the
        // servers. The temporary directory is deleted last because its removal takes the update
        // server's files with it.
        delete clients;
        delete service;
        VersionManager::instance()->shutdown();
        qvrtc::WebRTCCore::instance()->deinit();
        delete proxyTestServer;
        delete checkServer;
        delete updateServer;
        MeetingFixture::TearDownTestSuite();
        delete base;
    }

    void SetUp() override
    {
        // The tests change the proxy of the shared system manager, so its connection is waited for
        // again before a meeting is built on it.
        SystemManager* system = SystemManager::instance();
        ASSERT_TRUE(waitFor([system] { return system->online() && system->internet(); }, kStartMs));
        MeetingFixture::SetUp();
        // Needs the meeting that MeetingFixture::SetUp() has just made and gets it as a bare
        // pointer; the fixture remains its owner.
        brisca = std::make_unique<BriscaManager>(BriscaManager::Services {
            SettingsManager::instance(), SystemManager::instance(), SettingsLockController::instance(),
            VersionManager::instance(), meeting.get(), proxyTestServer->url()});
        ASSERT_TRUE(startCloudMeeting()) << service->errors().toStdString();
    }
    void TearDown() override
    {
        // Goes before the fixture's TearDown(), since it still holds the pointer to the meeting
        // that is released there.
        brisca.reset();
        MeetingFixture::TearDown();
        // Qt's application proxy is shared by the whole process and would carry over into the next
        // test. This does not touch the stored proxy settings; the tests reset those with a
        // NO_PROXY change.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // Returns false when the meeting is not idle in time, which lets the ASSERT in SetUp() stop
    // the test with the service peer's errors.
    bool startCloudMeeting()
    {
        meeting->restart();
        return waitFor([&] { return meeting->status() == Meeting::MeetingIdle; }, kStartMs);
    }

    // The full address with its resource is needed: an iq sent to the bare address is handled by
    // the server and does not reach the client.
    static QString receiverJid() { return jid("receiver", "tv"); }

    // Sends without waiting, so that a test can put a second command behind one that is still
    // open; answerTo() does the waiting. The id must be new within the suite, because answers are
    // found by it alone.
    static void command(const QString& as, const QString& id, const QString& action, const QString& type = "set")
    {
        clients->send({{"as", as},
                       {"id", id},
                       {"to", receiverJid()},
                       {"type", type},
                       {"iq", QStringLiteral("<commands xmlns='%1' ts='%2'>%3</commands>")
                                  .arg(FamilyNamespaces::commands(), now(), action)}});
    }

    // Looks at what has arrived up to now and does not wait. It returns a list so that a test can
    // count answers and notice a second one.
    static QList<QJsonObject> answersTo(const QString& id)
    {
        return clients->matching([&](const QJsonObject& e) {
            return e.value("event") == "answer" && e.value("id").toString() == id;
        });
    }

    // Returns at once if the answer is already there, and {} after the time limit, whose missing
    // type then fails the caller's comparison. It gives the first answer even if there are more,
    // so "answered once" has to be checked with answersTo().
    static QJsonObject answerTo(const QString& id)
    {
        waitFor([&] { return !answersTo(id).isEmpty(); }, kAnswerMs);
        const QList<QJsonObject> answers = answersTo(id);
        return answers.isEmpty() ? QJsonObject() : answers.first();
    }

    // The reason of each refused section of a set-device-info error; {} for a result.
    static QMap<QString, QString> refusals(const QJsonObject& answer)
    {
        // An answer that never came also gives an empty map, so an empty map alone does not prove
        // success; the type has to be compared as well.
        QMap<QString, QString> reasons;
        const QJsonObject info = find(answer.value("tree").toObject(), {"commands", "set-device-info", "device-info"});
        for (const QJsonObject& section : children(info))
            reasons.insert(localName(section), attribute(section, "reason"));
        return reasons;
    }

    // A settings change by the service, sent again while the handler is still
    // busy with the fall-back after an earlier failed proxy change.
    QJsonObject change(const QString& id, const QString& deviceInfo)
    {
        QJsonObject answer;
        // The peer lives as long as the suite: every attempt gets an id of its own.
        static int sequence = 0;
        // Ten attempts with half a second between them leave the fall-back about five seconds,
        // plus the time the answers take.
        for (int attempt = 0; attempt < 10; ++attempt) {
            // The counter is shared by all tests and never starts again, so "reset", used in two
            // tests, still gives two different ids. With a reused id answerTo() would return the
            // earlier answer.
            const QString attemptId = id + "-" + QString::number(++sequence);
            command("svc", attemptId, "<set-device-info><device-info>" + deviceInfo + "</device-info></set-device-info>");
            answer = answerTo(attemptId);
            // Repeats only if every section was refused as busy: with background-image and proxy
            // both busy the count is 2 of 2. A result, a time-out or one differing reason goes
            // straight back to the caller.
            const QStringList reasons = refusals(answer).values();
            if (reasons.isEmpty() || reasons.count("Settings change in progress") != reasons.size())
                return answer;
            // Keeps the event loop running while it waits. The handler lives in this same process
            // and could not finish its fall-back during a plain sleep.
            QTest::qWait(500);
        }
        // Still busy after the last attempt: the caller gets that refusal, and its own
        // expectations report it.
        return answer;
    }

    // Plain pointers, because TearDownTestSuite() deletes them in a fixed order that static
    // destructors would not give.
    static QTemporaryDir* base;
    static UpdateServer* updateServer;
    static network_tools::CheckServer* checkServer;
    static network_tools::CheckServer* proxyTestServer;
    static XmppPeer* service;
    // Collects the events of the whole suite, not of one test.
    static XmppPeer* clients;
    std::unique_ptr<BriscaManager> brisca;
};

// Null until set-up reaches them, so deleting them does nothing if an ASSERT ends SetUpTestSuite()
// early.
QTemporaryDir* DeviceManagementTest::base = nullptr;
UpdateServer* DeviceManagementTest::updateServer = nullptr;
network_tools::CheckServer* DeviceManagementTest::checkServer = nullptr;
network_tools::CheckServer* DeviceManagementTest::proxyTestServer = nullptr;
XmppPeer* DeviceManagementTest::service = nullptr;
XmppPeer* DeviceManagementTest::clients = nullptr;

TEST_F(DeviceManagementTest, PairingIsAnsweredWithTheReceiverThenShown)
{
    // Starts before the command is sent, so that the check at the end covers all that was logged
    // while it was handled.
    LogCapture log;
    QSignalSpy requests(brisca.get(), &BriscaManager::addDeviceRequest);
    QSignalSpy confirmations(brisca.get(), &BriscaManager::addDeviceConfirmation);
    command("svc", "pair-1", "<add-device-request code='ZX81-4711' timeout='300'/>");
    const QJsonObject answer = answerTo("pair-1");
    ASSERT_EQ(answer.value("type"), "result") << answer.value("xml").toString().toStdString();
    const QJsonObject request = find(answer.value("tree").toObject(), {"add-device-request"});
    EXPECT_EQ(attribute(request, "name"), QHostInfo::localHostName());
    // SetUpTestSuite() made sure that no name was stored, so a value in the file now was written
    // by the receiver itself.
    EXPECT_EQ(QSettings(SettingsManager::instance()->fileName(), QSettings::IniFormat).value("hostname"),
              QHostInfo::localHostName());
    EXPECT_EQ(attribute(request, "receiver-platform"), "debian");
    // An ASSERT, since first() on an empty list would be invalid.
    ASSERT_EQ(requests.size(), 1);
    // The code arrives unchanged and the timeout as a number: '300' becomes 300.
    EXPECT_EQ(requests.first(), (QList<QVariant> {"ZX81-4711", 300LL}));

    command("svc", "pair-2", "<add-device-confirmation user-name='ann' account-name='school'/>");
    EXPECT_EQ(answerTo("pair-2").value("type"), "result");
    EXPECT_EQ(confirmations.size(), 1);
    // Still one: the confirmation must not be taken for another pairing request.
    EXPECT_EQ(requests.size(), 1);
    // The code reached the user interface, and no log line.
    EXPECT_FALSE(log.contains("ZX81-4711"));
}

TEST_F(DeviceManagementTest, TheConfigurationShowsOnlyWhetherSecretsAreSet)
{
    SquidProxy squid;
    LogCapture log;
    // Sets a lock code and a proxy password that occur nowhere else in the commands, so finding
    // either later means that it leaked.
    const QJsonObject set = change("secrets", QStringLiteral("<lock-settings enabled='true' code='7391'/>"
                                                             "<proxy type='HTTP' host='127.0.0.1' port='%1' user='bob' "
                                                             "password='pa55'/>")
                                                  .arg(squid.port()));
    ASSERT_EQ(set.value("type"), "result") << set.value("xml").toString().toStdString();
    // Together with the password check below this proves that both secrets are really stored;
    // without it the masked answer could hide a change that never took place.
    ASSERT_TRUE(SettingsLockController::instance()->hasLock());
    SettingsManager* settings = SettingsManager::instance();
    ASSERT_EQ(settings->proxyPassword(), "pa55");
    // A chosen output and no chosen camera give one selected and one unselected entry in the list
    // checked below.
    settings->setPlayoutDevice("Null Output");
    settings->setCameraDevice(QString());

    command("svc", "info-1", "<get-device-info/>", "get");
    const QJsonObject answer = answerTo("info-1");
    ASSERT_EQ(answer.value("type"), "result") << answer.value("xml").toString().toStdString();
    const QJsonObject info = find(answer.value("tree").toObject(), {"get-device-info", "device-info"});
    EXPECT_EQ(attribute(find(info, {"device"}), "name"), QHostInfo::localHostName());
    EXPECT_EQ(attribute(find(info, {"lock-settings"}), "enabled"), "true");
    EXPECT_EQ(attribute(find(info, {"lock-settings"}), "code"), "****");
    const QJsonObject proxy = find(info, {"proxy"});
    EXPECT_EQ(attribute(proxy, "type"), "HTTP");
    EXPECT_EQ(attribute(proxy, "host"), "127.0.0.1");
    EXPECT_EQ(attribute(proxy, "port"), QString::number(squid.port()));
    EXPECT_EQ(attribute(proxy, "user"), "bob");
    // The same eight asterisks are sent back in the settings test, where they mean "keep the
    // stored password".
    EXPECT_EQ(attribute(proxy, "password"), "********");
    // These settings are only required to be reported; their values are left open.
    for (const char* flag : {"cloud-connections", "file-sharing", "pin", "airplay"})
        EXPECT_FALSE(attribute(find(info, {flag}), "enabled").isEmpty()) << flag;
    // No microphone list while the own camera and microphone are off; the
    // engine always lists its one logical camera.
    QStringList devices;
    // Joins each device into one line, so that element name, type, id, selection and order are
    // compared together: an audio element of type output with id "Null Output" that is selected
    // gives "audio output Null Output true".
    for (const QJsonObject& device : children(find(info, {"media-devices"})))
        devices << QStringLiteral("%1 %2 %3 %4")
                       .arg(localName(device), attribute(device, "type"), attribute(device, "id"),
                            attribute(device, "selected"));
    EXPECT_EQ(devices, QStringList({"audio output Null Output true", "video input Camera false"}));

    // Compares whole attribute values, so a longer value that merely contains these characters
    // does not fail the test.
    for (const QJsonObject& event : clients->events())
        for (const QString& value : attributeValues(event.value("tree").toObject()))
            EXPECT_TRUE(value != "pa55" && value != "7391") << event.value("xml").toString().toStdString();
    for (const QString& line : log.lines()) {
        // The password is not allowed anywhere in a line. The code is four plain digits that could
        // turn up inside a port or a time, so it counts only in quotes or after an equals sign.
        EXPECT_FALSE(line.contains("pa55")) << line.toStdString();
        EXPECT_FALSE(line.contains("'7391'") || line.contains("\"7391\"") || line.contains("=7391"))
            << line.toStdString();
    }

    // Lock and proxy are stored settings and would otherwise stay for the tests that follow.
    EXPECT_EQ(change("clean", "<lock-settings enabled='false'/><proxy type='NO_PROXY'/>").value("type"), "result");
    EXPECT_FALSE(SettingsLockController::instance()->hasLock());
}

TEST_F(DeviceManagementTest, SettingsChangesWithoutAttendants)
{
    SquidProxy squid;
    // Takes requests without credentials, unlike the one above, and so can show whether the
    // receiver sends any along.
    SquidProxy open(SquidProxy::Open);
    // Nothing listens on this port, so a connection to it is refused at once instead of running
    // into a time-out.
    const quint16 closedPort = freeLocalPort();
    SettingsManager* settings = SettingsManager::instance();
    SettingsLockController* lock = SettingsLockController::instance();
    const QString background = QStringLiteral("https://pictures.example/bg.png");
    // Its four places are host, port, user and password, in that order.
    const QString manual = QStringLiteral("<proxy type='HTTP' host='%1' port='%2' user='%3' password='%4'/>");
    const QString port = QString::number(squid.port());
    // The rows run in order and build on each other. A refused row has to leave the value of an
    // earlier one: after the empty lock code, 1234 must still open the lock, and after the wrong
    // password, "pa55" must still be stored. Moving or removing a row can therefore break those
    // below it.
    const struct
    {
        const char* name;
        QString deviceInfo;
        QMap<QString, QString> refused;
        std::function<void()> check;
    } rows[] = {
        {"https background", "<background-image url='" + background + "'/>", {},
         [&] { EXPECT_EQ(settings->background(), background); }},
        {"file background", "<background-image url='file:///etc/passwd'/>",
         {{"background-image", "Invalid background address"}}, [&] { EXPECT_EQ(settings->background(), background); }},
        {"lock set", "<lock-settings enabled='true' code='1234'/>", {}, [&] { EXPECT_TRUE(lock->hasLock()); }},
        {"empty lock code", "<lock-settings enabled='true'/>", {{"lock-settings", "Invalid lock code"}},
         [&] { EXPECT_TRUE(lock->checkPin("1234")); }},
        {"lock removed", "<lock-settings enabled='false'/>", {}, [&] { EXPECT_FALSE(lock->hasLock()); }},
        {"proxy with its credentials", manual.arg("127.0.0.1", port, "bob", "pa55"), {},
         [&] {
             // 1 is the stored type for an HTTP proxy; the row without a proxy expects 0.
             EXPECT_EQ(settings->proxyType(), 1);
             EXPECT_EQ(settings->proxyPort(), port);
             EXPECT_EQ(settings->proxyPassword(), "pa55");
             // The user name in squid's log shows that the test request really went through the
             // proxy with its credentials, not just that the settings were stored.
             EXPECT_TRUE(squid.accessLog().contains(" bob ")) << squid.accessLog().toStdString();
         }},
        {"wrong password", manual.arg("127.0.0.1", port, "bob", "wrong"),
         {{"proxy", "proxy authentication incorrect"}}, [&] { EXPECT_EQ(settings->proxyPassword(), "pa55"); }},
        {"closed port", manual.arg("127.0.0.1", QString::number(closedPort), "bob", "********"),
         {{"proxy", "Network Error"}}, [&] { EXPECT_EQ(settings->proxyPort(), port); }},
        {"same host, password placeholder", manual.arg("127.0.0.1", port, "bob", "********"), {},
         [&] { EXPECT_EQ(settings->proxyPassword(), "pa55"); }},
        {"another host without credentials",
         QStringLiteral("<proxy type='HTTP' host='localhost' port='%1'/>").arg(open.port()), {},
         [&] {
             EXPECT_EQ(settings->proxyIp(), "localhost");
             // The stored user and password belong to the former host and must not move on to a
             // new one.
             EXPECT_EQ(settings->proxyUser(), "");
             EXPECT_EQ(settings->proxyPassword(), "");
             // Without this check the next one would also pass if no request had reached the proxy
             // at all.
             EXPECT_FALSE(open.accessLog().isEmpty());
             EXPECT_FALSE(open.accessLog().contains("bob")) << open.accessLog().toStdString();
         }},
        {"no proxy", "<proxy type='NO_PROXY'/>", {}, [&] { EXPECT_EQ(settings->proxyType(), 0); }},
        {"media devices",
         "<media-devices><audio type='output' id='Null Output' name='Null Output' selected='true'/>"
         "<audio type='input' id='Monitor of Null Output' name='Monitor of Null Output' selected='true'/>"
         "</media-devices>",
         {},
         [&] {
             EXPECT_EQ(settings->playoutDevice(), "Null Output");
             EXPECT_EQ(settings->recordingDevice(), "Monitor of Null Output");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QJsonObject answer = change(row.name, row.deviceInfo);
        // The expected type follows from the row: one refused section is enough to make the answer
        // an error.
        EXPECT_EQ(answer.value("type"), row.refused.isEmpty() ? "result" : "error")
            << answer.value("xml").toString().toStdString();
        EXPECT_EQ(refusals(answer), row.refused) << answer.value("xml").toString().toStdString();
        // Runs for refused rows too, where it shows that the earlier values are still in place.
        row.check();
    }

    // The settings page stores other settings later: a failed remote change
    // falls back to those, not to what the handler applied before.
    nuvel::ProxyUtils* page = SystemManager::instance()->proxy();
    page->restoreProxySettings();
    page->setProxyType(nuvel::ProxyUtils::HttpProxy);
    page->setProxyIp("127.0.0.1");
    page->setProxyPort(QString::number(open.port()));
    page->applyProxySettings();
    ASSERT_TRUE(waitFor([&] { return page->isReady() && settings->proxyIp() == "127.0.0.1"; }, kAnswerMs));
    const QJsonObject refused = change("after the page", manual.arg("127.0.0.1", QString::number(closedPort), "", ""));
    EXPECT_EQ(refusals(refused), (QMap<QString, QString> {{"proxy", "Network Error"}}));
    // Accepted once the fall-back has run.
    EXPECT_EQ(change("after the fall-back", "<airplay enabled='false'/>").value("type"), "result");
    EXPECT_EQ(settings->proxyType(), 1);
    EXPECT_EQ(settings->proxyIp(), "127.0.0.1");
    // The port decides here: host and type are the same for the page's proxy and for the one that
    // failed.
    EXPECT_EQ(settings->proxyPort(), QString::number(open.port()));
    EXPECT_EQ(change("reset", "<proxy type='NO_PROXY'/>").value("type"), "result");
}

TEST_F(DeviceManagementTest, WithAnAttendantNothingChanges)
{
    SettingsManager* settings = SettingsManager::instance();
    // Gives all four settings values that differ from those sent below, so that a change slipping
    // through would be seen.
    settings->setBackground(QString());
    settings->setAirplay(false);
    settings->setPlayoutDevice("Null Output");
    settings->setRecordingDevice(QString());
    // Joins as a real attendant would, with the id and pin of the running meeting.
    clients->send({{"as", "a"},
                   {"id", "join-a"},
                   {"to", receiverJid()},
                   {"type", "set"},
                   {"iq", QStringLiteral("<marquel-signaling xmlns='%1' ts='%2' from='uA' to='admin-receiver' "
                                         "source='uA'><connect-to-meeting name='n' device-type='web' "
                                         "device-os='linux' meeting-id='%3' pin='%4' width='10' height='10'/>"
                                         "</marquel-signaling>")
                              .arg(FamilyNamespaces::marquelSignaling(), now(), meeting->id(), meeting->pin())}});
    // The change must not be sent before the session counts, since without an attendant it would
    // be accepted.
    ASSERT_TRUE(waitFor([&] { return meeting->sessionsCount() == 1; }, kAnswerMs));

    // Three sections in one command: each has to come back with its own refusal, not just the
    // first.
    const QJsonObject answer =
        change("busy", "<background-image url='https://pictures.example/bg.png'/><airplay enabled='true'/>"
                       "<media-devices><audio type='input' id='mic' name='mic' selected='true'/>"
                       "<audio type='output' id='Speaker' name='Speaker' selected='true'/></media-devices>");
    EXPECT_EQ(answer.value("type"), "error");
    const QMap<QString, QString> expected {
        {"background-image", kAttendants}, {"airplay", kAttendants}, {"media-devices", kAttendants}};
    EXPECT_EQ(refusals(answer), expected) << answer.value("xml").toString().toStdString();
    EXPECT_EQ(settings->background(), QString());
    EXPECT_FALSE(settings->airplay());
    EXPECT_EQ(settings->playoutDevice(), "Null Output");
    EXPECT_EQ(settings->recordingDevice(), QString());
}

TEST_F(DeviceManagementTest, UpdateCommandsAreAnsweredOnceEach)
{
    VersionManager* version = VersionManager::instance();
    // Long enough for a second command to be answered while the first waits.
    auto* checker = dynamic_cast<nuvel::UpdateCheckerLinux*>(version->checker());
    // The stall time-out is set through the Linux checker, which the general interface of
    // version->checker() does not show.
    ASSERT_TRUE(checker);
    // kAnswerMs has to be longer than these ten seconds, because the waits for the failed download
    // and for the answer to "first" both last until the stall is noticed.
    checker->setDownloadStallTimeout(std::chrono::milliseconds(10000));
    // The refusal has to be an error with code 400 that also carries the update command back.
    const auto updateError = [](const QJsonObject& answer) {
        const QJsonObject error = answer.value("tree").toObject();
        return answer.value("type") == "error" && attribute(error, "code") == "400"
            && !find(error, {"commands", "update"}).isEmpty();
    };

    // Scheduled updates are refused at once.
    command("svc", "later", "<update immediate='false' when='4102444800000'/>");
    EXPECT_TRUE(updateError(answerTo("later"))) << answerTo("later").value("xml").toString().toStdString();

    // No release: the service answers 204.
    updateServer->clearInfo();
    command("svc", "none", "<update immediate='true'/>");
    EXPECT_TRUE(updateError(answerTo("none"))) << answerTo("none").value("xml").toString().toStdString();

    // A release: answered when it is announced; its download then stalls and fails on its own.
    QSignalSpy downloadFailed(version, &VersionManager::updateError);
    // The spy above exists before the release does, so the failure cannot slip by. The md5Sum is a
    // mere filler: the download stalls before there is a whole file to compare.
    updateServer->setInfo(200, QJsonDocument(QJsonObject {{"downloadUrl", updateServer->url("/pkg/stall/package.run")},
                                                          {"downloadSize", 4096},
                                                          {"md5Sum", QString(32, 'f')},
                                                          {"appVersionCode", 123},
                                                          {"appVersionTag", "2.26.0"},
                                                          {"updateMethod", "installer"},
                                                          {"releaseNotes", "Fixes"},
                                                          {"forced", true}})
                                   .toJson(QJsonDocument::Compact));
    command("svc", "now", "<update immediate='true'/>");
    EXPECT_EQ(answerTo("now").value("type"), "result") << answerTo("now").value("xml").toString().toStdString();
    // The failed download must be over before the next command, or "first" would itself meet a
    // running one and be refused like "second".
    ASSERT_TRUE(downloadFailed.wait(kAnswerMs));

    // The release is known now: the next update waits for its own download,
    // and a second one meanwhile is refused; the first is still answered once.
    command("svc", "first", "<update immediate='true'/>");
    // Makes sure that "first" is already waiting for its download when "second" arrives.
    ASSERT_TRUE(waitFor([&] { return version->downloading(); }, kAnswerMs));
    command("svc", "second", "<update immediate='true'/>");
    EXPECT_TRUE(updateError(answerTo("second")));
    // Shows that the refusal went to "second" alone. The next line then waits until the stall ends
    // the download and "first" gets its own error.
    EXPECT_TRUE(answersTo("first").isEmpty());
    EXPECT_TRUE(updateError(answerTo("first")));
    // Gives a late second answer time to arrive before the answers are counted.
    QTest::qWait(kQuietMs);
    for (const char* id : {"later", "none", "now", "first", "second"})
        EXPECT_EQ(answersTo(id).size(), 1) << id;
}

TEST_F(DeviceManagementTest, RebootsAreRefusedAndStrangersAreForbidden)
{
    SettingsManager* settings = SettingsManager::instance();
    // An empty background makes it visible if the stranger's change is carried out.
    settings->setBackground(QString());
    QSignalSpy requests(brisca.get(), &BriscaManager::addDeviceRequest);
    const QString reboot = QStringLiteral("<reboot immediate='true'/>");
    // The stranger sends one command of each kind, so the sender check is tried for pairing,
    // reading, changing and rebooting alike.
    command("other", "reboot-other", reboot);
    command("other", "pair-other", "<add-device-request code='1' timeout='300'/>");
    command("other", "info-other", "<get-device-info/>", "get");
    command("other", "set-other",
            "<set-device-info><device-info><background-image url='https://pictures.example/x.png'/>"
            "</device-info></set-device-info>");
    command("svc", "reboot-svc", reboot);
    const QJsonObject answer = answerTo("reboot-svc");
    ASSERT_EQ(answer.value("type"), "error") << answer.value("xml").toString().toStdString();
    // For an error the tree starts at the error element itself, with the condition and the
    // returned command as its children.
    const QJsonObject error = answer.value("tree").toObject();
    EXPECT_EQ(localName(error), "error");
    EXPECT_EQ(attribute(error, "code"), "501");
    EXPECT_EQ(attribute(error, "type"), "cancel");
    EXPECT_FALSE(find(error, {"feature-not-implemented"}).isEmpty());
    const QJsonObject commands = find(error, {"commands"});
    EXPECT_EQ(commands.value("tag").toString(), "{" + FamilyNamespaces::commands() + "}commands");
    const QList<QJsonObject> actions = children(commands);
    // The command comes back as a bare name: its immediate attribute is not repeated, and nothing
    // is nested in it.
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(localName(actions.first()), "reboot");
    EXPECT_TRUE(actions.first().value("attrs").toObject().isEmpty());
    EXPECT_TRUE(children(actions.first()).isEmpty());

    // answersTo() does not wait, so this pause also gives the stranger's answers time to arrive.
    QTest::qWait(kQuietMs);
    EXPECT_EQ(answersTo("reboot-svc").size(), 1);
    for (const char* id : {"reboot-other", "pair-other", "info-other", "set-other"}) {
        const QList<QJsonObject> answers = answersTo(id);
        ASSERT_EQ(answers.size(), 1) << id;
        EXPECT_EQ(answers.first().value("type"), "error") << id;
        EXPECT_TRUE(answers.first().value("xml").toString().contains("forbidden")) << id;
    }
    // The refused pairing must not reach the user interface either.
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(settings->background(), QString());
    // The meeting has gone on undisturbed by the refused reboots.
    EXPECT_EQ(meeting->status(), Meeting::MeetingIdle);
}

TEST_F(DeviceManagementTest, ASecondChangeWhileTheProxyIsTriedIsRefusedAndTheFirstAnsweredOnce)
{
    // A proxy that takes the connection and never answers: the test request
    // waits for the engine's own time-out.
    QTcpServer silent;
    // The system picks a free port, which serverPort() then puts into the command.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SettingsManager* settings = SettingsManager::instance();
    settings->setBackground(QString());
    const QString device = QStringLiteral("<set-device-info><device-info>%1</device-info></set-device-info>");
    // Sent with command(), not change(): that would block until the answer comes, and the second
    // command has to go out before it.
    command("svc", "proxy-first",
            device.arg(QStringLiteral("<proxy type='HTTP' host='127.0.0.1' port='%1'/>").arg(silent.serverPort())));
    // The waiting connection proves that the receiver is trying the proxy, so the next command is
    // sure to fall into that time.
    ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections(); }, kAnswerMs));
    command("svc", "proxy-second",
            device.arg("<background-image url='https://pictures.example/bg.png'/><proxy type='NO_PROXY'/>"));
    const QJsonObject second = answerTo("proxy-second");
    // The background has nothing to do with the proxy, yet it is refused too: while a proxy is
    // tried, the whole command is turned down.
    EXPECT_EQ(refusals(second), (QMap<QString, QString> {{"background-image", "Settings change in progress"},
                                                         {"proxy", "Settings change in progress"}}))
        << second.value("xml").toString().toStdString();
    EXPECT_EQ(settings->background(), QString());
    // The first command must still be open; the refusal of the second has not answered it.
    EXPECT_TRUE(answersTo("proxy-first").isEmpty());
    const QJsonObject first = answerTo("proxy-first");
    EXPECT_EQ(first.value("type"), "error");
    // Compares the section's name alone and leaves the reason open.
    EXPECT_EQ(refusals(first).keys(), QStringList {"proxy"}) << first.value("xml").toString().toStdString();
    QTest::qWait(kQuietMs);
    EXPECT_EQ(answersTo("proxy-first").size(), 1);
    // change() repeats this until the fall-back is over, so the test ends with no proxy stored and
    // the handler free again.
    EXPECT_EQ(change("reset", "<proxy type='NO_PROXY'/>").value("type"), "result");
}

} // namespace
