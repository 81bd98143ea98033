/*
 * Turns IPv4 addresses into service definitions that share one name and port, taking the addresses
 * either from the caller or, through the same filter, from the machine's interfaces as they are at
 * that moment.
 */
#include "signaling/localservices.h"

#include "signaling/signalingvocabulary.h"

#include <QNetworkInterface>

namespace nuvel {

QList<ServiceDefinition> localServicesAt(const QList<QHostAddress>& addresses)
{
    QList<ServiceDefinition> services;
    for (const QHostAddress& address : addresses) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        services.append(ServiceDefinition(QString::fromLatin1(signaling::Value::LocalServiceName), address,
                                          LocalServerPort));
    }
    return services;
}

QList<ServiceDefinition> localServices()
{
    QList<QHostAddress> addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces)
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries())
            addresses.append(entry.ip());
    return localServicesAt(addresses);
}

} // namespace nuvel
