#pragma once

#include <memory>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;

namespace platform {

struct SystemBusCloser
{
    void operator()(GDBusConnection* bus) const;
};

// A private connection to the system bus, closed when it goes: GLib's shared
// one would outlive the bus a test started and keep its address.
using SystemBus = std::unique_ptr<GDBusConnection, SystemBusCloser>;

// The bus named by DBUS_SYSTEM_BUS_ADDRESS, or the standard socket. Null, with
// error set, when there is none.
SystemBus connectSystemBus(GError** error);

} // namespace platform
