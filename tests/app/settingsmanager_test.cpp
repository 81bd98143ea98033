/*
 * Exercises a settings object against a real ini file in a temporary folder, checking what it
 * returns, what it announces and what reaches the disk. The fixture points the store at that
 * folder through an environment variable, and `open()` builds a manager on it. Destroying one
 * manager and opening another on the same folder plays the part of a program restart. A recorder
 * hooked to the change signals lets tests compare exact sequences. The last test leaves the store
 * aside and checks how the two classes are registered with QML.
 */
#include "app/core/appconfigurationmanager.h"
#include "app/core/settingsmanager.h"
#include "app/qmltypes.h"
#include "logcapture.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

using nuvel::AppConfigurationManager;
using nuvel::SettingsManager;

namespace {

// Every change signal, in the order they arrive.
class SignalRecorder
{
public:
    // The connections have no context object, so they last as long as the settings object and call
    // into this recorder. It must therefore still exist whenever the settings emit.
    explicit SignalRecorder(SettingsManager* settings)
    {
// The same token names the signal and, through `#signal`, its recorded text, so the two cannot
// drift apart.
#define RECORD(signal) QObject::connect(settings, &SettingsManager::signal, [this] { names.append(QStringLiteral(#signal)); })
        RECORD(nameChanged); RECORD(fileSharingChanged); RECORD(cloudConnectionChanged); RECORD(localmeetingChanged);
        RECORD(airplayChanged); RECORD(googleCastChanged); RECORD(miracastChanged); RECORD(pinChanged);
        RECORD(backgroundChanged); RECORD(customLogoChanged); RECORD(playoutDeviceChanged);
        RECORD(recordingDeviceChanged); RECORD(cameraDeviceChanged); RECORD(cameraEnableChanged);
        RECORD(proxyTypeChanged); RECORD(proxyIpChanged); RECORD(proxyPortChanged); RECORD(proxyUserChanged);
        RECORD(proxyPasswordChanged); RECORD(proxyPACChanged); RECORD(fullScreenChanged);
        RECORD(moderatorModeChanged); RECORD(lobbyModeChanged); RECORD(whiteboardChanged); RECORD(floatingIDChanged);
#undef RECORD
    }
    // Hands over the names gathered so far and leaves the list empty, so a check sees just the
    // signals since the previous `take()`. Calling it twice in a row gives an empty list the
    // second time.
    QStringList take()
    {
        QStringList taken;
        taken.swap(names);
        return taken;
    }
    QStringList names;
};

class SettingsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before `open()`, or the manager would not be looking at the temporary folder.
        qputenv("LUMARO_SETTINGS_DIR", m_store.path().toLocal8Bit());
        // Both names become part of the store's path with their spaces dropped, as the first test
        // expects: folder `QuorvelTechnologiesLtd`, file `LumaroCast.ini`.
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvel Technologies Ltd"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumaro Cast"));
    }
    // The variable belongs to the whole process, so it would otherwise point later tests at a
    // folder deleted with this fixture.
    void TearDown() override { qunsetenv("LUMARO_SETTINGS_DIR"); }

    // Repeated calls share the store, the key file and `m_configuration`, so a second manager can
    // read what the first one wrote, protected password included.
    std::unique_ptr<SettingsManager> open()
    {
        return std::make_unique<SettingsManager>(m_configuration, m_data.filePath(QStringLiteral("machine.key")));
    }

    // Reads the raw bytes, bypassing the manager. A file that cannot be opened gives an empty
    // array, the same as an empty file.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_store;
    // Keeps the key file outside the settings folder. Both folders are new for each test and
    // removed with the fixture.
    QTemporaryDir m_data;
    // Handed to the managers by `open()`. As a fixture member it outlives the managers held in a
    // test body.
    AppConfigurationManager m_configuration{nullptr};
};

TEST_F(SettingsManagerTest, DefaultsThenStoredValuesSurviveARestart)
{
    auto settings = open();
    EXPECT_EQ(settings->fileName(), m_store.path() + QStringLiteral("/QuorvelTechnologiesLtd/LumaroCast.ini"));
    EXPECT_FALSE(settings->fileSharing());
    EXPECT_TRUE(settings->cloudConnection());
    EXPECT_FALSE(settings->localmeeting());
    EXPECT_TRUE(settings->airplay());
    EXPECT_TRUE(settings->googleCast());
    EXPECT_FALSE(settings->miracast());
    EXPECT_FALSE(settings->pin());
    EXPECT_FALSE(settings->cameraEnable());
    EXPECT_EQ(settings->proxyType(), 0);
    EXPECT_TRUE(settings->fullScreen()); // the configuration's "app/fullscreenmode"
    EXPECT_TRUE(settings->whiteboard()); // on in the unbranded edition only
    EXPECT_FALSE(settings->moderatorMode());
    EXPECT_FALSE(settings->lobbyMode());
    EXPECT_FALSE(settings->floatingID());
    // `name()` is missing from these reads on purpose: on a fresh store it writes the host name,
    // and the next check would then find a file.
    EXPECT_EQ(settings->customLogo(), QString());
    EXPECT_FALSE(QFile::exists(settings->fileName())); // nothing written without a change

    // The switches and the proxy type get values unlike their defaults, for instance proxy type 0
    // to 3 and whiteboard on to off, because writing the current value leaves the file alone.
    settings->setName(QStringLiteral("Room 4"));
    settings->setFileSharing(true);
    settings->setMiracast(true);
    settings->setBackground(QStringLiteral("file:///bg.png"));
    settings->setCameraDevice(QStringLiteral("cam-1"));
    settings->setProxyType(3);
    settings->setProxyIp(QStringLiteral("10.0.0.1"));
    settings->setFullScreen(false);
    settings->setWhiteboard(false);
    settings->setApplicationLanguage(QStringLiteral("de-de"));

    // Each write is on disk at once, under the store's keys.
    const QByteArray ini = contents(settings->fileName());
    // The stored keys do not always match the property names: `miracast` is kept as
    // `miracast-enabled-receiver`, for example.
    for (const char* line : {"hostname=Room 4", "file-sharing=true", "miracast-enabled-receiver=true",
                             "cameraDeviceGUID=cam-1", "proxy-type=3", "fullScreen=false", "whiteboard=false",
                             "application-language=de-de"})
        EXPECT_TRUE(ini.contains(line)) << line << "\n" << ini.toStdString();

    // The old manager is destroyed before the next one opens, so its members cannot supply the
    // values read below.
    settings.reset();
    auto restarted = open();
    EXPECT_EQ(restarted->name(), QStringLiteral("Room 4"));
    EXPECT_TRUE(restarted->fileSharing());
    EXPECT_TRUE(restarted->miracast());
    EXPECT_EQ(restarted->background(), QStringLiteral("file:///bg.png"));
    EXPECT_EQ(restarted->cameraDevice(), QStringLiteral("cam-1"));
    EXPECT_EQ(restarted->proxyType(), 3);
    EXPECT_EQ(restarted->proxyIp(), QStringLiteral("10.0.0.1"));
    EXPECT_FALSE(restarted->fullScreen());
    EXPECT_FALSE(restarted->whiteboard());
    EXPECT_EQ(restarted->applicationLanguage(), QStringLiteral("de-de"));
}

// A fresh store has no name: the first read names the receiver after the
// machine, stores it and announces it once; nothing else is written.
TEST_F(SettingsManagerTest, TheFirstReadOfAMissingNameStoresTheHostName)
{
    const QString host = QHostInfo::localHostName();
    // With an empty host name the stored name would stay empty and the comparisons below would
    // prove nothing.
    ASSERT_FALSE(host.isEmpty());
    auto settings = open();
    SignalRecorder signals(settings.get());
    EXPECT_FALSE(QFile::exists(settings->fileName()));

    EXPECT_EQ(settings->name(), host);
    EXPECT_EQ(signals.take(), QStringList {QStringLiteral("nameChanged")});
    // Comparing the whole file, not a substring, shows that no other key came along with the name.
    EXPECT_EQ(contents(settings->fileName()), "[General]\nhostname=" + host.toUtf8() + "\n");
    EXPECT_EQ(settings->property("name").toString(), host); // as QML reads it
    EXPECT_EQ(signals.take(), QStringList());

    settings.reset();
    auto restarted = open();
    SignalRecorder later(restarted.get());
    EXPECT_EQ(restarted->name(), host);
    EXPECT_EQ(later.take(), QStringList());

    // A name cleared by a writer is filled in again at the next read.
    restarted->setName(QString());
    // Two signals are due by now: one for clearing the name, one for this read putting the host
    // name back.
    EXPECT_EQ(restarted->name(), host);
    EXPECT_EQ(later.take(), (QStringList {QStringLiteral("nameChanged"), QStringLiteral("nameChanged")}));
}

TEST_F(SettingsManagerTest, WritingTheCurrentValueChangesNothing)
{
    auto settings = open();
    SignalRecorder signals(settings.get());
    LogCapture messages;
    settings->setProxyType(2);
    EXPECT_EQ(signals.take(), QStringList{QStringLiteral("proxyTypeChanged")});
    EXPECT_TRUE(messages.lines().contains(QStringLiteral("DEBUG|!!!. nuvel::SettingsManager::setProxyType 2 2")));

    // Taken after the first real write. The time is kept beside the bytes because rewriting
    // identical contents would show only there.
    const QByteArray before = contents(settings->fileName());
    const QDateTime modified = QFileInfo(settings->fileName()).lastModified();
    settings->setProxyType(2);
    // AirPlay and the cloud connection are on by default and absent from the file, so writing true
    // must compare equal to the default.
    settings->setAirplay(true);
    settings->setCloudConnection(true);
    // A missing name counts as equal to an empty one. This holds because nothing has called
    // `name()` here, which would have stored the host name and made this a change.
    settings->setName(QString());
    settings->setApplicationLanguage(QString());
    EXPECT_EQ(signals.take(), QStringList());
    EXPECT_EQ(contents(settings->fileName()), before);
    EXPECT_EQ(QFileInfo(settings->fileName()).lastModified(), modified);
}

TEST_F(SettingsManagerTest, LobbyModeOverridesTheValuesReadAndAnnouncesThemInOrder)
{
    auto settings = open();
    // Cloud connection, local meeting and floating ID are moved away from their defaults so that
    // lobby mode has to turn them round. Whiteboard is already on by default.
    settings->setCloudConnection(false);
    settings->setLocalmeeting(true);
    settings->setWhiteboard(true);
    settings->setFloatingID(true);
    // Attached after the setup writes, so their signals stay out of the first comparison.
    SignalRecorder signals(settings.get());

    // List equality includes order. `miracastChanged` is among the nine although Miracast reads
    // false before, during and after lobby mode, so the announcement does not depend on a value
    // really differing.
    const QStringList nine{QStringLiteral("floatingIDChanged"), QStringLiteral("moderatorModeChanged"),
                           QStringLiteral("localmeetingChanged"), QStringLiteral("airplayChanged"),
                           QStringLiteral("googleCastChanged"), QStringLiteral("miracastChanged"),
                           QStringLiteral("cloudConnectionChanged"), QStringLiteral("lobbyModeChanged"),
                           QStringLiteral("whiteboardChanged")};
    settings->setLobbyMode(true);
    EXPECT_EQ(signals.take(), nine);
    EXPECT_TRUE(settings->lobbyMode());
    EXPECT_FALSE(settings->airplay());
    EXPECT_FALSE(settings->googleCast());
    EXPECT_FALSE(settings->miracast());
    EXPECT_FALSE(settings->localmeeting());
    EXPECT_FALSE(settings->whiteboard());
    EXPECT_FALSE(settings->floatingID());
    EXPECT_TRUE(settings->cloudConnection());
    EXPECT_TRUE(settings->moderatorMode());

    // The stored flag is already true: nothing to write or announce.
    settings->setAirplay(true);
    EXPECT_EQ(signals.take(), QStringList());
    // The store keeps its own values.
    EXPECT_TRUE(contents(settings->fileName()).contains("cloud-connections=false"));

    // Leaving the mode announces the same nine in the same order, and the getters fall back to the
    // stored values, such as cloud connection false and whiteboard true.
    settings->setLobbyMode(false);
    EXPECT_EQ(signals.take(), nine);
    EXPECT_TRUE(settings->airplay());
    EXPECT_TRUE(settings->localmeeting());
    EXPECT_TRUE(settings->whiteboard());
    EXPECT_TRUE(settings->floatingID());
    EXPECT_FALSE(settings->cloudConnection());
    EXPECT_FALSE(settings->moderatorMode());
}

TEST_F(SettingsManagerTest, ModeratorModeHidesTheFloatingIdentifier)
{
    auto settings = open();
    settings->setFloatingID(true);
    SignalRecorder signals(settings.get());
    settings->setModeratorMode(true);
    // `floatingIDChanged` arrives before the mode's own signal, and moderator mode announces just
    // these two, against nine for lobby mode.
    EXPECT_EQ(signals.take(), (QStringList{QStringLiteral("floatingIDChanged"), QStringLiteral("moderatorModeChanged")}));
    EXPECT_FALSE(settings->floatingID());
    EXPECT_TRUE(contents(settings->fileName()).contains("floatingID=true"));
    settings->setModeratorMode(false);
    EXPECT_TRUE(settings->floatingID());
}

TEST_F(SettingsManagerTest, ProxyPasswordIsStoredProtected)
{
    const QString password = QStringLiteral("S3cret-proxy!");
    auto settings = open();
    QSignalSpy changed(settings.get(), &SettingsManager::proxyPasswordChanged);
    settings->setProxyPassword(password);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings->proxyPassword(), password);

    const QString file = settings->fileName();
    // `grep` exits with 0 on a match, 1 on none and 2 on an error such as a missing file.
    // Expecting exactly 1 also proves the file was there to be searched.
    EXPECT_EQ(QProcess::execute(QStringLiteral("grep"), {QStringLiteral("-q"), password, file}), 1);
    EXPECT_TRUE(contents(file).contains("proxy-password=\"qvprot1:"));
    for (const QString& path : {file, m_data.filePath(QStringLiteral("machine.key"))}) {
        const QFileDevice::Permissions mode = QFile(path).permissions();
        // In Qt's permission flags 0x70 is the group's read, write and execute bits and 0x07
        // everyone else's. A mode of 0x6600 passes, while 0x6644 leaves 0x44 and fails.
        EXPECT_EQ(mode & 0x77, 0) << path.toStdString() << " must be private";
    }

    settings.reset();
    // A new manager has to recover the password from the two files alone, so the key must have
    // been kept as well.
    EXPECT_EQ(open()->proxyPassword(), password);
}

TEST_F(SettingsManagerTest, LegacyClearPasswordReadsBackAndIsProtectedOnTheNextWrite)
{
    const QString path = m_store.filePath(QStringLiteral("QuorvelTechnologiesLtd/LumaroCast.ini"));
    // Opening a `QFile` for writing does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nproxy-password=legacy-clear\nproxy-user=alice\n");
    // Closing flushes the text, so the manager opened next finds the complete file.
    file.close();

    auto settings = open();
    // The stored text lacks the `qvprot1:` prefix and is returned as it stands.
    EXPECT_EQ(settings->proxyPassword(), QStringLiteral("legacy-clear"));
    EXPECT_EQ(settings->proxyUser(), QStringLiteral("alice"));
    settings->setProxyPassword(QStringLiteral("renewed"));
    EXPECT_FALSE(contents(path).contains("legacy-clear"));
    EXPECT_FALSE(contents(path).contains("renewed"));
    // The first manager is still alive here, so this also shows that the new password reached the
    // disk without waiting for its destruction.
    EXPECT_EQ(open()->proxyPassword(), QStringLiteral("renewed"));
}

TEST_F(SettingsManagerTest, AStoreThatCannotBeWrittenKeepsTheValueAndWarns)
{
    // A folder below a plain file can never be created, not even by root.
    QFile blocker(m_store.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Replaces the folder chosen in `SetUp()`, which is why it comes before `open()`.
    qputenv("LUMARO_SETTINGS_DIR", blocker.fileName().toLocal8Bit() + "/etc");

    auto settings = open();
    LogCapture messages;
    QSignalSpy changed(settings.get(), &SettingsManager::pinChanged);
    settings->setPin(true);
    // The failed write neither rolls the value back nor holds back the signal; the log carries the
    // failure, naming the key.
    EXPECT_TRUE(settings->pin());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(messages.contains(QStringLiteral("WARN|[Settings] Cannot write the settings store")));
    EXPECT_TRUE(messages.contains(QStringLiteral("enable-pin")));
}

TEST_F(SettingsManagerTest, CustomLogoIsFixedAtConstruction)
{
    const QString logo = QCoreApplication::applicationDirPath() + QStringLiteral("/customLogo.svg");
    QFile file(logo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    file.close();
    auto settings = open();
    // Removed before the first read, so the URL can only have been settled during construction. It
    // also keeps the logo from reaching other tests, one of which expects none.
    QFile::remove(logo);
    EXPECT_EQ(settings->customLogo(), QStringLiteral("file://") + logo);
    EXPECT_EQ(QUrl(settings->customLogo()).toLocalFile(), logo);
}

} // namespace

namespace {

TEST(QmlRegistrationTest, ConfigurationAndSettingsAreUncreatableInQml)
{
    nuvel::registerQmlTypes();
    QQmlEngine engine;
    for (const char* type : {"SettingsManager", "AppConfigurationManager"}) {
        QQmlComponent component(&engine);
        // Builds a two-line document in memory with the class as its root element; `setData`
        // compiles it without loading a file.
        component.setData(QByteArray("import Nuvel 1.0\n") + type + " {}\n", QUrl());
        EXPECT_TRUE(component.isError());
        // An unregistered type would be an error too, so the message is what shows that the type
        // is known and refused.
        EXPECT_TRUE(component.errorString().contains(QLatin1String(type) + QStringLiteral(" is owned by Receiver")))
            << component.errorString().toStdString();
    }
}

} // namespace
