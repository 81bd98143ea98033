// The media manager's playback requests, its player reports, and the sending
// of stored files to clients.
#include "app/core/settingsmanager.h"
#include "media/filesender.h"
#include "media/mediafolder.h"
#include "media/mediamanager.h"
#include "media/mediarequestpolicy.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"
#include "signaling/signalingvocabulary.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QMutexLocker>

namespace nuvel::media {
namespace {

// Both link types are held as WebMedia and played by url; onPlayMediaReceived relies on this split
// to choose the class it expects and the signal it emits.
bool isLink(int type)
{
    return type == Media::TypeWeb || type == Media::TypeWebVideo;
}

bool isPlayable(int type)
{
    return type == Media::TypeVideo || isLink(type);
}

QString localUrlOf(const MediaPtr& media)
{
    // The cast gives null for an item that is not a FileMedia, a link for instance, and the result
    // is then an empty string.
    const auto* file = qobject_cast<const FileMedia*>(media.data());
    return file ? file->localUrl() : QString();
}

// The local file a path or a "file://" URL names.
QString localFileOf(const QString& path)
{
    return path.startsWith(QLatin1String("file://")) ? QUrl(path).toLocalFile() : path;
}

void logNotAVideo(const QString& mediaId)
{
    qDebug() << "[Media Player] Fatal: File with mediaId " << mediaId << "is not a video";
}

} // namespace

MediaPtr MediaManager::listed(const QString& id)
{
    // The lock covers the lookup alone; what callers then do with the item runs outside it.
    QMutexLocker lock(&m_listMutex);
    return m_list.findById(id);
}

bool MediaManager::hasRequestId(const QString& mediaId)
{
    if (!mediaId.isEmpty())
        return true;
    qDebug() << "[Media Player] Fatal: mediaId cannot be empty";
    return false;
}

bool MediaManager::checkMediaRequestAcceptance(const QString& from, const MediaPtr& item)
{
    const Session* local = m_sessions ? m_sessions->localSession() : nullptr;
    const bool moderatorMode = SettingsManager::instance()->moderatorMode();
    // Without a local session the uid passed here is empty, which matches no sender, so moderator
    // mode then refuses even the requests made under ownUid().
    if (MediaRequestPolicy::accepts(from, local ? local->uid() : QString(), moderatorMode))
        return true;
    qWarning() << Q_FUNC_INFO << "Moderator mode is enabled."
               << "Request from uuid" << from << "To present a"
               << (item && item->type() == Media::TypeVideo ? "Video" : "Link") << "rejected.";
    Q_EMIT presentRequestRejected(from);
    return false;
}

MediaPtr MediaManager::playingMedia() const
{
    QMutexLocker lock(&m_listMutex);
    for (const MediaPtr& media : m_list.items()) {
        // The first match in list order wins. onPlayMediaReceived resets the other playing or
        // paused items before it starts one.
        if (media && media->status() == Media::StatusPlaying)
            return media;
    }
    return {};
}

// ---- requests from clients and from the receiver's own interface

QString MediaManager::ownUid() const
{
    // The meeting renames its own session once it is created.
    const Session* local = m_sessions ? m_sessions->localSession() : nullptr;
    return local ? local->uid() : QString::fromLatin1(signaling::Value::AdminReceiver);
}

void MediaManager::playMediaItem(const QString& id)
{
    // The receiver's own interface takes the same path as a client, so both meet the same checks
    // and end in the same list update.
    onPlayMediaReceived(ownUid(), id);
}

void MediaManager::pauseMediaItem(const QString& id)
{
    onPauseMediaReceived(ownUid(), id);
}

void MediaManager::stopMediaItem(const QString& id)
{
    onStopMediaReceived(ownUid(), id);
}

// Runs in three steps: tests that may end the request, a reset of the other items, then the start
// or resume of this one. The list goes out once at the end, so clients get the finished state
// rather than a half-changed one.
void MediaManager::onPlayMediaReceived(const QString& from, const QString& mediaId)
{
    if (!hasRequestId(mediaId))
        return;
    const MediaPtr media = listed(mediaId);
    if (!media || media->status() == Media::StatusPlaying || !isPlayable(media->type()))
        return;
    // The type is a model role anyone may set; the item's class is what it holds.
    const auto* link = qobject_cast<const WebMedia*>(media.data());
    // A link must be a WebMedia and a video a FileMedia. The web branch below dereferences link
    // without a further test, so this check has to stay ahead of it.
    if (isLink(media->type()) ? !link : !qobject_cast<const FileMedia*>(media.data())) {
        qWarning() << Q_FUNC_INFO << "Item" << mediaId << "does not hold what its type says; not played";
        return;
    }
    // A refused request changes nothing, not even the other items.
    if (!checkMediaRequestAcceptance(from, media))
        return;
    QList<MediaPtr> items;
    {
        // The list is copied under the lock and walked after its release, so setStatus() and
        // whatever reacts to it run with the mutex free.
        QMutexLocker lock(&m_listMutex);
        items = m_list.items();
    }
    // Items that are ready or in error are left alone. With A paused, B in error and C requested,
    // A turns ready, B keeps its error and C starts.
    for (const MediaPtr& other : qAsConst(items)) {
        if (other && other != media
            && (other->status() == Media::StatusPlaying || other->status() == Media::StatusPaused))
            other->setStatus(Media::StatusReady);
    }
    if (media->type() == Media::TypeVideo) {
        // A paused video resumes through its own signal, which carries the requester but no url,
        // as the player already has the file. A ready one starts afresh with its url and owner. A
        // video in another status, such as error, is not started.
        if (media->status() == Media::StatusPaused) {
            media->setStatus(Media::StatusPlaying);
            Q_EMIT continuePlayingVideoItem(media->id(), from);
        } else if (media->status() == Media::StatusReady) {
            media->setStatus(Media::StatusPlaying);
            Q_EMIT playVideoItem(media->id(), localUrlOf(media), media->name(), media->owner(), media->ownerId());
        }
    } else {
        media->setStatus(Media::StatusPlaying);
        Q_EMIT playWebItem(media->id(), link->url());
    }
    sendMediaListToAll();
}

void MediaManager::onPauseMediaReceived(const QString& from, const QString& mediaId)
{
    if (!hasRequestId(mediaId))
        return;
    const MediaPtr media = listed(mediaId);
    // The policy is asked before the paused test, so a refused client is reported through
    // presentRequestRejected even when the item is already paused.
    if (!media || !checkMediaRequestAcceptance(from, media) || media->status() == Media::StatusPaused)
        return;
    if (media->type() != Media::TypeVideo)
        return logNotAVideo(mediaId);
    media->setStatus(Media::StatusPaused);
    Q_EMIT pauseMedia();
    sendMediaListToAll();
}

void MediaManager::onStopMediaReceived(const QString& from, const QString& mediaId)
{
    if (!hasRequestId(mediaId))
        return;
    const MediaPtr media = listed(mediaId);
    // Here the status test comes first, unlike in onPauseMediaReceived: stopping an item that is
    // already ready ends quietly, with no rejection signal.
    if (!media || media->status() == Media::StatusReady || !checkMediaRequestAcceptance(from, media))
        return;
    if (!isPlayable(media->type()))
        return logNotAVideo(mediaId);
    // An unplayable item keeps its error.
    if (media->status() == Media::StatusError)
        return;
    media->setStatus(Media::StatusReady);
    Q_EMIT stopMedia();
    sendMediaListToAll();
}

void MediaManager::onForwardMediaReceived(const QString& from, const QString& mediaId)
{
    step(from, mediaId, &MediaManager::forwardMedia);
}

void MediaManager::onBackMediaReceived(const QString& from, const QString& mediaId)
{
    step(from, mediaId, &MediaManager::backMedia);
}

// Shared body of forward and back; signal is the member to emit once the tests pass. The item's
// status stays as it is, so no list is sent. The type is tested before the policy, so a request
// for a link is logged and raises no rejection.
void MediaManager::step(const QString& from, const QString& mediaId, void (MediaManager::*signal)())
{
    if (!hasRequestId(mediaId))
        return;
    const MediaPtr media = listed(mediaId);
    if (!media)
        return;
    if (media->type() != Media::TypeVideo)
        return logNotAVideo(mediaId);
    if (checkMediaRequestAcceptance(from, media))
        Q_EMIT(this->*signal)();
}

void MediaManager::stopPlayingAllMedia()
{
    QList<MediaPtr> items;
    {
        QMutexLocker lock(&m_listMutex);
        items = m_list.items();
    }
    QStringList stopped;
    bool changed = false;
    for (const MediaPtr& media : qAsConst(items)) {
        // Skipping ready items keeps changed false when there is nothing to stop, and then no list
        // is sent. Items in error keep their error.
        if (!media || media->status() == Media::StatusError || media->status() == Media::StatusReady)
            continue;
        // An item in some other status is reset as well, but mediaStopped is kept for those the
        // player had in hand. With one item playing, one paused and one ready, two ids are
        // reported and one list is sent.
        if (media->status() == Media::StatusPlaying || media->status() == Media::StatusPaused)
            stopped << media->id();
        media->setStatus(Media::StatusReady);
        changed = true;
    }
    // Every item is settled before the player hears of it.
    for (const QString& id : qAsConst(stopped))
        Q_EMIT mediaStopped(id);
    if (changed)
        sendMediaListToAll();
}

// ---- the player's reports

void MediaManager::mediaEnded(const QString& id, const QString&)
{
    const MediaPtr media = listed(id);
    // onStopMediaReceived and stopPlayingAllMedia set the item ready themselves, so a later report
    // from the player about the same item ends here without a second list.
    if (!media || media->status() == Media::StatusReady)
        return;
    media->setStatus(Media::StatusReady);
    sendMediaListToAll();
}

void MediaManager::cannotOpenFile(const QString& id, const QString& player)
{
    const MediaPtr media = listed(id);
    // A repeated report of the same failure stops here, so neither the error message nor the list
    // is sent twice.
    if (!media || (media->status() == Media::StatusError && media->error() == Media::WrongMedia))
        return;
    media->setStatus(Media::StatusError);
    media->setError(Media::WrongMedia);
    // Nobody to tell when the receiver's own player failed, or no one asked.
    if (player != m_source && !player.isEmpty()) {
        qDebug() << "[Media player] Notify user that play media with id " << id << "about error "
                 << QMetaEnum::fromType<Media::MediaError>().valueToKey(Media::WrongMedia);
        m_signaling.sendMediaError(QString(), m_source, player, id, Media::WrongMedia);
    }
    sendMediaListToAll();
}

// ---- sending stored files

QString MediaManager::shareablePath(const QString& path, const QString& mediaId, const QString& from) const
{
    const QString file = localFileOf(path);
    // A missing copy is the player's kind of failure, answered as such.
    if (!QFileInfo::exists(file))
        return file;
    const QString canonical = MediaFolder::inside(m_path, file);
    if (canonical.isEmpty())
        qWarning() << Q_FUNC_INFO << "Refusing to send" << mediaId << "to" << from
                   << ": its stored copy is not inside the media folder";
    return canonical;
}

// Opens the file just to prove that it can be opened and to read its size, then closes it; the
// transfer later works from the stored path. NotOpen is let past the open test, so its record is
// stored although the method returns false.
bool MediaManager::openFileForSharing(const QString& path, const QString& name, const QString& mediaId,
                                      int openMode, const QString& clientUid)
{
    QFile file(localFileOf(path));
    if (!file.exists())
        return false;
    const bool opened = file.open(QIODevice::OpenMode(openMode));
    if (!opened && openMode != QIODevice::NotOpen)
        return false;
    // There is one record for each media id, so a second client asking for the same file replaces
    // clientUid. Who is receiving what is therefore kept apart, in m_sendingFiles.
    m_sharedFiles.insert(mediaId, SharedFile {static_cast<int>(file.size()), openMode, mediaId, name, path,
                                              clientUid});
    file.close();
    return opened;
}

// Needs the record made by openFileForSharing. It settles the client, refuses duplicates and
// clients at their limit, and then starts the transfer.
void MediaManager::sendSharedFile(const QString& mediaId, const QString& name, FileSender* session,
                                  const QString& sessionUid)
{
    auto record = m_sharedFiles.find(mediaId);
    if (record == m_sharedFiles.end()) {
        qWarning() << "The file " << name << " is not being shared.";
        return;
    }
    if (!sessionUid.isEmpty() && sessionUid != record->clientUid)
        record->clientUid = sessionUid;
    // The mode is compared whole, so ReadOnly combined with another flag, such as Text, is refused
    // too.
    if (record->openMode != QIODevice::NotOpen && record->openMode != QIODevice::ReadOnly
        && record->openMode != QIODevice::ReadWrite) {
        qWarning() << "The file " << name << " is open in Write Only mode, so we can't read from it.";
        return;
    }
    const QString client = record->clientUid;
    int running = 0;
    // Counts this client's transfers while looking for a duplicate; entries of other clients are
    // passed over, so they neither block the file nor use up a place. If the limit were 2, a
    // client with two entries would be refused a third file.
    for (const Sending& entry : qAsConst(m_sendingFiles)) {
        if (entry.clientUid != client)
            continue;
        // The call knows a transfer by the file's id alone.
        if (entry.mediaId == mediaId) {
            qWarning() << Q_FUNC_INFO << "The file" << mediaId << "is already being sent to" << client;
            return;
        }
        ++running;
    }
    if (running >= kMaxDownloadsPerClient) {
        // The flag is set with the first warning, so repeated refusals do not fill the log.
        if (!m_downloadLimitLogged) {
            m_downloadLimitLogged = true;
            qWarning() << Q_FUNC_INFO << "A client already receives" << kMaxDownloadsPerClient
                       << "files: refusing further downloads until one ends";
        }
        return;
    }
    // Its transfers' ends free their places.
    if (auto* object = dynamic_cast<QObject*>(session)) {
        connect(object, SIGNAL(sendFileCompleted(QUuid)), this, SLOT(onSendFileCompleted(QUuid)),
                Qt::UniqueConnection);
        connect(object, SIGNAL(sendFileCanceled(QUuid)), this, SLOT(onSendFileStopped(QUuid)), Qt::UniqueConnection);
        connect(object, SIGNAL(sendFileRejected(QUuid)), this, SLOT(onSendFileStopped(QUuid)), Qt::UniqueConnection);
    }
    Q_EMIT visible(client, true);
    // The entry is added before the transfer starts, so an end signalled during sendFileEvent
    // already finds it and can free the place.
    m_sendingFiles.append(Sending {mediaId, client});
    const QString path = record->path;
    session->sendFileEvent(path.startsWith(QLatin1String("file://")) ? QUrl(path) : QUrl::fromLocalFile(path),
                           record->mediaId);
}

// Common path of onDownloadMediaReceived and sendFile: check the path, open and record the file,
// then send. A file that cannot be opened puts the item in error and informs the requester through
// cannotOpenFile.
void MediaManager::shareWith(const QString& from, Session* session, const QString& path, const QString& name,
                             const QString& mediaId)
{
    auto* sender = dynamic_cast<FileSender*>(session);
    if (!sender)
        return;
    const QString shareable = shareablePath(path, mediaId, from);
    if (shareable.isEmpty())
        return;
    if (openFileForSharing(shareable, name, mediaId, QIODevice::ReadOnly, from))
        sendSharedFile(mediaId, name, sender, session->uid());
    else
        cannotOpenFile(mediaId, from);
}

void MediaManager::onDownloadMediaReceived(const QString& from, const QString& mediaId)
{
    if (!SettingsManager::instance()->fileSharing()) {
        qWarning() << Q_FUNC_INFO << "File sharing is off: refusing the download of" << mediaId << "requested by"
                   << from;
        return;
    }
    Session* session = m_sessions ? m_sessions->sessionByUid(from) : nullptr;
    // The cast yields null both for an unknown uid and for a session that cannot send files, so
    // one test covers both.
    if (!dynamic_cast<FileSender*>(session)) {
        qDebug() << "[Media player] User with id" << from << "not found";
        return;
    }
    const MediaPtr media = listed(mediaId);
    if (!media || isLink(media->type()) || media->type() == Media::TypeUnkown)
        return;
    qInfo() << Q_FUNC_INFO << "Download of" << mediaId << "requested by" << from;
    const QString localUrl = localUrlOf(media);
    shareWith(from, session, localUrl, media->file(), mediaId);
    // Emitted whatever became of the transfer: shareWith returns nothing, so listeners learn of
    // the request, not of its success.
    Q_EMIT downloadMediaRequestReceived(from, localUrl, media->name(), mediaId);
}

void MediaManager::sendFile(const QString& from, Session* session, const QString& fileUrl, const QString& filename,
                            const QString& mediaId)
{
    if (session)
        shareWith(from, session, fileUrl, filename, mediaId);
}

void MediaManager::onCancelDownloadReceived(const QString& from, const QString& mediaId)
{
    qDebug() << Q_FUNC_INFO << from << mediaId;
    const MediaPtr media = listed(mediaId);
    if (!media || media->type() == Media::TypeWeb || media->type() == Media::TypeUnkown)
        return;
    stopSharing(mediaId, from);
    Q_EMIT cancelDownloadReceived(from, mediaId);
}

void MediaManager::stopSharing(const QString& mediaId, const QString& clientUid)
{
    // A client cancels only what is being sent to itself.
    int index = -1;
    for (int i = 0; i < m_sendingFiles.size() && index < 0; ++i) {
        if (m_sendingFiles.at(i).mediaId == mediaId && m_sendingFiles.at(i).clientUid == clientUid)
            index = i;
    }
    if (index < 0)
        return;
    // The entry goes before the session is looked up, so the place is freed even if the client has
    // left. A stop signal that follows the cancel then finds no entry, which forgetSending
    // tolerates.
    m_sendingFiles.removeAt(index);
    Session* session = m_sessions ? m_sessions->sessionByUid(clientUid) : nullptr;
    if (auto* sender = dynamic_cast<FileSender*>(session); sender && m_sharedFiles.contains(mediaId))
        sender->cancelSendFile(QUuid(mediaId));
}

void MediaManager::onSendFileCompleted(QUuid fileId)
{
    // sender() is the session that raised the signal. It is needed because the signal carries just
    // the file id, and one file may be on its way to several clients.
    forgetSending(fileId, qobject_cast<const Session*>(sender()));
    sendFileFinished(fileId.toString(QUuid::WithoutBraces), false);
}

void MediaManager::onSendFileStopped(QUuid fileId)
{
    forgetSending(fileId, qobject_cast<const Session*>(sender()));
    sendFileFinished(fileId.toString(QUuid::WithoutBraces), true);
}

void MediaManager::forgetSending(const QUuid& fileId, const Session* session)
{
    if (!session)
        return;
    for (int i = 0; i < m_sendingFiles.size(); ++i) {
        const Sending& entry = m_sendingFiles.at(i);
        // Ids are compared as QUuid values, so braces or letter case in the stored string make no
        // difference.
        if (QUuid(entry.mediaId) == fileId && entry.clientUid == session->uid()) {
            m_sendingFiles.removeAt(i);
            return;
        }
    }
}

void MediaManager::sendFileFinished(const QString& id, bool canceled)
{
    qDebug() << Q_FUNC_INFO << id << " - Canceled:" << canceled;
}

std::optional<SharedFile> MediaManager::findSharedFile(const QString& mediaId) const
{
    const auto record = m_sharedFiles.constFind(mediaId);
    if (record == m_sharedFiles.constEnd())
        return std::nullopt;
    // Returns a copy, which stays valid when the record is later replaced.
    return *record;
}

QStringList MediaManager::sendingFiles() const
{
    QStringList ids;
    // Gives one id per transfer, not per file: a file going to two clients is listed twice.
    for (const Sending& entry : m_sendingFiles)
        ids << entry.mediaId;
    return ids;
}

} // namespace nuvel::media
