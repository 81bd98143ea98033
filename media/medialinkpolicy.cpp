/*
 * Turns a shared link into the text to list, or into nothing: the scheme is completed and checked
 * first, then the length and host of the result.
 */
#include "media/medialinkpolicy.h"

#include <QHostAddress>

namespace nuvel::media {
namespace {

bool isRefusedHost(QString host)
{
    // With a final dot the name still means the same host, so "localhost." has to compare as
    // "localhost".
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    // An IPv4 address in IPv6 form is unwrapped first, since QHostAddress compares equal only
    // within one protocol: a mapped any-address would match neither constant below.
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        address = QHostAddress(v4);
    return address.isLoopback() || address.isLinkLocal() || address == QHostAddress(QHostAddress::AnyIPv4)
        || address == QHostAddress(QHostAddress::AnyIPv6);
}

} // namespace

std::optional<QString> MediaLinkPolicy::accepted(const QString& text)
{
    return accepted(QUrl(text));
}

std::optional<QString> MediaLinkPolicy::accepted(const QUrl& given)
{
    QUrl url = given;
    if (url.scheme().isEmpty())
        url = QUrl(QStringLiteral("https://") + given.toString());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    const QString listed = url.toString();
    // The length includes an added scheme: 13 plain characters given without one count as 21.
    if (listed.size() > kMaxLength || isRefusedHost(url.host()))
        return std::nullopt;
    return listed;
}

} // namespace nuvel::media
