/*
 * Turns a client's mouse, wheel and key records into events on the X display, and starts the
 * reboot, the power-off and the configured settings programs. Pointer records are first mapped
 * from the client's sizes to the display, and key records are resolved to a keysym. Button and key
 * changes then pass through setHeld(), which sends the event and notes it in the client's
 * RemoteInputState. releaseHeldInput() works from that note alone, so a press sent by another
 * route would not be let go.
 */
#include "app/system/linuxapihelper.h"

#include "app/system/configuredcommand.h"
#include "platform/inputinjector.h"
#include "platform/powercontrol.h"

#include <QDebug>
#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

using nuvel::AppConfigurationManager;
using nuvel::ConfiguredCommand;

namespace {

// Ties a settings page to the configuration getter that returns its command; key only names the
// setting in the warning about a command that cannot run.
struct SettingsPage
{
    const char* page;
    const char* key;
    QString (AppConfigurationManager::*command)() const;
};

const SettingsPage kSettingsPages[] = {
    {"ms-settings:network-ethernet", "platform/networksettings", &AppConfigurationManager::networkSettingsCommand},
    {"ms-settings:network-mobilehotspot", "platform/hotspotsettings", &AppConfigurationManager::hotspotSettingsCommand},
};

bool accepted(const platform::PowerControl::Result& result)
{
    if (!result.accepted)
        qInfo().noquote() << QStringLiteral("Last error: ") + QString::fromStdString(result.error);
    return result.accepted;
}

// X numbers the right button 3, as 2 is the middle one, while the client's records use 2 for
// right. The vertical wheel has no event of its own: it is a click of button 4 or 5 for each step.
constexpr unsigned int kXButtonLeft = 1;
constexpr unsigned int kXButtonRight = 3;
constexpr unsigned int kXWheelUp = 4;
constexpr unsigned int kXWheelDown = 5;

platform::InputInjector* g_testInjector = nullptr;

// The static's initialiser runs once and a null result is kept as well, so off xcb or without
// XTest the reason is logged a single time and later calls just return null.
platform::InputInjector* displayInjector()
{
    // Created on first use, on the GUI thread; lives as long as the display.
    static const std::unique_ptr<platform::XTestInputInjector> injector = [] {
        std::unique_ptr<platform::XTestInputInjector> made;
        // This test must come before the cast below: only on the xcb platform is the native
        // "display" resource known to be an X Display.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            qInfo() << "Remote input is injected only on an X display; platform" << QGuiApplication::platformName();
            return made;
        }
        auto* display = static_cast<Display*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForIntegration(QByteArrayLiteral("display")));
        made = platform::XTestInputInjector::create(display);
        if (!made)
            qWarning() << "The X display has no XTest extension: remote input is not injected";
        return made;
    }();
    return injector.get();
}

// The point on the display, or nothing (logged once per client) when the
// client's sizes are not both known.
std::optional<QPoint> displayPoint(platform::InputInjector& injector, const QPoint& point, const QSize& scaledSize,
                                   const QSize& screenSize, LinuxAPIHelper::RemoteInputState& state)
{
    const auto mapped = nuvel::RemoteInputPolicy::mapPointer(
        point, scaledSize, screenSize, QSize(injector.screenWidth(), injector.screenHeight()));
    if (!mapped && !state.sizesLogged) {
        state.sizesLogged = true;
        qWarning() << "Pointer records dropped until both sizes are set; scaled" << scaledSize << "screen"
                   << screenSize;
    }
    return mapped;
}

// Presses and releases, and what the client holds down afterwards.
template <typename Code>
void setHeld(Code code, bool press, QSet<Code>& held, void (platform::InputInjector::*send)(Code, bool),
             platform::InputInjector& injector)
{
    (injector.*send)(code, press);
    // The held codes form a set: a repeated press is sent again but noted once, so a single
    // release clears it.
    if (press)
        held.insert(code);
    else
        held.remove(code);
}

void setButton(platform::InputInjector& injector, unsigned int button, bool press,
               LinuxAPIHelper::RemoteInputState& state)
{
    setHeld(button, press, state.buttons, &platform::InputInjector::button, injector);
}

void setKey(platform::InputInjector& injector, unsigned long keysym, bool press,
            LinuxAPIHelper::RemoteInputState& state)
{
    // The limit stops only a keysym that is not down yet. Repeats of held keys and all releases
    // still pass, so a client at the limit can let go and then press something new. A dropped
    // press is neither sent nor noted.
    if (press && !state.keys.contains(keysym) && state.keys.size() >= nuvel::RemoteInputPolicy::kMaxHeldKeys) {
        if (!state.heldKeysLogged)
            qWarning() << "Key presses dropped: the client already holds" << state.keys.size() << "keys";
        state.heldKeysLogged = true;
        return;
    }
    setHeld(keysym, press, state.keys, &platform::InputInjector::key, injector);
}

void injectKey(unsigned int key, bool isUnicode, bool press, LinuxAPIHelper::RemoteInputState& state)
{
    if (key == nuvel::RemoteInputPolicy::kQtKeyAltGr)
        return;
    platform::InputInjector* injector = LinuxAPIHelper::inputInjector();
    if (!injector)
        return;
    // Text skips the key table, so a character is not taken for a Qt key with the same number. A
    // key code without an entry in the table falls through and is tried as text.
    if (!isUnicode) {
        if (const unsigned long keysym = nuvel::RemoteInputPolicy::keysymForQtKey(key)) {
            setKey(*injector, keysym, press, state);
            return;
        }
    }
    // Not in the table: the value is one UTF-16 unit of text.
    if (key > 0xffff)
        return;
    // Presses and releases have separate joiners because their records can interleave. U+1F600
    // comes as 0xD83D and 0xDE00; typed as press, release, press, release, one shared joiner would
    // meet 0xD83D twice before the first 0xDE00. Until a character is complete there is nothing to
    // send.
    auto& units = press ? state.pressUnits : state.releaseUnits;
    const auto character = units.add(static_cast<char16_t>(key));
    if (!character)
        return;
    if (const unsigned long keysym = nuvel::RemoteInputPolicy::keysymForCharacter(*character))
        setKey(*injector, keysym, press, state);
}

} // namespace

namespace LinuxAPIHelper {

platform::InputInjector* inputInjector()
{
    return g_testInjector ? g_testInjector : displayInjector();
}

void setInputInjector(platform::InputInjector* injector)
{
    g_testInjector = injector;
}

void injectMouseEvent(bool accepted, int button, int buttons, const QPoint& point, const QSize& scaledSize,
                      const QSize& screenSize, RemoteInputState& state)
{
    platform::InputInjector* injector = inputInjector();
    if (!accepted || !injector)
        return;
    const auto mapped = displayPoint(*injector, point, scaledSize, screenSize, state);
    if (!mapped)
        return;
    switch (button) {
    case 0:
        injector->moveTo(mapped->x(), mapped->y());
        break;
    case 1:
    case 2: {
        const unsigned int xButton = button == 1 ? kXButtonLeft : kXButtonRight;
        // With button 2, a held mask of 2 presses X button 3, while a mask of 0 or 3 releases it.
        // The move comes before the press so that the click lands on the record's point and not
        // where the pointer was left.
        if (buttons == button) {
            injector->moveTo(mapped->x(), mapped->y());
            setButton(*injector, xButton, true, state);
        } else {
            setButton(*injector, xButton, false, state);
        }
        break;
    }
    default:
        break;
    }
}

void injectWheelEvent(bool accepted, int angleDeltaY, const QPoint& point, const QSize& scaledSize,
                      const QSize& screenSize, RemoteInputState& state)
{
    platform::InputInjector* injector = inputInjector();
    if (!accepted || !injector)
        return;
    const auto mapped = displayPoint(*injector, point, scaledSize, screenSize, state);
    if (!mapped)
        return;
    injector->moveTo(mapped->x(), mapped->y());
    // Units short of a full step stay in the client's accumulator, so small deltas add up over
    // several records. A result of 0 clicks nothing, and the button picked on the next line is
    // then unused.
    const int clicks = state.wheel.add(angleDeltaY);
    const unsigned int xButton = clicks > 0 ? kXWheelUp : kXWheelDown;
    // A count of -2 gives two press and release pairs of button 5. They bypass setButton() because
    // nothing stays down for releaseHeldInput() to undo.
    for (int i = 0; i < std::abs(clicks); ++i) {
        injector->button(xButton, true);
        injector->button(xButton, false);
    }
}

void injectKeyPress(unsigned int key, unsigned int /*modifiers*/, bool isUnicode, RemoteInputState& state)
{
    injectKey(key, isUnicode, true, state);
}

void injectKeyRelease(unsigned int key, unsigned int /*modifiers*/, bool isUnicode, RemoteInputState& state)
{
    injectKey(key, isUnicode, false, state);
}

void releaseHeldInput(RemoteInputState& state)
{
    platform::InputInjector* injector = inputInjector();
    if (injector) {
        // Sent straight to the injector: setButton() and setKey() would remove entries from the
        // very set being walked.
        for (const unsigned int button : std::as_const(state.buttons))
            injector->button(button, false);
        for (const unsigned long keysym : std::as_const(state.keys))
            injector->key(keysym, false);
    }
    // Cleared even when there is no injector, so a second call finds nothing to release.
    state.buttons.clear();
    state.keys.clear();
}

bool restart()
{
    qInfo() << "Restarting device...";
    return accepted(platform::PowerControl::reboot());
}

void shutdown()
{
    qInfo() << "Shutdown device...";
    // The result is dropped here, so the line logged by accepted() is the only trace of a refused
    // power-off.
    accepted(platform::PowerControl::powerOff());
}

void launchSettingsPanel(const QString& page, const AppConfigurationManager& configuration)
{
    const SettingsPage* entry = nullptr;
    for (const SettingsPage& candidate : kSettingsPages) {
        if (page == QLatin1String(candidate.page))
            entry = &candidate;
    }
    // A page outside the table leaves entry null and gets an empty command, just like a page whose
    // setting is empty. The return for empty commands is therefore also what guarantees a non-null
    // entry where entry->key is read further down.
    const ConfiguredCommand command(entry ? (configuration.*entry->command)() : QString());
    if (command.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "Not Implemented!!";
        return;
    }
    if (!command.isRunnable()) {
        qWarning().noquote() << Q_FUNC_INFO
                             << QStringLiteral("The command of \"%1\" does not begin with the absolute path of an "
                                               "executable file; nothing started")
                                    .arg(QLatin1String(entry->key));
        return;
    }
    qDebug() << Q_FUNC_INFO << "Launching Settings Panel" << page;
    command.startDetached();
}

void openNetworkSettings(const AppConfigurationManager& configuration)
{
    launchSettingsPanel(QStringLiteral("ms-settings:network-ethernet"), configuration);
}

void openHotSpotSettings(const AppConfigurationManager& configuration)
{
    launchSettingsPanel(QStringLiteral("ms-settings:network-mobilehotspot"), configuration);
}

void openWifiSettings(const AppConfigurationManager& configuration)
{
    const ConfiguredCommand command(configuration.wifiHelperCommand());
    // An empty setting is not runnable either, so an unset helper and a wrong path end in the same
    // warning.
    if (!command.isRunnable()) {
        qWarning() << Q_FUNC_INFO << "Can not open Netjoiner. File not found.";
        return;
    }
    command.startDetached();
}

} // namespace LinuxAPIHelper
