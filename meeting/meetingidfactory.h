#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

namespace nuvel {

// Chooses the receiver's outgoing IPv4 address and turns it into the identifier
// of a local meeting: the address as a ten-digit decimal number. The chosen
// address is kept process-wide as the meeting's host address. GUI thread.
class MeetingIDFactory : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The identifier, or empty when no usable address exists; on success the
    // address is stored in hostAddress.
    Q_INVOKABLE static QString generate();
    static QString toIdentifier(const QHostAddress& address);
    // Ranges never offered to clients: multicast, link-local, 0/8, 240/4, broadcast.
    static bool isReservedAddress(const QHostAddress& address);

    // Dotted form of the address chosen by the last successful generate.
    static QString hostAddress;

private:
    // The local address of the route towards the configured probe address; null when there is none.
    static QHostAddress outgoingRouteAddress();
};

} // namespace nuvel
