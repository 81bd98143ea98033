/*
 * Measures the primary screen once and gives QML sizes scaled to it, along with checks on touch
 * input and background files. The constructor fills the metrics that scale relies on; without a
 * screen they stay zero and scaled sizes come out as 0. The touch and keyboard checks are static
 * and query the devices at each call, so they need no Utils object.
 */
#include "app/core/utils.h"

#include "app/core/appconfigurationmanager.h"

#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTouchDevice>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace nuvel {

namespace {

constexpr qint64 kMaxBackgroundBytes = 2 * 1024 * 1024;
const QString kFileScheme = QStringLiteral("file://");

} // namespace

Utils::Utils(QQmlEngine* engine)
    : engine(engine)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect geometry = screen->geometry();
    const QRect available = screen->availableGeometry();
    // The smaller ratio wins, so that a scaled layout fits in both directions: 2560x1080 gives
    // min(1.33, 1.0) = 1.0.
    scaleFactor = std::min(geometry.width() / 1920.0, geometry.height() / 1080.0);
    screenWidth = geometry.width();
    screenHeight = geometry.height();
    screenAvailableWidth = available.width();
    screenAvailableHeight = available.height();
    hasTouchScreen = hasTouchScreenDevice();
}

qreal Utils::scale(int value) const
{
    // With a factor of 0.5, a value of 3 gives 1.5 and so 2; a thin line of 1 stays 1 instead of
    // vanishing.
    return std::ceil(value * scaleFactor);
}

qreal Utils::scaleFont(int value) const
{
    return scale(value);
}

bool Utils::hasTouchScreenDevice()
{
    const auto devices = QTouchDevice::devices();
    return std::any_of(devices.begin(), devices.end(),
                       [](const QTouchDevice* device) { return device->type() == QTouchDevice::TouchScreen; });
}

bool Utils::isQtKeyBoardSupported()
{
    return isQtKeyBoardSupported(*AppConfigurationManager::instance());
}

bool Utils::isQtKeyBoardSupported(const AppConfigurationManager& configuration)
{
    const bool touchSupport = hasTouchScreenDevice();
    // The window system here has no tablet mode.
    const bool isTabletMode = false;
    const bool autoInvoke = configuration.keyboardAutoInvoke();
    qDebug() << Q_FUNC_INFO << "touchSupport" << touchSupport;
    qDebug() << Q_FUNC_INFO << "windowsAutoKeyBoardEnabled" << autoInvoke;
    qDebug() << Q_FUNC_INFO << "isTabletMode" << isTabletMode;
    return touchSupport && !isTabletMode && !autoInvoke;
}

bool Utils::isBackgroundValid(const QString& file) const
{
    if (!file.startsWith(kFileScheme, Qt::CaseSensitive))
        return false;
    // QFile takes a path, not a URL, hence the conversion.
    QFile background(QUrl(file).toLocalFile());
    (void)background.open(QIODevice::ReadOnly);
    return background.size() <= kMaxBackgroundBytes;
}

bool Utils::isLocalFile(const QString& path) const
{
    return path.startsWith(kFileScheme, Qt::CaseSensitive) && QUrl(path).isLocalFile();
}

} // namespace nuvel
