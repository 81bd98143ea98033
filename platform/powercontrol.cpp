/*
 * Asks logind to restart or power off the machine with one blocking call, over a bus connection
 * that is opened for it and closed on return. Both requests go through callManager, which turns a
 * failure into an error name, so a result is either accepted or says why not.
 */
#include "platform/powercontrol.h"

#include "platform/systembus.h"

#include <gio/gio.h>

namespace platform {

namespace {

// Local failures get the names libdbus gives them, so every refusal has a D-Bus error name.
constexpr const char* kNoServer = "org.freedesktop.DBus.Error.NoServer";
constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";

std::string errorName(const GError* error)
{
    // An error sent by the other side already carries its D-Bus name, which is passed on
    // unchanged.
    if (g_dbus_error_is_remote_error(error)) {
        gchar* name = g_dbus_error_get_remote_error(error);
        std::string text(name);
        g_free(name);
        return text;
    }
    // GLib reports its own time-out as an I/O error, so it is mapped to the D-Bus name by hand.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return kNoReply;
    gchar* name = g_dbus_error_encode_gerror(error);
    std::string text(name);
    g_free(name);
    return text;
}

PowerControl::Result callManager(const char* method, int timeoutMs)
{
    PowerControl::Result result;
    GError* error = nullptr;
    const SystemBus bus = connectSystemBus(&error);
    if (!bus) {
        result.error = kNoServer;
        g_clear_error(&error);
        return result;
    }
    // The call takes over the floating argument tuple, so only the reply needs an unref.
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                                  "org.freedesktop.login1.Manager", method,
                                                  g_variant_new("(b)", FALSE), G_VARIANT_TYPE_UNIT,
                                                  G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
        // Means that logind answered without an error, not that the machine is already going down.
        result.accepted = true;
    } else {
        result.error = errorName(error);
        g_clear_error(&error);
    }
    return result;
}

} // namespace

PowerControl::Result PowerControl::reboot(int timeoutMs) { return callManager("Reboot", timeoutMs); }

PowerControl::Result PowerControl::powerOff(int timeoutMs) { return callManager("PowerOff", timeoutMs); }

} // namespace platform
