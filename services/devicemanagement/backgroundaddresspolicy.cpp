/*
 * Decides whether a background address may be set: a strictly valid URL that is either a file
 * inside the media folder or an http or https link that MediaLinkPolicy accepts.
 */
#include "services/devicemanagement/backgroundaddresspolicy.h"

#include "media/mediafolder.h"
#include "media/medialinkpolicy.h"

#include <QUrl>

namespace nuvel {

bool BackgroundAddressPolicy::accepted(const QString& address, const QString& mediaFolder)
{
    // Tested first, so an overlong address is never parsed.
    if (address.size() > media::MediaLinkPolicy::kMaxLength)
        return false;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (url.isLocalFile())
        return !media::MediaFolder::inside(mediaFolder, url.toLocalFile()).isEmpty();
    const QString scheme = url.scheme().toLower();
    // The link policy would read an address without a scheme as https.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return media::MediaLinkPolicy::accepted(url).has_value();
}

} // namespace nuvel
