// The identifier is computed once per process, so ctest runs each case in its
// own process (with --gtest_filter); the "M/" and "R/" cases run inside a
// network namespace whose links the rig sets.
#include "app/core/hardwareidentifier.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using nuvel::HardwareIdentifier;

namespace {

QString expected(const char* prefix, const QByteArray& text)
{
    const QByteArray sum = testing_tools::runTool(QStringLiteral("sha1sum"), {}, text).left(40);
    return QLatin1String(prefix) + QString::fromLatin1(sum).toUpper();
}

// One identifier case per process: a later case would only see the kept value.
bool firstCaseOfProcess()
{
    static int cases = 0;
    return ++cases == 1;
}

void makeDisk(const QDir& root, const QString& name, const QByteArray& serial, bool withDevice = true)
{
    const QString disk = QStringLiteral("block/") + name;
    ASSERT_TRUE(root.mkpath(disk));
    if (!withDevice)
        return;
    // As in sysfs, "device" is a link to the device's own folder.
    const QString target = root.filePath(QStringLiteral("devices/") + name);
    ASSERT_TRUE(root.mkpath(target));
    ASSERT_TRUE(QFile::link(target, root.filePath(disk + QStringLiteral("/device"))));
    if (serial.isNull())
        return;
    QFile file(target + QStringLiteral("/serial"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(serial);
}

TEST(HardwareIdentifierTest, DiskSerial)
{
    if (!firstCaseOfProcess())
        GTEST_SKIP() << "run alone";
    QTemporaryDir sysfs;
    const QDir root(sysfs.path());
    makeDisk(root, QStringLiteral("aaa0"), "NO-DEVICE-LINK", false);
    makeDisk(root, QStringLiteral("dm-0"), "DM");
    makeDisk(root, QStringLiteral("loop0"), "LOOP");
    makeDisk(root, QStringLiteral("md127"), "MD");
    makeDisk(root, QStringLiteral("nvme0n1"), "  S4EWNX0R123456M  \n");
    makeDisk(root, QStringLiteral("ram0"), "RAM");
    makeDisk(root, QStringLiteral("sda"), "WD-SECOND");
    makeDisk(root, QStringLiteral("zram0"), "ZRAM");

    const HardwareIdentifier identifier(sysfs.path());
    EXPECT_EQ(identifier._getLinuxHDIdentifier(), QStringLiteral("S4EWNX0R123456M"));
    const QString guid = identifier.GUID();
    EXPECT_EQ(guid, expected("H/", "S4EWNX0R123456M"));
    EXPECT_EQ(HardwareIdentifier(QStringLiteral("/nonexistent")).GUID(), guid);

    // The first real disk without a serial gives nothing; the next disk is not asked.
    QTemporaryDir noSerial;
    makeDisk(QDir(noSerial.path()), QStringLiteral("sda"), QByteArray());
    makeDisk(QDir(noSerial.path()), QStringLiteral("sdb"), "SDB");
    EXPECT_EQ(HardwareIdentifier(noSerial.path())._getLinuxHDIdentifier(), QString());
}

TEST(HardwareIdentifierTest, MacAddress)
{
    if (!firstCaseOfProcess())
        GTEST_SKIP() << "run alone";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_NETNS")) << "needs the netns rig with eth0=02:00:00:00:00:01";
    QTemporaryDir emptySysfs;
    const QString guid = HardwareIdentifier(emptySysfs.path()).GUID();
    // Loopback comes first and is skipped.
    EXPECT_EQ(guid, expected("M/", "02:00:00:00:00:01"));
    EXPECT_EQ(HardwareIdentifier(emptySysfs.path()).GUID(), guid);
}

TEST(HardwareIdentifierTest, RandomWithoutDiskOrAddress)
{
    if (!firstCaseOfProcess())
        GTEST_SKIP() << "run alone";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_NETNS")) << "needs the netns rig without links";
    QTemporaryDir emptySysfs;
    const QString guid = HardwareIdentifier(emptySysfs.path()).GUID();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^R/[0-9A-F]{40}$")).match(guid).hasMatch()) << guid.toStdString();
    EXPECT_EQ(HardwareIdentifier(emptySysfs.path()).GUID(), guid);
}

} // namespace
