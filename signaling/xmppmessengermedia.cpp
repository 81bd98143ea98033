// The media rows of XMPPMessenger's send side: the media signalling builders
// make the IQ from the message, and the addressing is the messenger's.
#include "signaling/xmppmessenger.h"
#include "xmpp/mediasignalingutils.h"

using nuvel::media::MediaSignalingUtils;

namespace {

// Yields an empty object when the value is not a JSON object, so the builders below can rely on
// getting an object whatever the message held.
QJsonObject objectOf(const QJsonValue& value)
{
    return value.toObject();
}

} // namespace

// Shared tail of the media rows. The IQ arrives by value, so stamping the sender touches this copy
// alone, and its familyTo() decides where it goes.
template <class Iq>
bool XMPPMessenger::sendMedia(Iq iq)
{
    // Starts as true and is handed to the completion by reference. It is a local, so the
    // completion must not be kept beyond this call.
    bool result = true;
    // Set before sendMediaIq, so that whatever it sends from this IQ already names the receiver's
    // own JID.
    iq.setFrom(client->jid());
    sendMediaIq(iq.familyTo(), iq, completion(result));
    return result;
}

// The builder's return type selects the sendMedia instance. The rows below differ in the builder
// they call and nothing else, so a new media kind needs its own builder and a row of this shape.
bool XMPPMessenger::mediaList(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::mediaListIqFromJson(objectOf(value)));
}

bool XMPPMessenger::addMedia(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::addMediaIqFromJson(objectOf(value)));
}

bool XMPPMessenger::backMedia(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::backMediaIqFromJson(objectOf(value)));
}

bool XMPPMessenger::cancelDownload(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::cancelDownloadIqFromJson(objectOf(value)));
}

bool XMPPMessenger::cancelMedia(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::cancelMediaIqFromJson(objectOf(value)));
}

bool XMPPMessenger::downloadMedia(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::downloadMediaIqFromJson(objectOf(value)));
}

bool XMPPMessenger::forwardMedia(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::forwardMediaIqFromJson(objectOf(value)));
}

bool XMPPMessenger::mediaAdded(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::mediaAddedIqFromJson(objectOf(value)));
}

bool XMPPMessenger::mediaError(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::mediaErrorIqFromJson(objectOf(value)));
}

bool XMPPMessenger::muteMedia(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::muteMediaIqFromJson(objectOf(value)));
}

bool XMPPMessenger::pauseMedia(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::pauseMediaIqFromJson(objectOf(value)));
}

bool XMPPMessenger::playMedia(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::playMediaIqFromJson(objectOf(value)));
}

bool XMPPMessenger::removeMedia(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::removeMediaIqFromJson(objectOf(value)));
}

bool XMPPMessenger::stopMedia(const QJsonValue& value)
{
    return sendMedia(MediaSignalingUtils::stopMediaIqFromJson(objectOf(value)));
}
