/*
 * Collects the system facts for the OS context and replaces empty ones with "unknown". osInfo()
 * combines Qt's system queries with the screen class, which screenClass() reads from the primary
 * screen and screenClassFor() works out from plain numbers.
 */
#include "osinfoutils.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace nuvel {
namespace qvanalytics {
namespace {

const QString kUnknown = QStringLiteral("unknown");

std::string orUnknown(const QString& text)
{
    return (text.isEmpty() ? kUnknown : text).toStdString();
}

} // namespace

contexts::OsInfo OsInfoUtils::osInfo() const
{
    // Several arguments are plain strings told apart only by position, so a swap would compile
    // unnoticed. The time zone goes out in lower case: "Europe/Berlin" becomes "europe/berlin".
    return contexts::OsInfo(orUnknown(QSysInfo::productType()), orUnknown(QSysInfo::kernelVersion()),
                            orUnknown(QSysInfo::productVersion()), orUnknown(screenClass()), kUnknown.toStdString(),
                            orUnknown(theme()),
                            orUnknown(QString::fromUtf8(QTimeZone::systemTimeZoneId()).toLower()));
}

QString OsInfoUtils::screenClass() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QStringLiteral("large_screen");
    return screenClassFor(screen->size() * screen->devicePixelRatio(), screen->logicalDotsPerInchX(),
                          screen->logicalDotsPerInchY());
}

QString OsInfoUtils::theme() const
{
    return kUnknown;
}

QString OsInfoUtils::screenClassFor(const QSize& pixels, qreal dpiX, qreal dpiY)
{
    const double width = pixels.width();
    const double height = pixels.height();
    // An unknown density makes the diagonal unknown, whichever of the two it is.
    const double dpi = std::isnan(dpiX) || std::isnan(dpiY) ? std::nan("") : std::min(dpiX, dpiY);
    // The smaller density yields the larger diagonal. At 96 dpi, 1920x1080 gives about 2203 / 96 =
    // 22.9, a "desktop", and 3840x2160 gives 45.9, a "large_screen".
    const float diagonal = static_cast<float>(std::sqrt(width * width + height * height) / dpi);
    // A diagonal that is not a number fails every comparison and lands last.
    if (diagonal <= 7.0f)
        return QStringLiteral("mobile");
    if (diagonal <= 12.0f)
        return QStringLiteral("tablet");
    if (diagonal <= 32.0f)
        return QStringLiteral("desktop");
    return QStringLiteral("large_screen");
}

} // namespace qvanalytics
} // namespace nuvel
