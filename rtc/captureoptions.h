#pragma once

#include <QString>

namespace qvrtc {

// How screen and window pictures are taken: X11 through ximagesrc.
struct DesktopCaptureOptions {
    // The X display to read; empty when there is none.
    QString displayName;
    // Damage tracking would skip unchanged pictures; every turn takes a whole picture.
    bool useDamage = false;
};

// True when an X11 display is set for the process.
bool isX11DisplayAvailable();

// The options every screen and window capturer uses.
DesktopCaptureOptions createCaptureOptions();

} // namespace qvrtc
