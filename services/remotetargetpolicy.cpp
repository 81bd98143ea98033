/*
 * Decides whether a URL or an address may be contacted, answering with an empty text for yes and a
 * reason for no. refuseUrl checks scheme and host but can judge the address only when the host is
 * written as an IP literal; a name passes, so its resolved addresses still have to go through
 * refuseAddresses, which asks refuseAddress about each until one is refused.
 */
#include "services/remotetargetpolicy.h"

namespace nuvel {

QString RemoteTargetPolicy::refuseUrl(const QUrl& url)
{
    if (!url.isValid())
        return QStringLiteral("invalid URL");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("scheme not http or https");
    if (url.host().isEmpty())
        return QStringLiteral("no host");
    // Parses IP literals only and looks nothing up, so a host name leaves this null.
    const QHostAddress literal(url.host());
    if (!literal.isNull())
        return refuseAddress(literal);
    return QString();
}

QString RemoteTargetPolicy::refuseAddress(const QHostAddress& address)
{
    if (address.isNull())
        return QStringLiteral("no address");
    QHostAddress checked = address;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        // ::ffff:a.b.c.d reaches a.b.c.d.
        bool mapped = false;
        const quint32 ipv4 = address.toIPv4Address(&mapped);
        if (mapped)
            checked = QHostAddress(ipv4);
    }
    if (checked.isLoopback())
        return QStringLiteral("loopback address");
    if (checked.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ipv4 = checked.toIPv4Address();
        if ((ipv4 >> 24) == 0)
            return QStringLiteral("unspecified address");
        if ((ipv4 >> 16) == 0xA9FE)
            return QStringLiteral("link-local address");
        return QString();
    }
    if (checked == QHostAddress(QHostAddress::AnyIPv6))
        return QStringLiteral("unspecified address");
    const Q_IPV6ADDR bytes = checked.toIPv6Address();
    // Compares the top ten bits with fe80::/10: for febf:: the second byte gives 0xBF & 0xC0 =
    // 0x80, a match; for fec0:: it gives 0xC0, no match.
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80)
        return QStringLiteral("link-local address");
    return QString();
}

QString RemoteTargetPolicy::refuseAddresses(const QList<QHostAddress>& addresses)
{
    if (addresses.isEmpty())
        return QStringLiteral("host did not resolve");
    for (const QHostAddress& address : addresses) {
        const QString why = refuseAddress(address);
        if (!why.isEmpty())
            return why + QLatin1Char(' ') + address.toString();
    }
    return QString();
}

} // namespace nuvel
