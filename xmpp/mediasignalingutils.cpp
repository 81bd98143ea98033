/*
 * Builds media IQs from JSON messages in layers of small templates. addressed() makes a default IQ
 * and copies the two addresses, naming() adds the media id, and answering() also turns the IQ into
 * a reply when the message has a request id. Each public builder picks the layer its kind needs
 * and then adds what is left, such as items, an error code or the mute flag.
 */
#include "xmpp/mediasignalingutils.h"

#include "signaling/signalingvocabulary.h"

#include <QJsonArray>
#include <QLatin1String>

namespace nuvel::media {
namespace {

namespace Key = nuvel::signaling::Key;

// A missing key gives an undefined value, which the Qt conversions used by the callers turn into
// their defaults, so no builder has to test for presence.
QJsonValue field(const QJsonObject& message, const char* key)
{
    return message.value(QLatin1String(key));
}

// Only a JSON string counts: the number 7 is not converted to "7" but reads as an empty text.
QString text(const QJsonObject& message, const char* key)
{
    return field(message, key).toString();
}

// The default IQ of the kind, addressed as the message is.
template <class Iq>
Iq addressed(const QJsonObject& message)
{
    Iq iq;
    iq.setFamilyFrom(text(message, Key::From));
    iq.setFamilyTo(text(message, Key::To));
    return iq;
}

// Fits the kinds derived from MediaIdIq, since it needs setMediaId(); the item-carrying kinds
// start from addressed() instead.
template <class Iq>
Iq naming(const QJsonObject& message)
{
    Iq iq = addressed<Iq>(message);
    iq.setMediaId(text(message, Key::MediaId));
    return iq;
}

// A message that carries the client's request id answers that request.
template <class Iq>
Iq answering(const QJsonObject& message, QXmppIq::Type answerType)
{
    Iq iq = naming<Iq>(message);
    const QString id = text(message, Key::Id);
    // With the id "42" the IQ leaves with stanza id 42 and the answer type. With no id, or with 42
    // as a JSON number, it keeps its generated id and the type Set.
    if (!id.isEmpty()) {
        iq.setId(id);
        iq.setType(answerType);
    }
    return iq;
}

} // namespace

xmpp::iq::MediaListIq MediaSignalingUtils::mediaListIqFromJson(const QJsonObject& message)
{
    auto iq = addressed<xmpp::iq::MediaListIq>(message);
    const QJsonArray items = field(message, Key::MediaList).toArray();
    // Keeps the order of the array. An element that is not an object is not skipped: it reaches
    // createFromJson() as an empty object.
    for (const QJsonValue& item : items)
        iq.addMedia(Media::createFromJson(item.toObject()));
    return iq;
}

xmpp::iq::AddMediaIq MediaSignalingUtils::addMediaIqFromJson(const QJsonObject& message)
{
    auto iq = addressed<xmpp::iq::AddMediaIq>(message);
    iq.setMedia(Media::createFromJson(field(message, Key::Media).toObject()));
    return iq;
}

xmpp::iq::BackMediaIq MediaSignalingUtils::backMediaIqFromJson(const QJsonObject& message)
{
    return naming<xmpp::iq::BackMediaIq>(message);
}

xmpp::iq::CancelDownloadIq MediaSignalingUtils::cancelDownloadIqFromJson(const QJsonObject& message)
{
    return naming<xmpp::iq::CancelDownloadIq>(message);
}

xmpp::iq::CancelMediaIq MediaSignalingUtils::cancelMediaIqFromJson(const QJsonObject& message)
{
    return naming<xmpp::iq::CancelMediaIq>(message);
}

xmpp::iq::DownloadMediaIq MediaSignalingUtils::downloadMediaIqFromJson(const QJsonObject& message)
{
    return naming<xmpp::iq::DownloadMediaIq>(message);
}

xmpp::iq::ForwardMediaIq MediaSignalingUtils::forwardMediaIqFromJson(const QJsonObject& message)
{
    return naming<xmpp::iq::ForwardMediaIq>(message);
}

xmpp::iq::MediaAddedIq MediaSignalingUtils::mediaAddedIqFromJson(const QJsonObject& message)
{
    return answering<xmpp::iq::MediaAddedIq>(message, QXmppIq::Result);
}

xmpp::iq::MediaErrorIq MediaSignalingUtils::mediaErrorIqFromJson(const QJsonObject& message)
{
    auto iq = answering<xmpp::iq::MediaErrorIq>(message, QXmppIq::Error);
    // Qt reads a fraction or a number beyond int as the default, 0 (ErrorUnknown).
    iq.setErrorCode(field(message, Key::ErrorCode).toInt(Media::ErrorUnknown));
    return iq;
}

xmpp::iq::MuteMediaIq MediaSignalingUtils::muteMediaIqFromJson(const QJsonObject& message)
{
    // The JSON key and the IQ attribute have different names, muted and mute. A value that is not
    // a JSON boolean, such as 1 or "true", reads as false.
    auto iq = naming<xmpp::iq::MuteMediaIq>(message);
    iq.setMute(field(message, Key::Muted).toBool());
    return iq;
}

xmpp::iq::PauseMediaIq MediaSignalingUtils::pauseMediaIqFromJson(const QJsonObject& message)
{
    return naming<xmpp::iq::PauseMediaIq>(message);
}

xmpp::iq::PlayMediaIq MediaSignalingUtils::playMediaIqFromJson(const QJsonObject& message)
{
    return naming<xmpp::iq::PlayMediaIq>(message);
}

xmpp::iq::RemoveMediaIq MediaSignalingUtils::removeMediaIqFromJson(const QJsonObject& message)
{
    return naming<xmpp::iq::RemoveMediaIq>(message);
}

xmpp::iq::StopMediaIq MediaSignalingUtils::stopMediaIqFromJson(const QJsonObject& message)
{
    return naming<xmpp::iq::StopMediaIq>(message);
}

} // namespace nuvel::media
