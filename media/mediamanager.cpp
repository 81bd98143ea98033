/*
 * Holds the meeting's shared items at two stages: uploads still arriving or being copied sit in
 * m_uploadingList, and finished items sit in m_list, the list that clients are sent. A local file
 * goes from addMedia through a FileCopier or a rename to onFileCopierFinished. A client's file
 * goes from onAddMediaReceived through addClientFile and the session's progress signals to
 * fileReceived. Both routes reserve the file's bytes on entry and release them through takeUpload
 * before the item is listed, while links skip the upload stage. Removal, cancelling and reset must
 * therefore handle an item at either stage.
 */
#include "media/mediamanager.h"

#include "app/core/appconfigurationmanager.h"
#include "app/core/settingsmanager.h"
#include "media/filecopier.h"
#include "media/localfilepolicy.h"
#include "media/mediafolder.h"
#include "media/medialinkpolicy.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"
#include "signaling/signalingvocabulary.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStorageInfo>

namespace nuvel::media {
namespace {

QString adminReceiver()
{
    return QString::fromLatin1(signaling::Value::AdminReceiver);
}

// Milliseconds since the program started, as the items' ordering text.
QString sequenceNow()
{
    // The timer is created by the first call and runs on from there, so two items added within the
    // same millisecond get the same text.
    static QElapsedTimer sinceStart = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return QString::number(sinceStart.elapsed());
}

bool isLink(int type)
{
    return type == Media::TypeWeb || type == Media::TypeWebVideo;
}

bool hasLocalFile(int type)
{
    // Links and unknown types have no file of their own, so callers neither delete one nor stop
    // its sending for them.
    return type != Media::TypeWebVideo && type != Media::TypeWeb && type != Media::TypeUnkown;
}

QString localUrlOf(const MediaPtr& media)
{
    // The cast yields null for a null item and for one that is no FileMedia, such as a link; both
    // give an empty url.
    const auto* file = qobject_cast<const FileMedia*>(media.data());
    return file ? file->localUrl() : QString();
}

qint64 fileSizeOf(const MediaPtr& media)
{
    const auto* file = qobject_cast<const FileMedia*>(media.data());
    // Zero for anything that is no FileMedia makes addClientFile refuse such an item as having an
    // invalid size.
    return file ? file->fileSize() : 0;
}

} // namespace

MediaManager::MediaManager(SessionsModel* sessions, QObject* parent)
    : QObject(parent)
    , m_sessions(sessions)
{
    // Called only for its side effect: it starts the static timer now, so that sequences count
    // from here and not from the first added item.
    sequenceNow();
    MediaListSignaling* s = &m_signaling;
    // Direct: the received list's items live only while its signal is emitted.
    connect(s, &MediaListSignaling::mediaListReceivedSignal, this, &MediaManager::onMediaListReceived,
            Qt::DirectConnection);
    connect(s, &MediaListSignaling::addMediaReceivedSignal, this, &MediaManager::onAddMediaReceived);
    connect(s, &MediaListSignaling::cancelMediaReceivedSignal, this, &MediaManager::onCancelMediaReceived);
    connect(s, &MediaListSignaling::mediaAddedReceivedSignal, this, &MediaManager::onMediaAddedReceived);
    connect(s, &MediaListSignaling::mediaErrorReceivedSignal, this, &MediaManager::onMediaErrorReceived);
    connect(s, &MediaListSignaling::muteMediaReceivedSignal, this, &MediaManager::onMuteMediaReceived);
    connect(s, &MediaListSignaling::removeMediaReceivedSignal, this, &MediaManager::onRemoveMediaReceived);
    connect(s, &MediaListSignaling::playMediaReceivedSignal, this, &MediaManager::onPlayMediaReceived);
    connect(s, &MediaListSignaling::pauseMediaReceivedSignal, this, &MediaManager::onPauseMediaReceived);
    connect(s, &MediaListSignaling::stopMediaReceivedSignal, this, &MediaManager::onStopMediaReceived);
    connect(s, &MediaListSignaling::forwardMediaReceivedSignal, this, &MediaManager::onForwardMediaReceived);
    connect(s, &MediaListSignaling::backMediaReceivedSignal, this, &MediaManager::onBackMediaReceived);
    connect(s, &MediaListSignaling::downloadMediaReceivedSignal, this, &MediaManager::onDownloadMediaReceived);
    connect(s, &MediaListSignaling::cancelDownloadReceivedSignal, this, &MediaManager::onCancelDownloadReceived);
    // Without a sessions model the manager still works for links and local files, but no progress
    // or end of a client's upload reaches it.
    if (m_sessions) {
        connect(m_sessions, &SessionsModel::receiveFileProgress, this, &MediaManager::onReceiveFileProgress);
        connect(m_sessions, &SessionsModel::receiveFileCompleted, this, &MediaManager::onReceiveFileCompleted);
        connect(m_sessions, &SessionsModel::receiveFileCanceled, this, &MediaManager::onReceiveFileCanceled);
    }
    m_filter.setSourceModel(&m_list);
    m_filter.setFilterRole(MediaListModel::TypeRole);
}

MediaManager::~MediaManager()
{
    // Cuts every connection made to the manager's own signals, so listeners are not called during
    // the teardown below.
    disconnect();
    // A running copy must end before its thread object goes.
    for (const QPointer<FileCopier>& copier : qAsConst(m_copiers)) {
        if (copier) {
            // The request to cancel goes out before the wait, so that the copy is not simply
            // waited out to its last byte.
            copier->setCanceling(true);
            copier->wait();
        }
    }
    // Deleted at once rather than through discard, which would leave the deletion to the event
    // loop.
    for (const Upload& upload : qAsConst(m_uploadingList))
        delete upload.media.data();
    m_list.clear();
}

// ---- owner fields

void MediaManager::setSource(const QString& source)
{
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged(source);
}

void MediaManager::setSourceName(const QString& name)
{
    if (name == m_sourceName)
        return;
    m_sourceName = name;
    // Items are gathered under the lock and renamed after it: setOwner may call back into code
    // that takes m_listMutex, and a QMutex is not recursive.
    QList<MediaPtr> own;
    {
        QMutexLocker lock(&m_listMutex);
        for (const MediaPtr& media : m_list.items()) {
            // The owner id decides, not the name, so a client that happens to use the same name
            // keeps its items unchanged.
            if (media && media->ownerId() == m_source)
                own.append(media);
        }
    }
    for (const MediaPtr& media : qAsConst(own)) {
        if (media)
            media->setOwner(name);
    }
    Q_EMIT sourceNameChanged(name);
}

// ---- checks

bool MediaManager::checkDiskSpace(qint64 size)
{
    qDebug() << "Checking disk space media path" << m_path;
    const QStorageInfo storage(m_path);
    if (!storage.isValid() || storage.isReadOnly())
        return false;
    // With 1,000,000,000 bytes available, 300,000,000 reserved and the margin of 524,288,000,
    // there is room for 175,712,000: a file of 150,000,000 passes and one of 200,000,000 is
    // refused.
    if (storage.bytesAvailable() - m_reservedSpace - m_freeSpaceMargin < size)
        return false;
    // A true result is a reservation and not just an answer. The caller must enter the upload with
    // this same size, because takeUpload gives back what the entry holds.
    m_reservedSpace += size;
    return true;
}

bool MediaManager::mediaExists(const QString& id)
{
    bool listed = false;
    {
        QMutexLocker lock(&m_listMutex);
        listed = m_list.findById(id);
    }
    // An id counts as taken at either stage, which keeps it from naming a listed item and an
    // upload at the same time.
    if (!listed && !m_uploadingList.contains(id))
        return false;
    qDebug() << "[Media Player] Fatal: File with mediaId " << id << " already exists";
    return true;
}

bool MediaManager::isFull()
{
    const int limit = AppConfigurationManager::instance()->mediaMaxItems();
    // Uploads count as well, so an item on its way already holds its place: with a limit of 20, 18
    // listed and 1 arriving leave room, 18 and 2 do not.
    if (m_list.rowCount() + m_uploadingList.size() < limit)
        return false;
    qWarning() << Q_FUNC_INFO << "The media list holds its" << limit << "items: no more are added";
    return true;
}

void MediaManager::addToList(const MediaPtr& media)
{
    if (!media)
        return;
    // The item enters the model before the signals go out, so a handler that looks it up finds it.
    m_list.append(media);
    Q_EMIT mediaAdded(media.data());
    Q_EMIT listChanged();
}

void MediaManager::deleteLocalFile(const MediaPtr& media)
{
    if (!media || !hasLocalFile(media->type()))
        return;
    // The path comes from the item's own url, so it must resolve inside the media folder;
    // otherwise the result is empty and the disk is left alone.
    const QString file = MediaFolder::inside(m_path, QUrl(localUrlOf(media)).toLocalFile());
    if (!file.isEmpty())
        QFile::remove(file);
}

MediaPtr MediaManager::takeUpload(const QString& id)
{
    // For an unknown id, take returns a default entry with no item and 0 bytes, so a second call
    // for the same id does not release the reservation twice.
    const Upload upload = m_uploadingList.take(id);
    m_reservedSpace -= upload.reserved;
    m_uploadProgress.remove(id);
    return upload.media;
}

MediaPtr MediaManager::uploadingItem(const QString& id)
{
    // Takes the mutex itself, so calling this with m_uploadMutex already held would deadlock.
    QMutexLocker lock(&m_uploadMutex);
    return m_uploadingList.value(id).media;
}

void MediaManager::discard(const MediaPtr& media)
{
    // Deletion waits for the event loop, so callers further up the stack, or a signal of the item
    // still being delivered, can go on using it. Null is accepted, which onCancelMediaReceived
    // relies on.
    if (media)
        media->deleteLater();
}

void MediaManager::setCopierCanceling(const QString& id)
{
    for (const QPointer<FileCopier>& copier : qAsConst(m_copiers)) {
        // Only a flag is set here; the upload entry stays until its end is reported or a caller
        // takes it. A copier without an item is passed over.
        if (copier && copier->media() && copier->media()->id() == id)
            copier->setCanceling(true);
    }
}

// ---- the receiver adds media

void MediaManager::addMedia(const QUrl& urlPath, bool copyToMediaDir)
{
    if (!urlPath.isLocalFile()) {
        const std::optional<QString> link = MediaLinkPolicy::accepted(urlPath);
        if (!link || isFull()) {
            qDebug() << Q_FUNC_INFO << "Refusing the link" << urlPath.toString().left(MediaLinkPolicy::kMaxLength);
            // Reached for two reasons, told apart by link: an accepted link means the list was
            // full, no link means the policy turned it down.
            Q_EMIT errorMedia(link ? Media::NoSpace : Media::WrongMedia, Media::TypeWeb);
            return;
        }
        auto* web = new WebMedia(*link, *link, m_sourceName, m_source, Media::StatusReady);
        web->setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        addToList(web);
        sendMediaListToAll();
        return;
    }

    // Clients' uploads are in this list too, so a local file is also refused while a client's file
    // is arriving.
    for (const Upload& upload : qAsConst(m_uploadingList)) {
        if (upload.media && upload.media->status() == Media::StatusUploading) {
            Q_EMIT errorMedia(Media::AnotherUploadInProgress, Media::TypeUnkown);
            qDebug() << Q_FUNC_INFO << "File already being uploaded";
            return;
        }
    }
    const QString sourcePath = urlPath.toLocalFile();
    const QFileInfo info(sourcePath);
    if (!info.exists() || !info.isFile()) {
        qDebug() << Q_FUNC_INFO << "Local file not found";
        return;
    }
    // The type follows from the file's name alone; the content is not read.
    const int type = Media::typeFromFileName(info.fileName());
    // The receiver's user picks from the whole disk; the program's own files stay private.
    if (copyToMediaDir && LocalFilePolicy::fromEnvironment().refuses(sourcePath)) {
        qWarning() << Q_FUNC_INFO << "Refusing to share a file of the program's own folders:" << sourcePath;
        Q_EMIT errorMedia(Media::WrongMedia, type);
        return;
    }
    const qint64 size = info.size();
    MediaPtr media;
    switch (type) {
    case Media::TypeVideo:
        media = new VideoFile(info.fileName(), uint(size), m_sourceName, m_source, false, Media::StatusUploading);
        break;
    case Media::TypeAudio:
    case Media::TypeImage:
    case Media::TypeDocument:
    case Media::TypePDF:
    case Media::TypeZip:
        media = new FileMedia(info.fileName(), uint(size), m_sourceName, m_source, type, Media::StatusUploading);
        break;
    // Nothing has been allocated or reserved on this branch, so there is nothing to undo.
    default:
        Q_EMIT errorMedia(Media::WrongMedia, Media::TypeUnkown);
        qDebug() << Q_FUNC_INFO << "Wrong Media error";
        return;
    }
    const auto refuse = [&](Media::MediaError error, const char* log) {
        qDebug() << Q_FUNC_INFO << log;
        // The item has been handed to nobody yet, so a plain delete is enough; refuse may only be
        // used before the item enters m_uploadingList.
        delete media.data();
        Q_EMIT errorMedia(error, type);
    };
    // The limit is the largest 32-bit count, so the narrowing to uint above is exact for accepted
    // sizes. A file of 4,294,967,296 bytes would wrap to 0 there, but it is refused here.
    if (size == 0 || size > kMaxFileSize)
        return refuse(Media::InvalidSize, "MediaError invalid size");
    if (isFull())
        return refuse(Media::NoSpace, "MediaError kErrorNoSpace");
    // Must stay the last check: success reserves the bytes, and a refusal after it would have to
    // release them again.
    if (!checkDiskSpace(size))
        return refuse(Media::NoSpace, "MediaError kErrorNoSpace");

    QString id;
    do {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    } while (mediaExists(id));
    media->setId(id);
    m_uploadingList.insert(id, Upload {media, size});
    // Naming the copy by id keeps two files of the same name apart. Only the last suffix is kept:
    // "notes.tar.gz" is stored as the id followed by ".gz".
    const QString target = m_path + QLatin1Char('/') + id + QLatin1Char('.') + info.suffix();
    // Set before the copy starts, because deleteLocalFile finds a partial copy through it and
    // onCancelMediaReceived takes an empty url to mean that no data has come.
    qobject_cast<FileMedia*>(media.data())->setLocalUrl(QUrl::fromLocalFile(target).toString());

    if (copyToMediaDir) {
        auto* copier = new FileCopier(media, sourcePath, target, this);
        connect(copier, &QThread::finished, copier, &QObject::deleteLater);
        connect(copier, &FileCopier::copyFinished, this, &MediaManager::onFileCopierFinished);
        connect(copier, &FileCopier::copyProgress, this, &MediaManager::onFileCopierProgress);
        // Kept so that the destructor and clean can wait for it and a cancel can reach it by the
        // item's id.
        m_copiers.append(copier);
        copier->start(QThread::InheritPriority);
        return;
    }
    // QFile::rename itself falls back to copy and remove across volumes.
    const bool moved = QFile::rename(sourcePath, target);
    if (!moved)
        qWarning() << Q_FUNC_INFO << "Cannot move" << sourcePath << "into the media folder";
    // The move ends in the same handler as a copy, so a failed rename gets the same error signal
    // and cleanup, and the reservation is released either way.
    onFileCopierFinished(media, moved);
}

// ---- a client adds media

void MediaManager::refuseClientMedia(const MediaPtr& media, const QString& xmppId, const QString& to,
                                     const QString& mediaId, Media::MediaError error)
{
    // This ends the item's life: it must not be in either list yet, and the caller returns right
    // after.
    media->setStatus(Media::StatusError);
    media->setError(error);
    m_signaling.sendMediaError(xmppId, m_source, to, mediaId, error);
    discard(media);
}

void MediaManager::onAddMediaReceived(const QString& xmppId, const QString& fromUUID, const QString&,
                                      const QString&, MediaPtr media)
{
    if (!media)
        return;
    const QString id = media->id();
    // Asked before anything else about the item, so in lobby mode links and files alike are turned
    // away.
    if (SettingsManager::instance()->lobbyMode()) {
        qWarning() << (media->type() == Media::TypeWeb ? "Link" : "File") << media->name() << "received from"
                   << fromUUID << "rejected as shared items are not allowed.";
        return refuseClientMedia(media, xmppId, fromUUID, id, Media::UploadCanceled);
    }
    // Uploads are cancelled and answered by owner id: it is the sender's, whatever the item claims.
    if (media->ownerId() != fromUUID) {
        if (!media->ownerId().isEmpty())
            qWarning() << Q_FUNC_INFO << "Item" << media->id() << "from" << fromUUID << "claims owner id"
                       << media->ownerId() << "; using the sender's";
        media->setOwnerId(fromUUID);
    }
    // A name sent by the client is kept; the session's name only fills in an empty one.
    if (media->owner().isEmpty() && m_sessions) {
        if (Session* session = m_sessions->sessionByUid(fromUUID))
            media->setOwner(session->name());
    }
    if (id.isEmpty()) {
        qDebug() << "[Media Player] Fatal: Trying to add a media with no UUID";
        return refuseClientMedia(media, xmppId, fromUUID, QString(), Media::WrongMedia);
    }
    if (id.size() > kMaxIdLength) {
        qWarning() << Q_FUNC_INFO << "Refusing a media id of" << id.size() << "characters from" << fromUUID;
        // The answer carries at most the first 128 characters of the id, so an oversized one is
        // not sent back whole.
        return refuseClientMedia(media, xmppId, fromUUID, id.left(kMaxIdLength), Media::WrongMedia);
    }
    if (mediaExists(id))
        return refuseClientMedia(media, xmppId, fromUUID, id, Media::AnotherUploadInProgress);
    if (isFull())
        return refuseClientMedia(media, xmppId, fromUUID, id, Media::NoSpace);
    // A client's item is ordered by when it was announced, however long its bytes take. A copied
    // local file gets its sequence at the end, in onFileCopierFinished.
    media->setSequence(sequenceNow());

    if (isLink(media->type())) {
        const auto* web = qobject_cast<WebMedia*>(media.data());
        // The type alone does not prove the class: if the cast fails there is no link and the item
        // is refused, so the same cast below cannot give null.
        const std::optional<QString> link = web ? MediaLinkPolicy::accepted(web->url()) : std::nullopt;
        if (!link) {
            qWarning() << Q_FUNC_INFO << "Refusing a link from" << fromUUID;
            return refuseClientMedia(media, xmppId, fromUUID, id, Media::WrongMedia);
        }
        // The form returned by the policy replaces the client's text, so the accepted link is the
        // one that gets published.
        qobject_cast<WebMedia*>(media.data())->setUrl(*link);
        media->setStatus(Media::StatusReady);
        addToList(media);
        sendMediaListToAll();
        return;
    }
    addClientFile(media, xmppId, fromUUID);
}

void MediaManager::addClientFile(const MediaPtr& media, const QString& xmppId, const QString& fromUUID)
{
    // The file's bytes would be refused by the call.
    if (!SettingsManager::instance()->fileSharing()) {
        qWarning() << Q_FUNC_INFO << "File sharing is off: refusing" << media->name() << "from" << fromUUID;
        return refuseClientMedia(media, xmppId, fromUUID, media->id(), Media::UploadCanceled);
    }
    const qint64 size = fileSizeOf(media);
    // ErrorUnknown stands for no refusal, as no branch below assigns it. The verdict is reached
    // under the lock and answered after it.
    Media::MediaError refusal = Media::ErrorUnknown;
    {
        QMutexLocker lock(&m_uploadMutex);
        // One upload at a time, whoever sends it: a running copy of a local file blocks a client's
        // file too.
        if (!m_uploadingList.isEmpty()) {
            refusal = Media::AnotherUploadInProgress;
        } else if (size <= 0 || size > kMaxFileSize) {
            qDebug() << Q_FUNC_INFO << "MediaError invalid size";
            refusal = Media::InvalidSize;
        } else if (!checkDiskSpace(size)) {
            qDebug() << Q_FUNC_INFO << "MediaError kErrorNoSpace";
            refusal = Media::NoSpace;
        } else {
            // The reservation was just made by the condition above; entering the item under the
            // same lock ties the two together.
            m_uploadingList.insert(media->id(), Upload {media, size});
        }
    }
    if (refusal != Media::ErrorUnknown)
        return refuseClientMedia(media, xmppId, fromUUID, media->id(), refusal);
    media->setStatus(Media::StatusUploading);
    m_signaling.sendMediaAdded(xmppId, m_source, fromUUID, media->id());
}

// ---- uploads from clients

void MediaManager::onReceiveFileProgress(QUuid fileId, uint sentBytes, uint, QString fileName)
{
    // The lookup key is the lower-case uuid text without braces, the form addMedia creates, so a
    // client's id must have that form to be found here.
    const MediaPtr media = uploadingItem(fileId.toString(QUuid::WithoutBraces));
    if (!media)
        return;
    // Only the name counts: the folder is always the media folder.
    const QString file = QFileInfo(fileName).fileName();
    if (media->file() != file)
        media->setFile(file);
    fileProgress(media->ownerId(), media->id(), media->file(), sentBytes);
}

void MediaManager::fileProgress(const QString& clientId, const QString& mediaId, const QString& file,
                                qlonglong downloadedSize)
{
    // These carry the outcome out of the locked block: outside is an upload to drop, located an
    // item that is to get its url.
    MediaPtr outside;
    QPointer<FileMedia> located;
    QString stored;
    const uint count = static_cast<uint>(downloadedSize);
    {
        QMutexLocker lock(&m_uploadMutex);
        const MediaPtr media = m_uploadingList.value(mediaId).media;
        if (!media)
            return;
        auto* item = qobject_cast<FileMedia*>(media.data());
        // True only until the first report has placed the file; later reports just update the
        // count.
        if (item && item->localUrl().isEmpty()) {
            stored = MediaFolder::inside(m_path, QDir(m_path).filePath(QFileInfo(file).fileName()));
            if (stored.isEmpty())
                outside = takeUpload(mediaId);
            else
                located = item;
        }
        if (!outside)
            m_uploadProgress.insert(mediaId, count);
    }
    // No file name is passed, since the upload has no place inside the media folder and nothing
    // there may be removed for it.
    if (outside)
        return failUpload(outside, QString());
    // The item's change signal waits until the lock is released.
    if (located)
        located->setLocalUrl(QUrl::fromLocalFile(stored).toString());
    Q_EMIT progress(clientId, mediaId, count);
}

void MediaManager::onReceiveFileCompleted(QUuid fileId)
{
    // The size argument is unused by fileReceived, which measures the file on disk instead.
    if (const MediaPtr media = uploadingItem(fileId.toString(QUuid::WithoutBraces)))
        fileReceived(media->ownerId(), media->id(), media->file(), 0, false);
}

void MediaManager::onReceiveFileCanceled(QUuid fileId)
{
    if (const MediaPtr media = uploadingItem(fileId.toString(QUuid::WithoutBraces)))
        fileReceived(media->ownerId(), media->id(), media->file(), 0, true);
}

void MediaManager::failUpload(const MediaPtr& media, const QString& file)
{
    qWarning() << Q_FUNC_INFO << "Dropping the upload" << media->id() << "of" << media->ownerId();
    if (!file.isEmpty())
        QFile::remove(file);
    // The upload has already left the list, so from here on the item is only marked, reported to
    // its owner and discarded.
    media->setStatus(Media::StatusError);
    m_signaling.sendMediaError(QString(), m_source, media->ownerId(), media->id(), Media::UploadFailed);
    discard(media);
}

void MediaManager::fileReceived(const QString& from, const QString& mediaId, const QString& file, uint,
                                bool cancel)
{
    MediaPtr media;
    qint64 declared = 0;
    {
        QMutexLocker lock(&m_uploadMutex);
        m_uploadProgress.remove(mediaId);
        if (!m_uploadingList.contains(mediaId))
            return;
        // Both values are read before takeUpload erases the entry; reserved is the size the client
        // declared.
        media = m_uploadingList.value(mediaId).media;
        declared = m_uploadingList.value(mediaId).reserved;
        takeUpload(mediaId);
    }
    if (!media) {
        qDebug() << "[Media player] Fatal: Media resource with media id" << mediaId << "from client" << from
                 << "not found";
        return;
    }
    // Only the last part of the name is used, so "../other/a.pdf" becomes a.pdf in the media
    // folder.
    const QString stored = MediaFolder::inside(m_path, QDir(m_path).filePath(QFileInfo(file).fileName()));
    // An earlier cancel only set the item's flag and left the entry in place. It takes effect
    // here, even when the transfer itself ran to its end.
    if (cancel || media->canceling()) {
        if (!stored.isEmpty())
            QFile::remove(stored);
        discard(media);
        return;
    }
    if (stored.isEmpty())
        return failUpload(media, QString());
    // A missing file gives 0, and a client's declared size is at least 1, so a file that was never
    // written fails the comparison too.
    const qint64 onDisk = QFileInfo(stored).size();
    if (onDisk != declared) {
        qWarning() << Q_FUNC_INFO << "The upload" << mediaId << "holds" << onDisk << "bytes, not" << declared;
        return failUpload(media, stored);
    }
    auto* item = qobject_cast<FileMedia*>(media.data());
    media->setStatus(Media::StatusReady);
    if (item) {
        item->setLocalUrl(QUrl::fromLocalFile(stored).toString());
        item->setFileSize(static_cast<uint>(onDisk));
    }
    // Status, url and size are set before this, so the list sent next describes a finished item.
    addToList(media);
    sendMediaListToAll();
}

// ---- local copies

void MediaManager::onFileCopierProgress(const QString& id, uint size)
{
    // Local copies report under the receiver's own id, where clients' uploads report under their
    // owner's.
    Q_EMIT progress(m_source, id, size);
}

void MediaManager::onFileCopierFinished(MediaPtr media, bool ok)
{
    // Runs backwards because removeAt shifts the entries behind it. Copiers that have deleted
    // themselves are swept out along with the one reporting now.
    for (int i = m_copiers.size() - 1; i >= 0; --i) {
        if (!m_copiers.at(i) || m_copiers.at(i) == sender())
            m_copiers.removeAt(i);
    }
    if (!media)
        return;
    media->setSequence(sequenceNow());
    const QString id = media->id();
    // A removed or reset item is no longer ours to publish or report.
    const bool ours = m_uploadingList.value(id).media == media;
    if (ours)
        takeUpload(id);
    if (ok && ours) {
        media->setStatus(Media::StatusReady);
        addToList(media);
        sendMediaListToAll();
        return;
    }
    // A copy stopped by cancelUpload is still in the list, so when it ends as failed it is
    // reported here like any other failure.
    if (ours)
        Q_EMIT errorMedia(Media::ErrorUnknown, media->type());
    if (!ok)
        deleteLocalFile(media);
    discard(media);
}

// ---- removal and cancelling

void MediaManager::removeMedia(const QString&, const QString& id)
{
    onRemoveMediaReceived(m_source, id);
}

void MediaManager::onRemoveMediaReceived(const QString&, const QString& mediaId)
{
    MediaPtr uploading;
    bool wasUploading = false;
    {
        QMutexLocker lock(&m_uploadMutex);
        if (m_uploadingList.contains(mediaId)) {
            // Kept apart from the pointer, because an entry can exist while its item is already
            // gone.
            wasUploading = true;
            uploading = takeUpload(mediaId);
        }
    }
    if (wasUploading) {
        if (!uploading)
            return;
        // The copy may still report its end later; onFileCopierFinished then finds the upload gone
        // and neither lists the item nor signals an error.
        setCopierCanceling(mediaId);
        deleteLocalFile(uploading);
        discard(uploading);
    }

    MediaPtr media;
    {
        QMutexLocker lock(&m_listMutex);
        media = m_list.findById(mediaId);
    }
    if (!media)
        return;
    deleteLocalFile(media);
    // Only an item in use on the player is announced as removed; other removals show in the new
    // list alone.
    if (media->status() == Media::StatusPlaying || media->status() == Media::StatusPaused)
        Q_EMIT mediaRemoved(mediaId);
    m_list.remove(media);
    sendMediaListToAll();
    if (hasLocalFile(media->type()))
        Q_EMIT cancelSendFile(localUrlOf(media), mediaId);
    // Its senders would read on from the open descriptor of the deleted copy.
    QStringList receivers;
    // The clients are collected before stopSharing is called, so the loop does not run over
    // m_sendingFiles while sendings are being ended. A client with two sendings of this file
    // appears twice.
    for (const Sending& entry : qAsConst(m_sendingFiles)) {
        if (entry.mediaId == mediaId)
            receivers << entry.clientUid;
    }
    for (const QString& client : qAsConst(receivers))
        stopSharing(mediaId, client);
    // Comes last, since the url, type and status are read from the item until here.
    discard(media);
}

void MediaManager::onCancelMediaReceived(const QString& from, const QString& mediaId)
{
    qDebug() << Q_FUNC_INFO << from << mediaId;
    MediaPtr dropped;
    {
        QMutexLocker lock(&m_uploadMutex);
        if (!m_uploadingList.contains(mediaId))
            return;
        const MediaPtr media = m_uploadingList.value(mediaId).media;
        if (!media) {
            takeUpload(mediaId);
            return;
        }
        // No data yet: nothing will report an end, so it goes now.
        if (localUrlOf(media).isEmpty())
            dropped = takeUpload(mediaId);
    }
    // A dropped item can no longer be looked up, so its pointer is carried over. With data already
    // on the way, the entry and its reservation stay until the session reports the end.
    const MediaPtr media = dropped ? dropped : uploadingItem(mediaId);
    if (media)
        media->setCanceling(true);
    setCopierCanceling(mediaId);
    discard(dropped);
}

void MediaManager::cancelUpload(const QString& id, bool)
{
    const MediaPtr media = uploadingItem(id);
    if (!media)
        return;
    // The upload is only flagged and its owner told; the entry and its bytes are released when the
    // copier or the session reports the end.
    media->setCanceling(true);
    setCopierCanceling(id);
    m_signaling.sendMediaError(QString(), m_source, media->ownerId(), id, Media::UploadCanceled);
}

void MediaManager::cancelPendingActions(const QString& uid)
{
    // The items are copied out first, because messages and signals must not go out under the lock
    // and the loop below changes the map.
    QList<MediaPtr> pending;
    {
        QMutexLocker lock(&m_uploadMutex);
        for (auto it = m_uploadingList.constBegin(); it != m_uploadingList.constEnd(); ++it) {
            if (it->media && it->media->ownerId() == uid)
                pending.append(it->media);
        }
    }
    for (const MediaPtr& media : qAsConst(pending)) {
        // Handlers of the signals sent for an earlier item may have removed this one meanwhile.
        if (!media)
            continue;
        const QString id = media->id();
        m_signaling.sendMediaError(QString(), m_source, media->ownerId(), id, Media::UploadCanceled);
        media->setStatus(Media::StatusError);
        Q_EMIT mediaRemoved(id);
        deleteLocalFile(media);
        {
            QMutexLocker lock(&m_uploadMutex);
            takeUpload(id);
        }
        discard(media);
    }
    // Its downloads end with its session.
    QStringList sending;
    for (const Sending& entry : qAsConst(m_sendingFiles)) {
        if (entry.clientUid == uid)
            sending << entry.mediaId;
    }
    for (const QString& id : qAsConst(sending))
        stopSharing(id, uid);
}

bool MediaManager::isOnUploadingList(const QString& id) const
{
    return m_uploadingList.contains(id);
}

bool MediaManager::isUploadingFrom(const QString& id, const QString& clientUid) const
{
    const MediaPtr media = m_uploadingList.value(id).media;
    // An empty uid matches nothing, not even an item whose owner id is empty.
    return media && !clientUid.isEmpty() && media->ownerId() == clientUid;
}

qint64 MediaManager::uploadReservation(const QString& id) const
{
    return m_uploadingList.value(id).reserved;
}

// ---- reset and list messages

void MediaManager::clean()
{
    for (const QPointer<FileCopier>& copier : qAsConst(m_copiers)) {
        if (copier) {
            copier->setCanceling(true);
            // Blocks until the copy has ended, so no copier is still writing into the folder when
            // it is removed below.
            copier->wait();
        }
    }
    // The items are remembered before the lists are cleared, since neither list would lead to them
    // afterwards.
    QList<MediaPtr> dropped;
    for (const Upload& upload : qAsConst(m_uploadingList))
        dropped.append(upload.media);
    m_uploadingList.clear();
    m_uploadProgress.clear();
    // Every upload has just been dropped, so the total is reset at once instead of entry by entry
    // through takeUpload.
    m_reservedSpace = 0;
    dropped.append(m_list.items());
    m_list.clear();
    for (const MediaPtr& media : qAsConst(dropped))
        discard(media);
    Q_EMIT mediaCleared();

    // Guards only the recursive removal: with any other path the lists are already empty by now,
    // but the disk stays as it is.
    if (!MediaFolder::isConfiguredFolder(m_path)) {
        qWarning() << Q_FUNC_INFO << "Not resetting" << m_path << ": it is not the media folder";
        return;
    }
    QDir folder(m_path);
    if (folder.exists())
        folder.removeRecursively();
    // A mounted folder stays and is only emptied.
    if (!folder.exists() && !QDir().mkdir(folder.absolutePath()))
        qDebug() << "[Media player] Fatal: Directory with path " << m_path << "cannot be created";
}

void MediaManager::sendMediaListToAll()
{
    // The whole list goes out each time and not just the change. Uploads are not in m_list, so
    // clients learn of a file only once it is complete.
    m_signaling.sendMediaList(adminReceiver(), QString::fromLatin1(signaling::Value::All), &m_list);
}

void MediaManager::sendMediaList(const QString& to)
{
    // The same full list for a single receiver, which leaves the other clients undisturbed.
    m_signaling.sendMediaList(adminReceiver(), to, &m_list);
}

// ---- requests that change nothing here

void MediaManager::onMediaListReceived(QList<MediaPtr>) {}
// The constructor connects signaling signals to this slot and the two after it, so they must exist
// even with empty bodies.
void MediaManager::onMediaAddedReceived(const QString&) {}
void MediaManager::onMediaErrorReceived(const QString&, Media::MediaError) {}
void MediaManager::onMuteMediaReceived(const QString&, const QString&, bool) {}
void MediaManager::cancelDownload(const QString&) {}
void MediaManager::downloadMedia(const QString&) {}
void MediaManager::backMediaItem(const QString&) {}
void MediaManager::forwardMediaItem(const QString&) {}

void MediaManager::retryAddMedia(const QString& id)
{
    qDebug() << Q_FUNC_INFO << id;
}

} // namespace nuvel::media
