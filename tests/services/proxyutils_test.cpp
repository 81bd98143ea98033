// The proxy settings object: applying edited values through real proxies,
// falling back on failure, storing, and the engine's proxy configuration.
#include "services/proxyutils.h"

#include "app/core/appconfigurationmanager.h"
#include "app/core/settingsmanager.h"
#include "httptestserver.h"
#include "logcapture.h"
#include "rtc/proxy.h"
#include "services/networkstatemonitor.h"
#include "squidproxy.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using nuvel::ProxyUtils;
using nuvel::SettingsManager;

namespace {

// Runs ProxyUtils against a real store and, where a proxy is wanted, a real squid. A test edits
// values on the ProxyUtils, or writes them straight into the SettingsManager, calls
// applyProxySettings and lets the event loop run until isReady is true again. It then compares
// four views of the result: the values ProxyUtils shows, the ones stored, the engine's ProxyConfig
// and squid's access log. gtest builds a new fixture for each test, so store and origin server are
// not shared, while Qt's application proxy is process-wide and has to be reset.
class ProxyUtilsTest : public ::testing::Test
{
protected:
    // The directory variable and the application names are in place before the SettingsManager is
    // constructed, so that it opens its store in this test's temporary directory. The key file
    // lies there too, which lets a second manager open the same store with the same key.
    void SetUp() override
    {
        qputenv("LUMARO_SETTINGS_DIR", store.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvel Technologies Ltd"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumaro Cast"));
        settings = std::make_unique<SettingsManager>(configuration, store.filePath("machine.key"));
    }

    // Qt keeps the application proxy and its factory for the whole process. Without this reset the
    // next test would start with a proxy whose squid is already gone.
    void TearDown() override
    {
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        qunsetenv("LUMARO_SETTINGS_DIR");
    }

    std::unique_ptr<ProxyUtils> makeUtils()
    {
        return std::make_unique<ProxyUtils>(settings.get(), SquidProxy::originUrl(origin.serverPort(), "/ok"));
    }

    // Writes to the store behind the back of ProxyUtils. An object made afterwards starts from
    // these values; one that already exists picks them up at its next retry after a network
    // change.
    void storeManual(quint16 port, const QString& user, const QString& password)
    {
        settings->setProxyType(ProxyUtils::HttpProxy);
        settings->setProxyIp(QStringLiteral("127.0.0.1"));
        settings->setProxyPort(QString::number(port));
        settings->setProxyUser(user);
        settings->setProxyPassword(password);
    }

    // Sets all six values, so nothing is left over from an earlier edit; without a pac argument
    // the PAC is emptied. Nothing takes effect until applyProxySettings is called.
    static void edit(ProxyUtils& utils, ProxyUtils::ProxyType type, const QString& host, const QString& port,
                     const QString& user, const QString& password, const QString& pac = {})
    {
        utils.setProxyType(type);
        utils.setProxyIp(host);
        utils.setProxyPort(port);
        utils.setProxyUser(user);
        utils.setProxyPassword(password);
        utils.setProxyPac(pac);
    }

    // Waits until the apply in progress has ended.
    static bool settled(ProxyUtils& utils)
    {
        // Runs the event loop that the apply needs to make progress. It returns at once when no
        // apply is running, so it is of use only after applyProxySettings.
        return QTest::qWaitFor([&] { return utils.isReady(); }, 20000);
    }

    // The raw bytes on disk, as opposed to what the SettingsManager getters return after undoing
    // the protection.
    QByteArray storedFile() const
    {
        QFile file(settings->fileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // Members are destroyed in reverse order: the settings go before the configuration they were
    // built with, and the directory is removed last, when nothing uses its files.
    QTemporaryDir store;
    nuvel::AppConfigurationManager configuration{nullptr};
    std::unique_ptr<SettingsManager> settings;
    HttpTestServer origin;
};

TEST_F(ProxyUtilsTest, NoProxyAppliesAtOnceAndClearsTheStoredValues)
{
    // Leaves an address and credentials behind a type of NoProxy, so the test can tell loading,
    // which keeps them, from applying, which clears them.
    storeManual(3128, "bob", "pa55");
    settings->setProxyType(ProxyUtils::NoProxy);
    auto utils = makeUtils();
    EXPECT_EQ(utils->proxyIp(), "127.0.0.1");
    EXPECT_FALSE(utils->modifiedSettings());
    EXPECT_EQ(utils->proxyState(), "none");

    QSignalSpy reports(utils.get(), &ProxyUtils::proxyConfigured);
    QSignalSpy ready(utils.get(), &ProxyUtils::isReadyChanged);
    utils->applyProxySettings();
    // Checked without waiting: with no proxy to try out, the apply ends inside the call.
    ASSERT_EQ(reports.size(), 1);
    // An empty report means success; a failure carries its message here.
    EXPECT_EQ(reports.first().first().toString(), QString());
    // One change to not ready and one back to ready, both before the call returns.
    EXPECT_EQ(ready.size(), 2);
    EXPECT_TRUE(utils->isReady());
    EXPECT_EQ(utils->proxyIp(), QString());
    EXPECT_EQ(utils->proxyPassword(), QString());
    EXPECT_EQ(settings->proxyIp(), QString());
    EXPECT_EQ(settings->proxyUser(), QString());
    EXPECT_EQ(settings->proxyPassword(), QString());
    EXPECT_EQ(utils->rtcProxyConfig().type(), 0);
    EXPECT_FALSE(utils->usingProxy());

    // The state follows the edited type without an apply. HTTP and SOCKS5 share "manual", and a
    // number outside the listed types, such as 9, counts as "none".
    const std::pair<ProxyUtils::ProxyType, const char*> states[] = {
        {ProxyUtils::NoProxy, "none"},   {ProxyUtils::HttpProxy, "manual"},   {ProxyUtils::Socks5Proxy, "manual"},
        {ProxyUtils::ProxyAutoConfiguration, "pac"}, {ProxyUtils::SystemProxy, "system"},
        {ProxyUtils::UnknownProxy, "unknown"}, {ProxyUtils::ProxyType(9), "none"}};
    for (const auto& [type, state] : states) {
        utils->setProxyType(type);
        EXPECT_EQ(utils->proxyState(), state) << type;
    }
}

TEST_F(ProxyUtilsTest, ManualProxyIsStoredProtectedAndHandedToTheEngine)
{
    LogCapture log;
    SquidProxy squid;
    auto utils = makeUtils();
    QSignalSpy port(utils.get(), &ProxyUtils::proxyPortChanged);
    QSignalSpy modified(utils.get(), &ProxyUtils::modifiedSettingsChanged);
    edit(*utils, ProxyUtils::HttpProxy, "127.0.0.1", QString::number(squid.port()), "bob", "pa55");
    EXPECT_EQ(port.size(), 1);
    // Five is the lower bound because edit passes an empty PAC here, which leaves type, host,
    // port, user and password as the real changes.
    EXPECT_GE(modified.size(), 5);
    EXPECT_TRUE(utils->modifiedSettings());
    EXPECT_EQ(utils->proxyState(), "manual");

    QSignalSpy reports(utils.get(), &ProxyUtils::proxyConfigured);
    utils->applyProxySettings();
    ASSERT_TRUE(settled(*utils));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().first().toString(), QString());
    EXPECT_FALSE(utils->modifiedSettings());
    EXPECT_TRUE(utils->usingProxy());
    // The spaces on both sides match the user name as a column of its own in the log line, not as
    // part of some other word.
    EXPECT_TRUE(squid.accessLog().contains(" bob "));

    EXPECT_EQ(settings->proxyType(), ProxyUtils::HttpProxy);
    EXPECT_EQ(settings->proxyPort(), QString::number(squid.port()));
    EXPECT_EQ(settings->proxyPassword(), "pa55");
    const QByteArray file = storedFile();
    // The key has to be present as well, or the check for the missing clear text would also pass
    // on a store that saved no password at all.
    EXPECT_TRUE(file.contains("proxy-password=")) << file.constData();
    EXPECT_FALSE(file.contains("pa55")) << file.constData();
    // A fresh reader of the store gets the clear text back.
    SettingsManager reread(configuration, store.filePath("machine.key"));
    EXPECT_EQ(reread.proxyPassword(), "pa55");

    // The engine's type 1 is an HTTP proxy. The port is a string in the settings and a number
    // here.
    const qvrtc::ProxyConfig& rtc = utils->rtcProxyConfig();
    EXPECT_EQ(rtc.type(), 1);
    EXPECT_EQ(rtc.ip(), "127.0.0.1");
    EXPECT_EQ(rtc.port(), squid.port());
    EXPECT_EQ(rtc.username(), "bob");
    EXPECT_EQ(rtc.password(), "pa55");
    EXPECT_EQ(rtc.autoConfigURL(), QString());
    // The engine's proxy holder follows every successful apply.
    EXPECT_TRUE(qvrtc::Proxy::instance()->config() == rtc);

    // Changes of the stored password go through the log path as well.
    utils->setProxyPassword("s3cret");
    // Squid accepts only "pa55", so this apply is refused and the messages of the failure path are
    // captured too.
    utils->applyProxySettings();
    ASSERT_TRUE(settled(*utils));
    // An empty capture would make the two checks below pass without proving anything.
    EXPECT_FALSE(log.lines().isEmpty());
    EXPECT_FALSE(log.lines().join('\n').contains("pa55")) << qPrintable(log.lines().join('\n'));
    EXPECT_FALSE(log.lines().join('\n').contains("s3cret"));
}

TEST_F(ProxyUtilsTest, PacProxyIsHandedToTheEngineAsTheProxyItChose)
{
    SquidProxy squid;
    QTemporaryDir dir;
    QFile pac(dir.filePath("proxy.pac"));
    ASSERT_TRUE(pac.open(QIODevice::WriteOnly));
    pac.write("function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" + QByteArray::number(squid.port())
              + "\"; }");
    // Closing flushes the script to disk before ProxyUtils reads it.
    pac.close();
    auto utils = makeUtils();
    // Host and port stay empty, so the address and port found in the engine's configuration below
    // can only come from the script's answer.
    edit(*utils, ProxyUtils::ProxyAutoConfiguration, "", "", "bob", "pa55", pac.fileName());
    EXPECT_EQ(utils->proxyState(), "pac");
    utils->applyProxySettings();
    ASSERT_TRUE(settled(*utils));
    EXPECT_EQ(settings->proxyPAC(), pac.fileName());
    const qvrtc::ProxyConfig& rtc = utils->rtcProxyConfig();
    EXPECT_EQ(rtc.type(), 1);
    EXPECT_EQ(rtc.ip(), "127.0.0.1");
    EXPECT_EQ(rtc.port(), squid.port());
    // The engine gets both the resolved proxy and the PAC file it came from, while the type is
    // that of the chosen proxy.
    EXPECT_EQ(rtc.autoConfigURL(), pac.fileName());
    EXPECT_TRUE(qvrtc::Proxy::instance()->config() == rtc);
}

TEST_F(ProxyUtilsTest, FailedNewSettingsAreReportedAndThePreviousOnesComeBack)
{
    auto utils = makeUtils();
    // The stored (direct) configuration is in force.
    utils->applyProxySettings(false);
    ASSERT_TRUE(utils->isReady());

    struct Case
    {
        ProxyUtils::ProxyType type;
        QString host;
        QString port;
        QString pac;
        QString report;
    };
    // The cases fail at different stages: a host without a port is incomplete, a missing PAC file
    // cannot be read, and port 1 is a complete setting with no proxy expected behind it, so only
    // the connection fails.
    const Case cases[] = {
        {ProxyUtils::HttpProxy, "10.0.0.1", "", "", "Incomplete proxy parameters. HOSTNAME and PORT are required."},
        {ProxyUtils::ProxyAutoConfiguration, "", "", "/nonexistent/proxy.pac", "Invalid Proxy Auto-Configuration file."},
        {ProxyUtils::HttpProxy, "127.0.0.1", "1", "", "Network Error"},
    };
    for (const Case& c : cases) {
        edit(*utils, c.type, c.host, c.port, "", "", c.pac);
        // A new spy for each case, so that one report is expected every time.
        QSignalSpy reports(utils.get(), &ProxyUtils::proxyConfigured);
        utils->applyProxySettings();
        ASSERT_TRUE(settled(*utils)) << c.report.toStdString();
        ASSERT_EQ(reports.size(), 1) << c.report.toStdString();
        EXPECT_EQ(reports.first().first().toString(), c.report);
        // The failed values must vanish from the edited fields as well as stay out of the store,
        // which leaves nothing marked as modified.
        EXPECT_EQ(utils->proxyType(), ProxyUtils::NoProxy);
        EXPECT_EQ(utils->proxyIp(), QString());
        EXPECT_FALSE(utils->modifiedSettings());
        EXPECT_EQ(settings->proxyType(), ProxyUtils::NoProxy);
    }
}

// Both spies live through all three applies, so their counts add up: empty credentials raise
// authenticationRequired once, and a wrong password later raises authenticationIncorrect without a
// second authenticationRequired.
TEST_F(ProxyUtilsTest, AuthenticationSignalsDependOnTheStoredCredentials)
{
    SquidProxy squid;
    const QString port = QString::number(squid.port());
    auto utils = makeUtils();
    QSignalSpy required(utils.get(), &ProxyUtils::authenticationRequired);
    QSignalSpy incorrect(utils.get(), &ProxyUtils::authenticationIncorrect);

    edit(*utils, ProxyUtils::HttpProxy, "127.0.0.1", port, "", "");
    utils->applyProxySettings();
    ASSERT_TRUE(settled(*utils));
    EXPECT_EQ(required.size(), 1);
    EXPECT_EQ(incorrect.size(), 0);

    // Gives the failing apply that follows a working proxy to return to, which is why usingProxy
    // is still true at the end.
    edit(*utils, ProxyUtils::HttpProxy, "127.0.0.1", port, "bob", "pa55");
    utils->applyProxySettings();
    ASSERT_TRUE(settled(*utils));
    ASSERT_EQ(settings->proxyPassword(), "pa55");

    utils->setProxyPassword("wrong");
    utils->applyProxySettings();
    ASSERT_TRUE(settled(*utils));
    EXPECT_EQ(required.size(), 1);
    EXPECT_EQ(incorrect.size(), 1);
    // Nothing is stored on failure, and the working password is back in force.
    EXPECT_EQ(settings->proxyPassword(), "pa55");
    EXPECT_EQ(utils->proxyPassword(), "pa55");
    EXPECT_TRUE(utils->usingProxy());
}

TEST_F(ProxyUtilsTest, ANewProxyHostNeverGetsTheStoredPassword)
{
    SquidProxy stored;
    storeManual(stored.port(), "bob", "pa55");
    auto utils = makeUtils();
    // With false the stored settings are put in force as at program start, and a failure would not
    // touch the store.
    utils->applyProxySettings(false);
    ASSERT_TRUE(settled(*utils));
    ASSERT_EQ(utils->rtcProxyConfig().password(), "pa55");

    // Another proxy that would accept the same credentials.
    SquidProxy other;
    QSignalSpy incorrect(utils.get(), &ProxyUtils::authenticationIncorrect);
    utils->setProxyIp(QStringLiteral("localhost"));
    utils->setProxyPort(QString::number(other.port()));
    utils->applyProxySettings();
    ASSERT_TRUE(settled(*utils));
    // The attempt ends as incorrect credentials although the other squid knows the stored
    // password, which shows that it was not sent.
    EXPECT_EQ(incorrect.size(), 1);
    EXPECT_EQ(utils->proxyIp(), "127.0.0.1");
    EXPECT_EQ(settings->proxyPassword(), "pa55");

    EXPECT_FALSE(other.accessLog().contains(" bob "));

    // Typed again for the new host, the credentials are used.
    utils->setProxyIp(QStringLiteral("localhost"));
    // The failed apply put the old host and port back, so both are entered again before the
    // password.
    utils->setProxyPort(QString::number(other.port()));
    utils->setProxyPassword(QStringLiteral("pa55"));
    utils->applyProxySettings();
    ASSERT_TRUE(settled(*utils));
    EXPECT_EQ(settings->proxyIp(), "localhost");
    // Squid writes its log in its own process, so the entry may appear after the apply has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.accessLog().contains(" bob "); }, 5000));
    const QByteArray log = other.accessLog();
    // Exactly one entry with the user name: the second attempt. The first one, made without a
    // typed password, left none.
    EXPECT_EQ(log.count(" bob "), 1) << log.constData();
}

TEST_F(ProxyUtilsTest, StoredSettingsThatFailAtStartAreKeptAndRetriedOnNetworkChange)
{
    // Squid is not running yet: the stored proxy refuses connections.
    auto squid = std::make_unique<SquidProxy>();
    // Starting and stopping a squid gives a port that was usable a moment ago and now has no
    // listener; reset waits for the process to end.
    const quint16 port = squid->port();
    squid.reset();
    storeManual(port, "bob", "pa55");
    auto utils = makeUtils();
    QSignalSpy reports(utils.get(), &ProxyUtils::proxyConfigured);
    utils->applyProxySettings(false);
    ASSERT_TRUE(settled(*utils));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().first().toString(), "Network Error");
    // ProxyUtils shows the direct connection actually in force, while the store keeps the user's
    // choice for later retries.
    EXPECT_EQ(utils->proxyType(), ProxyUtils::NoProxy);
    EXPECT_FALSE(utils->usingProxy());
    EXPECT_EQ(utils->rtcProxyConfig().type(), 0);
    // The user's configuration is still stored.
    EXPECT_EQ(settings->proxyType(), ProxyUtils::HttpProxy);
    EXPECT_EQ(settings->proxyIp(), "127.0.0.1");
    EXPECT_EQ(settings->proxyPassword(), "pa55");

    networkstate::Monitor monitor(origin.url("/ok"), 2000, QString());
    utils->watchNetwork(&monitor);
    // Calls the monitor's handlers directly, which stands for the machine coming online on a
    // network and makes ProxyUtils try the stored proxy again.
    monitor.onOnlineStateChanged(true);
    monitor.onNetworksChanged({QStringLiteral("eth0")});
    ASSERT_TRUE(settled(*utils));
    // A retry that fails again keeps the settings and reports nothing more.
    EXPECT_EQ(settings->proxyType(), ProxyUtils::HttpProxy);
    EXPECT_EQ(reports.size(), 1);

    SquidProxy restarted;
    // No retry may still be running with the old port when the store is rewritten.
    ASSERT_TRUE(QTest::qWaitFor([&] { return utils->isReady(); }, 20000));
    // Squid may come up on another port; store it as the user would have.
    storeManual(restarted.port(), "bob", "pa55");
    monitor.onNetworksChanged({QStringLiteral("eth0")});
    // Being ready is not enough, since it is also true before the retry starts; usingProxy turns
    // true only once the proxy has worked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return utils->usingProxy() && utils->isReady(); }, 20000));
    EXPECT_EQ(utils->proxyType(), ProxyUtils::HttpProxy);
    EXPECT_EQ(utils->rtcProxyConfig().port(), restarted.port());
    EXPECT_TRUE(restarted.accessLog().contains(" bob "));
}

} // namespace
