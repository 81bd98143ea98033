/*
 * Fills the screen and window capture options from the DISPLAY environment variable, and still
 * returns them, with an empty display name, when there is none.
 */
#include "rtc/captureoptions.h"

#include <QDebug>

namespace qvrtc {

bool isX11DisplayAvailable()
{
    // A variable that is set but empty counts as no display.
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

DesktopCaptureOptions createCaptureOptions()
{
    DesktopCaptureOptions options;
    if (isX11DisplayAvailable()) {
        options.displayName = qEnvironmentVariable("DISPLAY");
        qDebug() << Q_FUNC_INFO << "Detected an X11 display" << options.displayName
                 << ". Setting capturer options to ximagesrc";
    } else {
        qWarning() << Q_FUNC_INFO << "Detected no X11 display. Screen and window capture will fail";
    }
    return options;
}

} // namespace qvrtc
