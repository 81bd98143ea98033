#pragma once

#include <QString>

namespace nuvel {

// A stable identifier of the machine: "H/" + SHA-1 of the first disk's serial
// number, else "M/" + SHA-1 of the first non-loopback hardware address, else
// "R/" + SHA-1 of a random UUID (new for every process), all upper case.
// Computed once per process; later calls return the kept text, whatever sysfs
// root they name.
class HardwareIdentifier
{
public:
    explicit HardwareIdentifier(QString sysfsRoot = QStringLiteral("/sys"));

    QString GUID() const;
    // The serial number of the first disk under <sysfs root>/block (in name
    // order, with a device link, not loop, ram, zram, dm or md), or empty text.
    QString _getLinuxHDIdentifier() const;

private:
    QString compute() const;

    QString m_sysfsRoot;
};

} // namespace nuvel
