#include "platform/mdnsdaemonstate.h"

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
    // A private connection: the shared one would outlive a test's bus and keep its address.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return Unknown;
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) {
        g_clear_error(&error);
        return Unknown;
    }

    State state = Unknown;
    GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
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
            GVariant* reply = g_dbus_connection_call_sync(bus, kAvahiName, "/", "org.freedesktop.Avahi.Server",
                                                          "GetState", nullptr, G_VARIANT_TYPE("(i)"),
                                                          G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
            if (reply) {
                gint32 value = 0;
                g_variant_get(reply, "(i)", &value);
                g_variant_unref(reply);
                state = value == kAvahiRunning ? Running : value == kAvahiRegistering ? Starting : Unknown;
            }
        }
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return state;
}

} // namespace platform
