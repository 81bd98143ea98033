/*
 * Translates between JSON messages and typed signals. Each receive handler drops an empty message,
 * picks out its fields and emits one signal; the commands that carry just a sender and a media id
 * share emitCommand. Items in received messages are built by Media::createFromJson, and how long
 * they live differs: those of a list belong to a temporary model, while a single added item is
 * handed to the receiver. The send methods need the inherited messenger and return early without
 * it, whereas mediaListMessage can build its object at any time.
 */
#include "media/medialistsignaling.h"

#include "media/jsonnumbers.h"
#include "media/medialistmodel.h"
#include "signaling/messagefields.h"
#include "signaling/signalingvocabulary.h"

#include <QJsonArray>

namespace nuvel::media {
namespace {

namespace Key = signaling::Key;
namespace Subject = signaling::Subject;
using signaling::textField;

QLatin1String key(const char* word)
{
    // QLatin1String keeps the pointer and copies nothing, so word has to outlive the result.
    return QLatin1String(word);
}

} // namespace

MediaListSignaling::MediaListSignaling(QObject* parent) : SignalingInterface(parent) {}

void MediaListSignaling::emitCommand(const QJsonObject& message, Command signal)
{
    if (message.isEmpty())
        return;
    // Q_EMIT expands to nothing, so the first parentheses select the signal to call through the
    // member pointer and the second hold its arguments.
    Q_EMIT(this->*signal)(textField(message, Key::From), textField(message, Key::MediaId));
}

void MediaListSignaling::mediaListReceived(const QJsonObject& message)
{
    if (message.isEmpty())
        return;
    // The temporary model owns the items until the emission returns.
    MediaListModel list;
    // A missing or non-array value gives an empty array, and the signal then goes out with an
    // empty list.
    const QJsonArray array = message.value(key(Key::MediaList)).toArray();
    // Each array element adds one entry, in order. The list may hold null handles, because append
    // accepts them.
    for (const QJsonValue& element : array)
        list.append(Media::createFromJson(element.toObject()));
    // The signal carries copies of the handles, which read null once the model is gone. An item
    // survives only if a slot gives it another parent, as append on another MediaListModel does.
    Q_EMIT mediaListReceivedSignal(list.items());
}

void MediaListSignaling::addMediaReceived(const QJsonObject& message)
{
    if (message.isEmpty())
        return;
    const MediaPtr media = Media::createFromJson(message.value(key(Key::Media)).toObject());
    // The sender's field fills fromUUID; the from and to arguments stay empty. The item has no
    // parent here and nothing below deletes it, so one slot has to take it over.
    Q_EMIT addMediaReceivedSignal(textField(message, Key::Id), textField(message, Key::From), QString(), QString(),
                                  media);
}

void MediaListSignaling::backMediaReceived(const QJsonObject& message)
{
    emitCommand(message, &MediaListSignaling::backMediaReceivedSignal);
}

void MediaListSignaling::cancelDownloadReceived(const QJsonObject& message)
{
    emitCommand(message, &MediaListSignaling::cancelDownloadReceivedSignal);
}

void MediaListSignaling::cancelMediaReceived(const QJsonObject& message)
{
    emitCommand(message, &MediaListSignaling::cancelMediaReceivedSignal);
}

void MediaListSignaling::downloadMediaReceived(const QJsonObject& message)
{
    emitCommand(message, &MediaListSignaling::downloadMediaReceivedSignal);
}

void MediaListSignaling::forwardMediaReceived(const QJsonObject& message)
{
    emitCommand(message, &MediaListSignaling::forwardMediaReceivedSignal);
}

void MediaListSignaling::mediaAddedReceived(const QJsonObject& message)
{
    if (!message.isEmpty())
        Q_EMIT mediaAddedReceivedSignal(textField(message, Key::MediaId));
}

void MediaListSignaling::mediaErrorReceived(const QJsonObject& message)
{
    // Slots receive only codes the enumeration names: 3 arrives as UploadFailed, 42 as
    // ErrorUnknown.
    if (!message.isEmpty())
        Q_EMIT mediaErrorReceivedSignal(textField(message, Key::MediaId),
                                        Media::fromCode(jsonInt(message.value(key(Key::ErrorCode))), Media::ErrorUnknown));
}

void MediaListSignaling::muteMediaReceived(const QJsonObject& message)
{
    // Only a JSON true mutes. A missing value, a number or a string reads as false, which means
    // unmute.
    if (!message.isEmpty())
        Q_EMIT muteMediaReceivedSignal(textField(message, Key::From), textField(message, Key::MediaId),
                                       message.value(key(Key::Muted)).toBool(false));
}

void MediaListSignaling::pauseMediaReceived(const QJsonObject& message)
{
    emitCommand(message, &MediaListSignaling::pauseMediaReceivedSignal);
}

void MediaListSignaling::playMediaReceived(const QJsonObject& message)
{
    emitCommand(message, &MediaListSignaling::playMediaReceivedSignal);
}

void MediaListSignaling::removeMediaReceived(const QJsonObject& message)
{
    emitCommand(message, &MediaListSignaling::removeMediaReceivedSignal);
}

void MediaListSignaling::stopMediaReceived(const QJsonObject& message)
{
    emitCommand(message, &MediaListSignaling::stopMediaReceivedSignal);
}

void MediaListSignaling::sendMediaAdded(const QString& id, const QString& from, const QString& to,
                                        const QString& mediaId)
{
    if (!messenger)
        return;
    QJsonObject message {{key(Key::From), from},
                         {key(Key::To), to},
                         {key(Key::Subject), key(Subject::MediaAdded)},
                         {key(Key::MediaId), mediaId}};
    // The id is optional here: when it is empty the key is left out altogether, while
    // sendMediaError writes it in every case.
    if (!id.isEmpty())
        message.insert(key(Key::Id), id);
    send(message);
}

void MediaListSignaling::sendMediaError(const QString& id, const QString& from, const QString& to,
                                        const QString& mediaId, Media::MediaError error)
{
    if (!messenger)
        return;
    // The error travels as its number, so NoSpace is sent as 1. Renumbering the enumeration would
    // change what peers read.
    send({{key(Key::Id), id},
          {key(Key::From), from},
          {key(Key::To), to},
          {key(Key::Subject), key(Subject::MediaError)},
          {key(Key::MediaId), mediaId},
          {key(Key::ErrorCode), static_cast<int>(error)}});
}

// The media list key is present even for a null or empty list, with an empty array as its value.
QJsonObject MediaListSignaling::mediaListMessage(const QString& from, const QString& to, const MediaListModel* list)
{
    QJsonArray items;
    if (list) {
        // A local const copy of the handles, so the loop neither detaches the list nor depends on
        // later changes to the model.
        const QList<MediaPtr> handles = list->items();
        for (const MediaPtr& media : handles) {
            // Destroyed items are left out, so the array can be shorter than the model: three rows
            // with one null handle give two objects.
            if (media)
                items.append(media->toJson());
        }
    }
    return {{key(Key::From), from},
            {key(Key::To), to},
            {key(Key::Subject), key(Subject::MediaList)},
            {key(Key::MediaList), items}};
}

void MediaListSignaling::sendMediaList(const QString& from, const QString& to, const MediaListModel* list)
{
    // Tested before the message is built, which saves serialising the whole list when it cannot be
    // sent.
    if (!messenger)
        return;
    send(mediaListMessage(from, to, list));
}

} // namespace nuvel::media
