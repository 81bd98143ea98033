#include "deviceinfoutils.h"

#include <QFile>

namespace nuvel {
namespace qvanalytics {
namespace {

// The firmware fields are short; a longer read is not a vendor name.
constexpr qint64 kMaxFieldBytes = 256;

} // namespace

DeviceInfoUtils::DeviceInfoUtils(const QString& dmiFolder, QObject* parent)
    : QObject(parent)
    , m_dmiFolder(dmiFolder)
{
}

contexts::DeviceInfo DeviceInfoUtils::deviceInfo() const
{
    return contexts::DeviceInfo(field("sys_vendor").toStdString(), field("product_name").toStdString());
}

QString DeviceInfoUtils::field(const char* name) const
{
    QFile file(m_dmiFolder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QString text = QString::fromUtf8(file.read(kMaxFieldBytes)).trimmed();
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}

} // namespace qvanalytics
} // namespace nuvel
