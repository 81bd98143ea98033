/*
 * Works out the mDNS daemon's state with two blocking calls over one system bus connection. The
 * first asks the bus itself whether the daemon's name has an owner; the second, made only when it
 * has one, asks the daemon for its own state. A failure at either step leaves the answer at
 * Unknown, so Stopped is reported only when the bus says that the name has no owner.
 */
#include "platform/mdnsdaemonstate.h"

#include "platform/systembus.h"

#include <gio/gio.h>

namespace platform {

namespace {

constexpr const char* kAvahiName = "org.freedesktop.Avahi";
// avahi's server states (AvahiServerState).
constexpr gint32 kAvahiRegistering = 1;
constexpr gint32 kAvahiRunning = 2;

} // namespace

MdnsDaemonState::State MdnsDaemonState::query(int timeoutMs)
{
    GError* error = nullptr;
    const SystemBus bus = connectSystemBus(&error);
    if (!bus) {
        g_clear_error(&error);
        return Unknown;
    }

    State state = Unknown;
    GVariant* owner = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kAvahiName), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    if (owner) {
        gboolean hasOwner = FALSE;
        g_variant_get(owner, "(b)", &hasOwner);
        g_variant_unref(owner);
        if (!hasOwner) {
            state = Stopped;
        } else {
            // The flag keeps this question from starting a daemon that quit after the first call.
            // The timeout counts for each call separately, so query() can block for about twice
            // timeoutMs.
            GVariant* reply = g_dbus_connection_call_sync(bus.get(), kAvahiName, "/", "org.freedesktop.Avahi.Server",
                                                          "GetState", nullptr, G_VARIANT_TYPE("(i)"),
                                                          G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
            if (reply) {
                gint32 value = 0;
                g_variant_get(reply, "(i)", &value);
                g_variant_unref(reply);
                // 2 gives Running, 1 gives Starting, and other values such as 0 give Unknown.
                state = value == kAvahiRunning ? Running : value == kAvahiRegistering ? Starting : Unknown;
            }
        }
    }
    g_clear_error(&error);
    return state;
}

} // namespace platform
