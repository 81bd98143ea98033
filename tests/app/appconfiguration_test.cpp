/*
 * Checks how AppDataLinux keeps settings as encrypted XML on disk, and how AppConfigurationManager
 * turns them into typed values, defaults and edition flags. Files come either from the adapter's
 * own setValue or from the test tools, and are then opened by a new adapter that is handed over to
 * a manager. Adapters that write live in inner blocks, so they are destroyed before their file is
 * examined or reopened. A read-only adapter still accepts values in memory, and the failure tests
 * rely on this while checking that the disk is left as it was.
 */
#include "app/core/appconfigurationmanager.h"
#include "app/core/appdatalinux.h"
#include "app/core/cipher.h"
#include "app/core/hardwareidentifier.h"
#include "logcapture.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>

using nuvel::AppConfigurationManager;
using nuvel::AppDataLinux;
using testing_tools::readFile;
using testing_tools::runTool;
using testing_tools::writeFile;

namespace {

// GoogleTest builds a new fixture object for each test, so m_count starts again at 0. Paths still
// differ between tests because the temporary directory is new as well.
class AppConfigurationTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the tests share one key and a file written
    // by one adapter can be opened by another.
    static void SetUpTestSuite() { keyText() = testing_tools::makeKeyText(); }
    // Returns a reference to a function-local static, which lets SetUpTestSuite assign the key
    // without a separately defined static member.
    static QString& keyText()
    {
        static QString text;
        return text;
    }

    // QSettings caches files by name within a process: every adapter gets its own.
    QString freshPath()
    {
        return m_dir.filePath(QStringLiteral("ReceiverSettings-%1.qv").arg(++m_count));
    }

    // Builds the file without going through AppDataLinux, so a reading test does not depend on the
    // adapter's own writer making the matching mistake.
    static void writeWithOpenssl(const QString& path, const QByteArray& xml)
    {
        writeFile(path, testing_tools::configurationFileWithOpenssl(xml, keyText()));
    }

    // The counterpart for files the adapter wrote: the XML is recovered without AppDataLinux's
    // reader.
    static QByteArray readWithOpenssl(const QString& path)
    {
        return testing_tools::xmlOfConfigurationFile(readFile(path), keyText());
    }

    // The manager takes ownership of the adapter, so the adapter lives exactly as long as the
    // returned object unless it is released earlier by the manager.
    std::unique_ptr<AppConfigurationManager> managerFor(const QString& path)
    {
        return std::make_unique<AppConfigurationManager>(std::make_unique<AppDataLinux>(path, keyText()));
    }

    // Removes the directory and the files in it when the fixture is destroyed, so no test cleans
    // up by hand.
    QTemporaryDir m_dir;
    int m_count = 0;
};

TEST_F(AppConfigurationTest, ReadsAFileWrittenByOpenssl)
{
    const QString path = freshPath();
    // One document covers several parsing cases: a value of blanks, an upper-case boolean, a
    // repeated element, a CDATA section holding markup characters, and an escaped ampersand.
    writeWithOpenssl(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<config>\n"
                           "  <app><name>Marquel Box</name><release>lumaro-msi</release><channel>beta</channel>\n"
                           "    <box>TRUE</box><serial>   </serial></app>\n"
                           "  <xmpp>\n"
                           "    <host>xmpp-stg.example.invalid</host><port>5222</port>\n"
                           "    <node>first</node><node>receiver-7</node>\n"
                           "    <password><![CDATA[p&ss<word]]></password>\n"
                           "  </xmpp>\n"
                           "  <stunturn><sharedkey>a &amp; b</sharedkey></stunturn>\n"
                           "</config>\n");
    auto manager = managerFor(path);

    // Derived from the host, not stored: "xmpp-stg" in the host name gives Staging.
    EXPECT_EQ(manager->environment(), QStringLiteral("Staging"));
    EXPECT_EQ(manager->xmppHost(), QStringLiteral("xmpp-stg.example.invalid"));
    EXPECT_EQ(manager->xmppPort(), 5222);
    EXPECT_EQ(manager->xmppNode(), QStringLiteral("receiver-7")); // a later occurrence wins
    EXPECT_EQ(manager->xmppPassword(), QStringLiteral("p&ss<word"));
    EXPECT_EQ(manager->stunTurnSharedKey(), QStringLiteral("a & b"));
    EXPECT_EQ(manager->serialNumber(), QString()); // white space only sets nothing
    EXPECT_TRUE(manager->box());
    EXPECT_EQ(manager->releaseChannel(), QStringLiteral("beta"));
    // The release value "lumaro-msi" sets both flags at once, and being Lumaro rules out vanilla.
    EXPECT_TRUE(manager->isMSI());
    EXPECT_TRUE(manager->isLumaro());
    EXPECT_FALSE(manager->isVanilla());
    // The file has no domain, so the default applies; it is not worked out from the configured
    // staging host.
    EXPECT_EQ(manager->xmppDomain(), QStringLiteral("xmpp-devel.marquel.invalid"));
    // The configured name is the application's from here on.
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Marquel Box"));
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("QuorvelTechnologiesLtd"));
}

TEST_F(AppConfigurationTest, WrittenFileDecryptsWithOpensslToXmlThatXmllintAccepts)
{
    const QString path = freshPath();
    {
        // The inner block ends the adapter's life before the file is inspected, so the checks
        // below see what it leaves on disk.
        auto data = std::make_unique<AppDataLinux>(path, keyText());
        EXPECT_FALSE(data->isReadOnly());
        EXPECT_TRUE(data->setValue(QStringLiteral("xmpp/port"), QStringLiteral("5223")));
        EXPECT_TRUE(data->setValue(QStringLiteral("app/serial"), QStringLiteral("SN <1> & \"2\"")));
        // An empty key is refused, and the return value reports it.
        EXPECT_FALSE(data->setValue(QString(), QStringLiteral("x")));
        // Called after the explicit values are set: port 5223 is read back further down, which
        // shows that filling in defaults keeps what is already there.
        data->fillDefaults();
        EXPECT_EQ(data->value(QStringLiteral("xmpp/resource")), nuvel::HardwareIdentifier().GUID());
    }
    const QFileDevice::Permissions mode = QFile(path).permissions();
    EXPECT_TRUE(mode.testFlag(QFileDevice::ReadOwner) && mode.testFlag(QFileDevice::WriteOwner));
    // Qt's permission flags are hexadecimal digits, not octal Unix modes: 0x70 covers read, write
    // and execute for the group and 0x07 the same for others. The owner bits lie higher and are
    // checked above.
    EXPECT_EQ(mode & 0x77, 0) << "group and others must have no access";
    const QByteArray file = readFile(path);
    EXPECT_FALSE(file.endsWith('\n'));

    const QByteArray xml = readWithOpenssl(path);
    // The exact start pins the layout: a declaration without an encoding, the root on its own
    // line, and one tab per level.
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\"?>\n<config>\n\t<"));
    EXPECT_TRUE(xml.contains("\t<xmpp>\n\t\t<")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<node>MC.debug</node>"));
    const QString xmlPath = m_dir.filePath(QStringLiteral("written.xml"));
    writeFile(xmlPath, xml);
    runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), xmlPath});
    // XPath's string() yields the unescaped text, so the result matches only if the writer escaped
    // the angle brackets and the ampersand correctly. The tool ends its output with a newline,
    // hence trimmed().
    EXPECT_EQ(runTool(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), QStringLiteral("string(/config/app/serial)"),
                                                  xmlPath}).trimmed(),
              QByteArray("SN <1> & \"2\""));

    // Read back through a new adapter.
    const QString copy = freshPath();
    // The same bytes go to a new path because QSettings could answer for the old one from its
    // cache, and the file would then not really be read again.
    writeFile(copy, file);
    auto manager = managerFor(copy);
    EXPECT_EQ(manager->xmppPort(), 5223);
    EXPECT_EQ(manager->serialNumber(), QStringLiteral("SN <1> & \"2\""));
    EXPECT_EQ(manager->xmppNode(), QStringLiteral("MC.debug"));
    EXPECT_EQ(manager->xmppResource(), nuvel::HardwareIdentifier().GUID());
    // The filled-in host name depends on the machine, so only its presence can be checked.
    EXPECT_FALSE(manager->hostname().isEmpty());
}

TEST_F(AppConfigurationTest, UnreadableFileIsNeverReplaced)
{
    const QString written = freshPath();
    {
        AppDataLinux writer(written, keyText());
        writer.setValue(QStringLiteral("xmpp/host"), QStringLiteral("xmpp-eap.example.invalid"));
        writer.setValue(QStringLiteral("xmpp/password"), QStringLiteral("provisioned"));
    }
    // One flipped bit in the next-to-last block turns the padding byte into garbage.
    const QString flipped = freshPath();
    // The file is two fields separated by a space, the second being Base64. It has to be decoded
    // first so that the change hits a chosen cipher byte.
    QList<QByteArray> parts = readFile(written).split(' ');
    QByteArray data = QByteArray::fromBase64(parts.value(1));
    // With 16-byte blocks, size - 17 is the last byte of the next-to-last block; for 48 bytes that
    // is index 31. Under CBC chaining the flip carries over to the same bit of the final plaintext
    // byte, so a padding length of 5 becomes 133, more than a block can hold.
    data[data.size() - 17] = static_cast<char>(data.at(data.size() - 17) ^ 0x80);
    writeFile(flipped, parts.value(0) + ' ' + data.toBase64());

    const QString notConfig = freshPath();
    // Decrypts properly and is well-formed XML, but the root element is not "config".
    writeWithOpenssl(notConfig, "<?xml version=\"1.0\"?><settings><xmpp><host>xmpp-stg.x.invalid</host></xmpp></settings>");
    const QString unclosed = freshPath();
    // Has the right root and a complete host element before the text breaks off, so it shows
    // whether values parsed ahead of an error are kept.
    writeWithOpenssl(unclosed, "<?xml version=\"1.0\"?><config><xmpp><host>xmpp-stg.x.invalid</host></xmpp>");
    const QString empty = freshPath();
    // An existing empty file counts as unreadable, unlike a missing one, which the adapter may
    // create.
    writeFile(empty, QByteArray());
    const QString wrongKey = freshPath();
    // The content is a valid configuration, so the differing key is the only reason to reject it.
    writeFile(wrongKey, Cipher().encryptWithKey(QStringLiteral("<config><a>1</a></config>"), QStringLiteral("other")).toUtf8());

    for (const QString& path : {flipped, notConfig, unclosed, empty, wrongKey}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray before = QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
        // Created before the adapter and destroyed after it, so messages from its constructor and
        // destructor are captured too.
        LogCapture messages;
        {
            auto data = std::make_unique<AppDataLinux>(path, keyText());
            // Has to be asked before the move below, which leaves the pointer null.
            EXPECT_TRUE(data->isReadOnly());
            AppConfigurationManager manager(std::move(data));
            // The default must appear even for the inputs that contain a host, so nothing from a
            // rejected file is used.
            EXPECT_EQ(manager.xmppHost(), QStringLiteral("xmpp-devel.marquel.invalid"));
            EXPECT_EQ(manager.environment(), QStringLiteral("Development"));
            manager.fillDefaults();
            // Filled-in values are used in memory only.
            EXPECT_EQ(manager.xmppNode(), QStringLiteral("MC.debug"));
        }
        // Compared after manager and adapter are gone, so a write at destruction would also be
        // noticed.
        EXPECT_EQ(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256), before);
        EXPECT_TRUE(messages.contains(QStringLiteral("ERROR|[App configuration] The configuration file cannot be read")));
        // "provisioned" is the password stored in the file that was then damaged; the error report
        // must not reveal it.
        EXPECT_FALSE(messages.contains(QStringLiteral("provisioned")));
    }
}

TEST_F(AppConfigurationTest, NothingIsWrittenWithoutACipherKey)
{
    const QString path = freshPath();
    LogCapture messages;
    {
        // An empty key makes the adapter read-only although no file exists yet. The defaults below
        // can still be filled in and read back from memory.
        AppDataLinux data(path, QString());
        EXPECT_TRUE(data.isReadOnly());
        data.fillDefaults();
        EXPECT_EQ(data.value(QStringLiteral("xmpp/node")), QStringLiteral("MC.debug"));
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(messages.contains(QStringLiteral("ERROR|[App configuration] No cipher key")));
}

TEST_F(AppConfigurationTest, DefaultsWithoutFileOrAdapter)
{
    const QString path = freshPath();
    auto withFile = managerFor(path);
    // A null adapter is allowed: the manager then answers from its built-in defaults, and the loop
    // holds both managers to the same values.
    AppConfigurationManager withoutAdapter(nullptr);
    for (const AppConfigurationManager* manager : {withFile.get(), &withoutAdapter}) {
        EXPECT_EQ(manager->appId(), QStringLiteral("default-appId"));
        EXPECT_EQ(manager->appName(), QStringLiteral("Marquel"));
        EXPECT_EQ(manager->branding(), QStringLiteral("Marquel"));
        EXPECT_EQ(manager->releaseFlavour(), QStringLiteral("oem"));
        EXPECT_EQ(manager->releaseChannel(), QStringLiteral("released"));
        EXPECT_FALSE(manager->box());
        EXPECT_EQ(manager->fullScreenMode(), QStringLiteral("true"));
        // fillDefaults is not called here, so this is the getter's fixed fallback and not a name
        // taken from the machine.
        EXPECT_EQ(manager->hostname(), QStringLiteral("localhost"));
        EXPECT_EQ(manager->netcheckTimeout(), 15000);
        EXPECT_EQ(manager->restVersion(), QStringLiteral("1.0"));
        EXPECT_EQ(manager->resolveDomain(), QStringLiteral("_local"));
        EXPECT_EQ(manager->resolveRegisterType(), QStringLiteral("_marquel._tcp"));
        EXPECT_EQ(manager->stunTurnClientCategory(), QStringLiteral("marquel"));
        EXPECT_EQ(manager->xmppPort(), 443);
        EXPECT_EQ(manager->signalingMaxMessageSize(), 1024 * 1024);
        // One place per avatar on the home panel's attendee list.
        EXPECT_EQ(manager->userLimit(), 6);
        EXPECT_EQ(manager->xmppNode(), QStringLiteral("MC.debug"));
        EXPECT_EQ(manager->settingsFolder(), QStringLiteral("/etc/xdg"));
        // No platform command runs unless the deployment names one.
        for (const QString& command : {manager->networkSettingsCommand(), manager->hotspotSettingsCommand(),
                                       manager->wifiHelperCommand()})
            EXPECT_TRUE(command.isEmpty()) << command.toStdString();
        EXPECT_EQ(manager->environment(), QStringLiteral("Development"));
        EXPECT_TRUE(manager->isVanilla());
        EXPECT_TRUE(manager->isReleaseBuild());
        // No outside endpoint points at a real host.
        for (const QString& endpoint : {manager->contactUrl(), manager->joinmarquelUrl(), manager->apcheckUrl(),
                                        manager->netcheckUrl(), manager->restAuthHost(), manager->restStunTurnHost(),
                                        manager->restUpdateHost(), manager->xmppHost(), manager->xmppDomain()})
            EXPECT_TRUE(QUrl::fromUserInput(endpoint).host().endsWith(QLatin1String(".invalid"))) << endpoint.toStdString();
    }
    // Checked while the adapter is still alive: asking for values does not create the file.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(AppConfigurationTest, EnvironmentAndEditions)
{
    // Each row gives three stored values and the results expected from them. "stg-devel" shows
    // that Development wins over Staging, while "STG" matches nothing because the comparison is
    // case-sensitive. With the Tarvo branding the flavour "lumaro" no longer counts as Lumaro. An
    // empty host that is stored gives an empty environment, whereas a host that is absent falls
    // back to the default and gives Development.
    const struct
    {
        const char* host;
        // Stored under "app/release", while the branding below goes under "app/flavour"; the key
        // names do not match the field names.
        const char* flavour;
        const char* branding;
        const char* environment;
        bool msi, lumaro, vanilla, tarvo, kelm, standalone;
    } rows[] = {
        {"xmpp-stg-devel.x.invalid", "oem", "Marquel", "Development", false, false, true, false, false, false},
        {"xmpp-STG.x.invalid", "msi", "Marquel", "", true, false, true, false, false, false},
        {"xmpp-eap.x.invalid", "lumaro-msi", "Marquel", "EAP", true, true, false, false, false, false},
        {"xmpp-hotfix.x.invalid", "lumaro", "Marquel", "Hotfix", false, true, false, false, false, false},
        {"xmpp.example.com", "lumaro", "Tarvo", "", false, false, false, true, false, false},
        {"", "standalone", "Vizedir", "", false, false, false, false, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        const QString path = freshPath();
        {
            AppDataLinux data(path, keyText());
            data.setValue(QStringLiteral("xmpp/host"), QLatin1String(row.host));
            data.setValue(QStringLiteral("app/release"), QLatin1String(row.flavour));
            data.setValue(QStringLiteral("app/flavour"), QLatin1String(row.branding));
        }
        AppConfigurationManager manager(std::make_unique<AppDataLinux>(path, keyText()));
        EXPECT_EQ(manager.environment(), QLatin1String(row.environment));
        EXPECT_EQ(manager.isMSI(), row.msi);
        EXPECT_EQ(manager.isLumaro(), row.lumaro);
        EXPECT_EQ(manager.isVanilla(), row.vanilla);
        EXPECT_EQ(manager.isTARVO(), row.tarvo);
        EXPECT_EQ(manager.isKELM(), row.kelm);
        EXPECT_EQ(manager.isStandalone(), row.standalone);
    }
}

TEST_F(AppConfigurationTest, NumbersAndBooleans)
{
    const QString path = freshPath();
    {
        AppDataLinux data(path, keyText());
        data.setValue(QStringLiteral("xmpp/port"), QStringLiteral("abc"));
        data.setValue(QStringLiteral("netcheck/timeout"), QStringLiteral("-12"));
        data.setValue(QStringLiteral("app/box"), QStringLiteral("0"));
        // The last two characters are the letter O, not zeros, so the text is not a number. As the
        // default is also 100, only the warning checked below proves that the fallback was used.
        data.setValue(QStringLiteral("localserver/maxconnections"), QStringLiteral("1OO"));
    }
    AppConfigurationManager manager(std::make_unique<AppDataLinux>(path, keyText()));
    {
        // A value that is not a number gives the default and a warning naming the key.
        LogCapture messages;
        // The capture starts after the manager is built, so the warnings must come from the getter
        // calls themselves.
        EXPECT_EQ(manager.xmppPort(), 443);
        EXPECT_EQ(manager.localServerMaxConnections(), 100);
        EXPECT_TRUE(messages.contains(QStringLiteral("WARN|Configuration value of \"xmpp/port\" is not a number")));
        EXPECT_TRUE(messages.contains(QStringLiteral("\"localserver/maxconnections\" is not a number; using 100")));
    }
    // A negative number is still a number: it is returned as it stands, without clamping or a
    // default.
    EXPECT_EQ(manager.netcheckTimeout(), -12);
    EXPECT_FALSE(manager.box());
    // These are the false values: empty text, "0", and "false" in differing letter case.
    for (const char* text : {"", "0", "false", "FALSE", "False"})
        EXPECT_FALSE(AppConfigurationManager::toBool(QLatin1String(text))) << text;
    // Other text counts as true, even "no". " 0" is true as well because toBool does not trim its
    // input.
    for (const char* text : {"1", "true", "yes", "no", " 0"})
        EXPECT_TRUE(AppConfigurationManager::toBool(QLatin1String(text))) << text;
}

TEST(AppDataXmlTest, WriterGroupsCaseInsensitivelyNewestFirstAndReadsBack)
{
    QSettings::SettingsMap map;
    // The map sorts by key, with upper case first, so the writer meets A/d, a/b, a/c, e and x//y/
    // in that order whatever the order of insertion.
    map.insert(QStringLiteral("A/d"), QStringLiteral("3"));
    map.insert(QStringLiteral("a/b"), QStringLiteral("1"));
    map.insert(QStringLiteral("a/c"), QStringLiteral("2"));
    map.insert(QStringLiteral("e"), QStringLiteral("4"));
    map.insert(QStringLiteral("x//y/"), QStringLiteral("5"));
    // Each new element goes in front of its siblings. A/d creates A; a/b joins it despite the case
    // and lands before d; a/c lands before b, giving c, b, d. Then e goes before A, and x before
    // e. The empty parts of "x//y/" are dropped.
    const QString xml = AppDataLinux::writeXml(map);
    EXPECT_EQ(xml, QStringLiteral("<?xml version=\"1.0\"?>\n<config>\n"
                                  "\t<x>\n\t\t<y>5</y>\n\t</x>\n"
                                  "\t<e>4</e>\n"
                                  "\t<A>\n\t\t<c>2</c>\n\t\t<b>1</b>\n\t\t<d>3</d>\n\t</A>\n"
                                  "</config>\n"));

    QSettings::SettingsMap read;
    ASSERT_TRUE(AppDataLinux::parseXml(xml, read));
    // The round trip normalises keys instead of restoring them: a/b comes back as A/b, since the
    // first spelling named the group, and x//y/ comes back as x/y.
    const QSettings::SettingsMap expected{{QStringLiteral("A/b"), QStringLiteral("1")},
                                          {QStringLiteral("A/c"), QStringLiteral("2")},
                                          {QStringLiteral("A/d"), QStringLiteral("3")},
                                          {QStringLiteral("e"), QStringLiteral("4")},
                                          {QStringLiteral("x/y"), QStringLiteral("5")}};
    EXPECT_EQ(read, expected);

    // Starts with an entry so that the check below can show that a failed parse empties the map
    // instead of leaving old values behind.
    QSettings::SettingsMap rejected{{QStringLiteral("stale"), QStringLiteral("1")}};
    EXPECT_FALSE(AppDataLinux::parseXml(QStringLiteral("<config><a>1</a>"), rejected));
    EXPECT_TRUE(rejected.isEmpty());
    EXPECT_FALSE(AppDataLinux::parseXml(QStringLiteral("<other><a>1</a></other>"), rejected));
    EXPECT_FALSE(AppDataLinux::parseXml(QStringLiteral("<config><a>1</b></config>"), rejected));
    EXPECT_FALSE(AppDataLinux::parseXml(QString(), rejected));
}

} // namespace

// The signalling thread reads the configuration while the GUI thread writes it:
// every read sees a whole value, old or new, with the file written and without
// a key (values in memory only) alike. Run under ASan, with the adapter's
// check that writes stay on the thread that made it.
TEST_F(AppConfigurationTest, ReadsFromAnotherThreadWhileTheOwnerWrites)
{
    for (const bool withKey : {true, false}) {
        SCOPED_TRACE(withKey ? "file written" : "memory only");
        AppDataLinux data(freshPath(), withKey ? keyText() : QString());
        // The two must differ: with a key the adapter is writable, without one it is read-only.
        ASSERT_NE(data.isReadOnly(), withKey);
        // Must be set before the reader starts, or its first read would find no "value-" prefix
        // and count as torn. It succeeds in the read-only pass as well, because the value is held
        // in memory.
        ASSERT_TRUE(data.setValue(QStringLiteral("localserver/maxpending"), QStringLiteral("value-0")));
        // The reader's lambda captures these by reference, so the thread has to finish before they
        // go out of scope.
        std::atomic<bool> stop {false};
        std::atomic<int> reads {0};
        std::atomic<int> torn {0};
        QThread* reader = QThread::create([&] {
            while (!stop) {
                const QString v = data.value(QStringLiteral("localserver/maxpending"));
                if (!v.startsWith(QLatin1String("value-")))
                    ++torn;
                // A lookup that finds nothing must stay correct too while the table is growing,
                // and must return the caller's fallback.
                if (data.value(QStringLiteral("missing/key"), QStringLiteral("fallback")) != QLatin1String("fallback"))
                    ++torn;
                ++reads;
            }
        });
        reader->start();
        // Waits for a first complete read; otherwise all the writes could be over before the
        // thread is scheduled, and nothing would overlap.
        while (reads.load() == 0)
            QThread::yieldCurrentThread();
        const int readsBefore = reads.load();
        for (int i = 1; i <= 150; ++i) {
            data.setValue(QStringLiteral("localserver/maxpending"), QStringLiteral("value-%1").arg(i));
            // New keys grow the tables the reader looks into.
            data.setValue(QStringLiteral("grow/key%1").arg(i), QString::number(i));
            QThread::yieldCurrentThread();
        }
        // Taken before stop is set, so it counts reads made while the loop was writing. The check
        // below that it is above zero shows the two really overlapped.
        const int readsDuring = reads.load() - readsBefore;
        stop = true;
        // The thread must have ended before it is deleted, as destroying a running QThread is
        // fatal. Waiting also makes the torn count final.
        reader->wait();
        delete reader;
        EXPECT_EQ(torn.load(), 0);
        EXPECT_GT(readsDuring, 0);
        // The last write, i = 150, must be the one that remains, and a key added midway must have
        // survived the later growth.
        EXPECT_EQ(data.value(QStringLiteral("localserver/maxpending")), "value-150");
        EXPECT_EQ(data.value(QStringLiteral("grow/key77")), "77");
    }
}

