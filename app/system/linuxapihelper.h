#pragma once

#include "app/core/appconfigurationmanager.h"
#include "app/system/remoteinputpolicy.h"

#include <QPoint>
#include <QSet>
#include <QSize>
#include <QString>

namespace platform {
class InputInjector;
}

// Remote input into the receiver's own display, the machine's power, the
// platform's settings pages and the Wi-Fi helper. Called on the GUI thread;
// restart and shutdown block it for at most logind's time-out. The settings
// pages and the helper are command lines from the configuration, started as
// separate processes and not watched.
namespace LinuxAPIHelper {

// What one client's injected input holds down, and its wheel units and UTF-16
// units not yet complete. One per client, so that a client's held keys can be
// let go when it stops.
struct RemoteInputState
{
    nuvel::RemoteInputPolicy::WheelAccumulator wheel;
    nuvel::RemoteInputPolicy::SurrogateJoiner pressUnits;
    nuvel::RemoteInputPolicy::SurrogateJoiner releaseUnits;
    QSet<unsigned int> buttons; // X buttons down
    QSet<unsigned long> keys; // keysyms down
    bool sizesLogged = false;
    bool heldKeysLogged = false;
};

// XTest on the X display the application is shown on; null off xcb or
// without XTest. A test's injector set with setInputInjector wins.
platform::InputInjector* inputInjector();
// Not owned; null goes back to the display's injector.
void setInputInjector(platform::InputInjector* injector);

// A client's mouse record: button 0 moves, 1 (left) and 2 (right) press when
// the held mask is exactly that button and release otherwise, without moving.
void injectMouseEvent(bool accepted, int button, int buttons, const QPoint& point, const QSize& scaledSize,
                      const QSize& screenSize, RemoteInputState& state);
// Moves to the point, then turns the vertical wheel by angleDeltaY units.
void injectWheelEvent(bool accepted, int angleDeltaY, const QPoint& point, const QSize& scaledSize,
                      const QSize& screenSize, RemoteInputState& state);
// key: a Qt key code, or one UTF-16 unit when isUnicode (or not in the key table).
void injectKeyPress(unsigned int key, unsigned int modifiers, bool isUnicode, RemoteInputState& state);
void injectKeyRelease(unsigned int key, unsigned int modifiers, bool isUnicode, RemoteInputState& state);
// Lets go of every button and key the client holds.
void releaseHeldInput(RemoteInputState& state);

// True when logind accepted the reboot.
bool restart();
void shutdown();

// The command configured for a settings page ("ms-settings:network-ethernet",
// "ms-settings:network-mobilehotspot"); a page without one is not implemented.
void launchSettingsPanel(const QString& page,
                         const nuvel::AppConfigurationManager& configuration = *nuvel::AppConfigurationManager::instance());
void openNetworkSettings(const nuvel::AppConfigurationManager& configuration = *nuvel::AppConfigurationManager::instance());
void openHotSpotSettings(const nuvel::AppConfigurationManager& configuration = *nuvel::AppConfigurationManager::instance());
void openWifiSettings(const nuvel::AppConfigurationManager& configuration = *nuvel::AppConfigurationManager::instance());

} // namespace LinuxAPIHelper
