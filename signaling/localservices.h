#pragma once

#include "app/core/servicedefinition.h"

#include <QHostAddress>
#include <QList>

namespace nuvel {

// Port of the receiver's local secure WebSocket server.
inline constexpr quint16 LocalServerPort = 8443;

// The local secure WebSocket server at each given address, in order, skipping
// loopback and non-IPv4 addresses.
QList<ServiceDefinition> localServicesAt(const QList<QHostAddress>& addresses);
// The same for every address of every network interface of the machine.
QList<ServiceDefinition> localServices();

} // namespace nuvel
