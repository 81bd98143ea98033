/*
 * Turns the primary screen's size into the resolution text for the display context.
 */
#include "displayinfoutils.h"

#include <QGuiApplication>
#include <QScreen>

namespace nuvel {
namespace qvanalytics {

contexts::DisplayInfo DisplayInfoUtils::displayInfo() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return contexts::DisplayInfo("0x0");
    // size() is in device-independent units: 1280x720 at a ratio of 1.5 gives "1920x1080".
    const QSize pixels = screen->size() * screen->devicePixelRatio();
    return contexts::DisplayInfo(QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height()).toStdString());
}

} // namespace qvanalytics
} // namespace nuvel
