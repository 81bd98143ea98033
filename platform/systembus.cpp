/*
 * Opens a private connection to the system bus and ties its closing to a unique_ptr.
 */
#include "platform/systembus.h"

#include <gio/gio.h>

namespace platform {

void SystemBusCloser::operator()(GDBusConnection* bus) const
{
    // Closed explicitly before the reference is dropped; a failure to close is ignored.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

SystemBus connectSystemBus(GError** error)
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
    if (!address)
        return nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
    g_free(address);
    // A failed connection gives null here, and unique_ptr does not run its closer on null.
    return SystemBus(bus);
}

} // namespace platform
