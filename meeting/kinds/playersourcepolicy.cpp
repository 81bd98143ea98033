/*
 * Turns a requested media URL into the exact text the player may open, or into nothing. Web links
 * need a host and come back percent-encoded. Other input is reduced to a file path and put to the
 * media folder, whose answer is returned in place of the path that was asked for.
 */
#include "meeting/kinds/playersourcepolicy.h"

#include "media/mediafolder.h"

#include <QDebug>

namespace nuvel {

namespace {

// Only the scheme and host reach the log: a link's path or query may carry a token.
QString shown(const QUrl& url)
{
    return url.scheme() + QLatin1String("://") + url.host();
}

} // namespace

std::optional<QString> PlayerSourcePolicy::playable(const QUrl& url, const QString& mediaFolder)
{
    const QString scheme = url.scheme();
    // QUrl stores the scheme in lower case, so HTTPS in capitals matches too.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty()) {
            qWarning() << Q_FUNC_INFO << "ReceiverPlayer: link without a host refused:" << shown(url);
            return std::nullopt;
        }
        // The fully encoded form is plain ASCII, so reading it as Latin-1 loses nothing.
        return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
    }
    QString path;
    if (url.isLocalFile()) {
        path = url.toLocalFile();
    } else if (scheme.isEmpty() && url.host().isEmpty()) {
        // A bare path is accepted as well and is decoded: /a%20b.mp4 becomes /a b.mp4 before the
        // folder check.
        path = url.path();
    } else {
        qWarning() << Q_FUNC_INFO << "ReceiverPlayer: source refused, only http, https and media files play:"
                   << shown(url);
        return std::nullopt;
    }
    const QString inside = media::MediaFolder::inside(mediaFolder, path);
    if (inside.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "ReceiverPlayer: file refused, missing or outside the media folder:" << path;
        return std::nullopt;
    }
    return inside;
}

} // namespace nuvel
