/*
 * Derives a local meeting's identifier from this machine's own IPv4 address. generate first asks
 * the kernel which local address it would use towards the configured probe address, and takes that
 * when there is one. Otherwise it walks the network interfaces and takes the first address that
 * passes its filters. Either way it stores the dotted form in the static hostAddress just before
 * returning, so hostAddress is meaningful only after a generate that returned a non-empty string.
 */
#include "meeting/meetingidfactory.h"

#include "app/core/appconfigurationmanager.h"

#include <QDebug>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nuvel {

namespace {

constexpr quint16 kRouteProbePort = 53;

struct Range
{
    quint32 network;
    int prefix;
};

// In the order they are tested.
const Range kReservedRanges[] = {
    {0xE0000000u, 4},  // multicast
    {0xA9FE0000u, 16}, // link-local
    {0x00000000u, 8},
    {0xF0000000u, 4},
    {0xFFFFFFFFu, 32}, // broadcast
};

} // namespace

QString MeetingIDFactory::hostAddress;

QHostAddress MeetingIDFactory::outgoingRouteAddress()
{
    // Text that does not parse as an address gives a null QHostAddress, whose protocol is not
    // IPv4, so the check below rejects it as well.
    const QHostAddress probe(AppConfigurationManager::instance()->routeProbeAddress());
    if (probe.protocol() != QAbstractSocket::IPv4Protocol) {
        qWarning().noquote() << Q_FUNC_INFO << "Route probe address is not an IPv4 address:" << probe.toString();
        return QHostAddress();
    }
    // Connecting a datagram socket only looks the route up: nothing is sent.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QHostAddress();
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(kRouteProbePort);
    // QHostAddress holds the number in host byte order and sockaddr_in wants network order, hence
    // htonl here and ntohl on the way back.
    target.sin_addr.s_addr = htonl(probe.toIPv4Address());
    QHostAddress local;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        sockaddr_in own {};
        socklen_t length = sizeof own;
        // An address of 0 means the socket got no concrete local address, so it counts as no
        // route.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) == 0 && own.sin_addr.s_addr != 0)
            local = QHostAddress(ntohl(own.sin_addr.s_addr));
    }
    ::close(fd);
    return local;
}

QString MeetingIDFactory::generate()
{
    qDebug() << "";
    const QHostAddress routed = outgoingRouteAddress();
    if (!routed.isNull()) {
        const QString identifier = toIdentifier(routed);
        qDebug() << "IP Address obtained from socket" << routed << "->" << identifier;
        hostAddress = routed.toString();
        return identifier;
    }

    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = networkInterface.flags();
        if (!networkInterface.isValid() || !flags.testFlag(QNetworkInterface::IsUp)
            || !flags.testFlag(QNetworkInterface::IsRunning) || flags.testFlag(QNetworkInterface::IsLoopBack)
            || flags.testFlag(QNetworkInterface::IsPointToPoint))
            continue;
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            const QHostAddress address = entry.ip();
            qDebug() << "IP Address candidate to generate meeting:"
                     << "name:" << networkInterface.humanReadableName() << address;
            // The protocol test is needed beside isReservedAddress, which answers false for IPv6.
            if (isReservedAddress(address) || address.isLoopback()
                || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString identifier = toIdentifier(address);
            qDebug() << "IP Address selected:" << address << "name:" << networkInterface.humanReadableName() << "->"
                     << identifier;
            hostAddress = address.toString();
            return identifier;
        }
    }
    return QString();
}

QString MeetingIDFactory::toIdentifier(const QHostAddress& address)
{
    return QStringLiteral("%1").arg(address.toIPv4Address(), 10, 10, QLatin1Char('0'));
}

bool MeetingIDFactory::isReservedAddress(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 value = address.toIPv4Address();
    for (const Range& range : kReservedRanges) {
        const quint32 mask = range.prefix == 0 ? 0u : ~quint32(0) << (32 - range.prefix);
        if ((value & mask) == range.network)
            return true;
    }
    return false;
}

} // namespace nuvel
