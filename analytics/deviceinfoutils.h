#pragma once

#include "libs/analytics/contexts.h"

#include <QObject>
#include <QString>

namespace nuvel {
namespace qvanalytics {

// What the device context says: the machine's vendor and model as the firmware
// tables report them through sysfs; "unknown" for what is missing or empty.
class DeviceInfoUtils : public QObject
{
    Q_OBJECT
public:
    // dmiFolder: where "sys_vendor" and "product_name" are read.
    explicit DeviceInfoUtils(const QString& dmiFolder = QStringLiteral("/sys/class/dmi/id"),
                             QObject* parent = nullptr);

    contexts::DeviceInfo deviceInfo() const;

private:
    QString field(const char* name) const;

    QString m_dmiFolder;
};

} // namespace qvanalytics
} // namespace nuvel
