// The local network advertisement, seen from the other end of a veth pair with
// avahi-browse (the avahi rig): one service per interface with every TXT key,
// replaced by each publish and withdrawn when the server stops.
#include "app/core/appconfigurationmanager.h"
#include "app/system/systemmanager.h"

#include "avahipeer.h"
#include "localserverfixture.h"

#include <QSignalSpy>

namespace {

// Each call browses again from the peer side, so a caller that polls sees the current state and
// not a stored list.
QList<avahi_peer::Service> browseMarquel()
{
    return avahi_peer::browse(nuvel::AppConfigurationManager::instance()->resolveRegisterType());
}

bool listed(const QString& name)
{
    for (const avahi_peer::Service& service : browseMarquel()) {
        if (service.name == name)
            return true;
    }
    return false;
}

// The list is refreshed before it is read, so the test works with the interfaces present now.
QList<QNetworkInterface> usableInterfaces()
{
    nuvel::SystemManager::instance()->updateIpList(false);
    return nuvel::SystemManager::instance()->interfaces();
}

} // namespace

using LocalServerAdvertisement = LocalServerFixture;

TEST_F(LocalServerAdvertisement, EveryInterfaceAdvertisedWithAllTxtKeysReplacedAndWithdrawn)
{
    // An unset variable counts as empty too, so without the rig the test fails here instead of
    // being skipped.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "needs the avahi rig";
    const QList<QNetworkInterface> interfaces = usableInterfaces();
    // The signal counts and the single address expected below hold only for one interface, the one
    // the rig set up.
    ASSERT_EQ(interfaces.size(), 1);
    ASSERT_EQ(interfaces.first().name(), qEnvironmentVariable("LUMARO_RIG_IF"));

    // The spy has to exist before the publish, or an early signal would be missed.
    QSignalSpy registered(messenger.get(), &nuvel::LocalServerMessenger::serviceRegistered);
    messenger->setMeetingId("731905");
    messenger->onPublishMarquelService(interfaces);
    ASSERT_TRUE(waitFor([&] { return registered.size() == 1; }));
    // Registration on this side does not mean that the peer has seen the record yet, so that is
    // waited for separately.
    ASSERT_TRUE(waitFor([&] { return listed("731905"); }));

    avahi_peer::Service service;
    for (const avahi_peer::Service& s : browseMarquel())
        if (s.name == "731905")
            service = s;
    EXPECT_EQ(service.port, 8443);
    EXPECT_EQ(service.address, qEnvironmentVariable("LUMARO_RIG_ADDR"));
    // The whole map is compared, so a missing key fails as much as an extra one.
    const QMap<QString, QString> expected {
        {"am", "MacBookPro9,2"},
        {"deviceid", interfaces.first().hardwareAddress()},
        {"ft", "0x4A7FFFF7,0xE"},
        {"ip", qEnvironmentVariable("LUMARO_RIG_ADDR")},
        {"meeting", "731905"},
        {"os", "10.10.5"},
        {"pf", "macosx"},
        {"pi", "2f87ee6f-5f64-1d2e-135c1dd94897"},
        {"pin", ""},
        {"pk", "c7e1f09a4d2b8e35f6a0c9d7b1e4f28a5c3d6e9f0b7a2c4e8d1f5a3b6c9e0d2f"},
        {"sf", "0x4"},
        {"vs", "6.0.3"},
    };
    EXPECT_EQ(service.txt, expected);

    // An independent resolver on the peer side finds the same record.
    QProcess zeroconf;
    zeroconf.start(qEnvironmentVariable("LUMARO_PEER"),
                   {"/usr/bin/python3", LUMARO_SOURCE_DIR "/tests/peers/zeroconf_browse.py",
                    nuvel::AppConfigurationManager::instance()->resolveRegisterType() + ".local.", "3"});
    ASSERT_TRUE(zeroconf.waitForFinished(60000));
    // Only the first printed line is parsed. Output that is not JSON gives an empty object, and
    // the checks below then fail.
    const QJsonObject found = QJsonDocument::fromJson(zeroconf.readAllStandardOutput().split('\n').first()).object();
    EXPECT_EQ(found.value("name").toString(), "731905") << zeroconf.readAllStandardError().toStdString();
    EXPECT_EQ(found.value("port").toInt(), 8443);
    EXPECT_EQ(found.value("addresses").toArray().first().toString(), qEnvironmentVariable("LUMARO_RIG_ADDR"));
    const QJsonObject txt = found.value("txt").toObject();
    // An absent key reads as an empty string, just like the expected "pin"; the size check is what
    // tells the two apart.
    EXPECT_EQ(txt.size(), expected.size());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        EXPECT_EQ(txt.value(it.key()).toString(), it.value()) << it.key().toStdString();

    // A second publish replaces the first records.
    messenger->setMeetingId("208117");
    messenger->onPublishMarquelService(interfaces);
    ASSERT_TRUE(waitFor([&] { return registered.size() == 2; }));
    // Seeing the new name alone would also pass if the old record had stayed beside it.
    ASSERT_TRUE(waitFor([&] { return listed("208117") && !listed("731905"); }));

    // A stopped server is no longer advertised.
    messenger->stopLocalServer();
    // No service of this type may remain, whatever its name; the withdrawal takes time to reach
    // the peer, hence the polling.
    EXPECT_TRUE(waitFor([&] { return browseMarquel().isEmpty(); }));
}
