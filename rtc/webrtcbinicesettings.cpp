/*
 * Translates the ICE server list and the proxy configuration into the URI strings kept in
 * WebrtcbinIceSettings. One pass over the URLs sorts them by scheme into the STUN server, the TURN
 * list or a note; the proxy type then decides whether an HTTP proxy URI is built. Whatever is left
 * out is explained in `notes`, and nothing here fails as a whole.
 */
#include "rtc/webrtcbinicesettings.h"

#include <QUrl>

namespace qvrtc {

namespace {

// Percent-encoding keeps delimiters inside a name or password from being read as part of the URI:
// "a@b" becomes "a%40b".
QString encoded(const std::string& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
}

QString encodedUser(const QString& user, const QString& password)
{
    // Without this an anonymous proxy would get a bare ":@" in front of its address.
    if (user.isEmpty() && password.isEmpty())
        return {};
    return QString::fromLatin1(QUrl::toPercentEncoding(user)) + ':'
        + QString::fromLatin1(QUrl::toPercentEncoding(password)) + '@';
}

// "stun:host:port" or "stun://host:port" -> host:port, when url has that scheme.
bool hostPart(const QString& url, const QString& scheme, QString* rest)
{
    // The colon is part of the match, so "turn" does not accept "turns:host".
    if (!url.startsWith(scheme + ':'))
        return false;
    *rest = url.mid(scheme.size() + 1);
    if (rest->startsWith(QLatin1String("//")))
        *rest = rest->mid(2);
    // A scheme with nothing behind it counts as no match and ends up in the notes as unsupported.
    return !rest->isEmpty();
}

} // namespace

WebrtcbinIceSettings WebrtcbinIceSettings::from(const std::vector<IceServer>& servers, const ProxyConfig& proxy)
{
    WebrtcbinIceSettings out;
    for (const IceServer& server : servers) {
        for (const std::string& raw : server.urls) {
            const QString url = QString::fromStdString(raw);
            QString rest;
            if (hostPart(url, QStringLiteral("stun"), &rest)) {
                if (out.stunServer.isEmpty())
                    out.stunServer = QStringLiteral("stun://") + rest;
                else
                    out.notes << QStringLiteral("Only one STUN server is used; dropped ") + url;
            } else if (hostPart(url, QStringLiteral("turns"), &rest) || hostPart(url, QStringLiteral("turn"), &rest)) {
                const QString scheme = url.startsWith(QLatin1String("turns:")) ? "turns://" : "turn://";
                const QString credentials = server.username.empty() && server.password.empty()
                    ? QString()
                    : encoded(server.username) + ':' + encoded(server.password) + '@';
                out.turnServers << scheme + credentials + rest;
            } else {
                // Only the text before the first colon is noted.
                out.notes << QStringLiteral("Unsupported ICE server URL dropped: ") + url.section(':', 0, 0);
            }
        }
    }

    switch (proxy.webrtcProxyType()) {
    case PROXY_NONE:
        break;
    case PROXY_HTTPS:
        if (proxy.ip().isEmpty() || proxy.port() <= 0 || proxy.port() > 65535) {
            out.notes << QStringLiteral("HTTP proxy without address or port is not used for media");
            break;
        }
        out.httpProxy = QStringLiteral("http://") + encodedUser(proxy.username(), proxy.password())
            + (proxy.ip().contains(':') ? '[' + proxy.ip() + ']' : proxy.ip()) + ':' + QString::number(proxy.port());
        break;
    case PROXY_SOCKS5:
        out.notes << QStringLiteral("SOCKS5 proxy is not supported for media; connecting without it");
        break;
    default:
        out.notes << QStringLiteral("Proxy type %1 is not supported for media; connecting without it").arg(proxy.type());
        break;
    }
    // Checked after the switch, because a usable HTTP proxy makes the auto-configuration URL
    // irrelevant.
    if (!proxy.autoConfigURL().isEmpty() && out.httpProxy.isEmpty())
        out.notes << QStringLiteral("Proxy auto-configuration without a resolved HTTP proxy is not supported for media");
    return out;
}

} // namespace qvrtc
