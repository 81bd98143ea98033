#pragma once

#include "xmpp/mediaiqs.h"

#include <QJsonObject>

namespace nuvel::media {

// Turns an outgoing JSON media message into the media IQ of its subject, for
// the XMPP messenger; the subject itself is not read, the caller picks the
// builder by it:
//
//   "mediaList" mediaListIqFromJson        "mediaAdded"  mediaAddedIqFromJson
//   "addMedia"  addMediaIqFromJson         "mediaError"  mediaErrorIqFromJson
//   "stepBackMedia" backMediaIqFromJson    "muteMedia"   muteMediaIqFromJson
//   "cancelDownload" cancelDownloadIqFromJson "pauseMedia" pauseMediaIqFromJson
//   "cancelMedia" cancelMediaIqFromJson    "playMedia"   playMediaIqFromJson
//   "downloadMedia" downloadMediaIqFromJson "removeMedia" removeMediaIqFromJson
//   "stepForwardMedia" forwardMediaIqFromJson "stopMedia" stopMediaIqFromJson
//
// Every IQ starts as its kind's default (type Set, "ts" now, a fresh stanza
// id); its media "from" and "to" are the message's "from" and "to". The
// stanza's own from and to (the JIDs) are left to the caller. Keys that are
// missing or of another JSON type read as "", 0 or false.
//
// The items of mediaListIqFromJson and addMediaIqFromJson belong to the IQ.
class MediaSignalingUtils
{
public:
    MediaSignalingUtils() = delete;

    // "mediaList": each element, taken as an object, becomes one item.
    static xmpp::iq::MediaListIq mediaListIqFromJson(const QJsonObject& message);
    // "media", taken as an object, becomes the item.
    static xmpp::iq::AddMediaIq addMediaIqFromJson(const QJsonObject& message);

    // "mediaId" only.
    static xmpp::iq::BackMediaIq backMediaIqFromJson(const QJsonObject& message);
    static xmpp::iq::CancelDownloadIq cancelDownloadIqFromJson(const QJsonObject& message);
    static xmpp::iq::CancelMediaIq cancelMediaIqFromJson(const QJsonObject& message);
    static xmpp::iq::DownloadMediaIq downloadMediaIqFromJson(const QJsonObject& message);
    static xmpp::iq::ForwardMediaIq forwardMediaIqFromJson(const QJsonObject& message);

    // "mediaId"; a non-empty "id" answers the client's request: it becomes
    // the stanza id and the type becomes Result.
    static xmpp::iq::MediaAddedIq mediaAddedIqFromJson(const QJsonObject& message);
    // "mediaId" and the integer "errorCode"; a non-empty "id" becomes the
    // stanza id and the type becomes Error.
    static xmpp::iq::MediaErrorIq mediaErrorIqFromJson(const QJsonObject& message);
    // "mediaId" and the boolean "muted" as the mute flag.
    static xmpp::iq::MuteMediaIq muteMediaIqFromJson(const QJsonObject& message);

    // "mediaId" only.
    static xmpp::iq::PauseMediaIq pauseMediaIqFromJson(const QJsonObject& message);
    static xmpp::iq::PlayMediaIq playMediaIqFromJson(const QJsonObject& message);
    static xmpp::iq::RemoveMediaIq removeMediaIqFromJson(const QJsonObject& message);
    static xmpp::iq::StopMediaIq stopMediaIqFromJson(const QJsonObject& message);
};

} // namespace nuvel::media
