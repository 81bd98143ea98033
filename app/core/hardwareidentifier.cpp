/*
 * Derives an identifier for the machine from the first source that yields one: a disk serial, a
 * network hardware address, or else a random UUID. The prefix "H/", "M/" or "R/" tells which
 * source it was, followed by the SHA-1 of the text in hex. GUID() does this once per process and
 * hands out the kept result afterwards.
 */
#include "hardwareidentifier.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QUuid>

#include <mutex>

namespace nuvel {
namespace {

QString hashed(const QString& prefix, const QString& text)
{
    return prefix + QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

bool isVirtualDisk(const QString& name)
{
    static const char* const prefixes[] = {"loop", "ram", "zram", "dm-", "md"};
    for (const char* prefix : prefixes) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace

HardwareIdentifier::HardwareIdentifier(QString sysfsRoot)
    : m_sysfsRoot(std::move(sysfsRoot))
{
}

QString HardwareIdentifier::GUID() const
{
    // Shared by all objects of the class, so the sysfs root of the first caller decides the
    // result.
    static QString kept;
    static std::once_flag once;
    // Threads that arrive during the computation wait here, so none of them reads a half-set
    // value.
    std::call_once(once, [this] {
        kept = compute().toUpper();
        if (kept.isEmpty())
            qWarning() << Q_FUNC_INFO << "Unable to retrieve the hardware identifier";
        qDebug() << "Braces" << kept;
    });
    return kept;
}

QString HardwareIdentifier::compute() const
{
    const QString disk = _getLinuxHDIdentifier();
    if (!disk.isEmpty())
        return hashed(QStringLiteral("H/"), disk);

    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString address = interface.hardwareAddress();
        if (!address.isEmpty())
            return hashed(QStringLiteral("M/"), address);
    }
    // Differs on each call, so it lasts beyond this process only if the caller stores it.
    return hashed(QStringLiteral("R/"), QUuid::createUuid().toString());
}

QString HardwareIdentifier::_getLinuxHDIdentifier() const
{
    const QDir block(m_sysfsRoot + QStringLiteral("/block"));
    // Sorted by name, so the same disk comes first as long as the names stay the same.
    const QStringList names = block.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (isVirtualDisk(name) || !QFileInfo::exists(block.filePath(name + QStringLiteral("/device"))))
            continue;
        QFile serial(block.filePath(name + QStringLiteral("/device/serial")));
        // The first disk that passes the filter decides. If its serial cannot be opened, no other
        // disk is tried and compute() moves on to the network interfaces.
        if (!serial.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(serial.readAll()).trimmed();
    }
    return QString();
}

} // namespace nuvel
