#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

namespace nuvel {

// Where a fetch of a URL that a client or sender chose may go: http and https
// only, and never an address of this machine's own services (loopback), the
// unspecified address or a link-local one, IPv4-mapped IPv6 forms included.
// LAN addresses stay allowed: phones and laptops serve their own media.
class RemoteTargetPolicy
{
public:
    // Empty when the URL may be fetched once its host resolves to allowed
    // addresses, else why not (for the log line).
    [[nodiscard]] static QString refuseUrl(const QUrl& url);
    // Empty when the address may be connected to, else why not.
    [[nodiscard]] static QString refuseAddress(const QHostAddress& address);
    // Empty when every address of a resolved host is allowed (none counts as
    // refused): one refused address refuses the host, so a name that also
    // points at this machine is never used.
    [[nodiscard]] static QString refuseAddresses(const QList<QHostAddress>& addresses);
};

} // namespace nuvel
