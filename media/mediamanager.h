#pragma once

#include "media/filterproxymodel.h"
#include "media/media.h"
#include "media/medialistmodel.h"
#include "media/medialistsignaling.h"
#include "media/sharedfile.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace nuvel {
class Session;
class SessionsModel;
} // namespace nuvel

namespace nuvel::media {

class FileCopier;
class FileSender;

// The meeting's shared media: adds files and links from the receiver and from
// clients, keeps each file's bytes reserved on the media volume while it
// arrives, publishes the list to every client on each change, and removes,
// cancels and resets; plays, pauses, stops and steps items on the meeting's
// player through its signals, and has a client's session send it a stored
// file. Everything runs on the GUI thread except the copy of a local file
// (FileCopier). No signal is emitted and no status is set while either mutex
// is held: a player driven synchronously may call back in.
class MediaManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString sourceName READ sourceName WRITE setSourceName NOTIFY sourceNameChanged)
    Q_PROPERTY(nuvel::media::MediaListModel* files READ files NOTIFY filesChanged)
    Q_PROPERTY(nuvel::media::FilterProxyModel* filterProxyModel READ filterProxyModel NOTIFY filterProxyModelChanged)
    Q_PROPERTY(QString path READ path CONSTANT)
public:
    // Free space that must remain on the media volume.
    static constexpr qint64 kFreeSpaceMargin = 524288000;
    // Longest item id taken from a client.
    static constexpr int kMaxIdLength = 128;
    // Largest file: sizes travel as 32-bit counts.
    static constexpr qint64 kMaxFileSize = 0xFFFFFFFFLL;
    // Downloads one client may have running at once; each takes a sending thread.
    static constexpr int kMaxDownloadsPerClient = 4;

    MediaManager(nuvel::SessionsModel* sessions, QObject* parent = nullptr);
    ~MediaManager() override;

    QString source() const { return m_source; }
    void setSource(const QString& source);
    QString sourceName() const { return m_sourceName; }
    void setSourceName(const QString& name);
    MediaListModel* files() { return &m_list; }
    FilterProxyModel* filterProxyModel() { return &m_filter; }
    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }

    MediaListSignaling* signaling() { return &m_signaling; }
    // Bytes promised to uploads and copies still running.
    qint64 reservedSpace() const { return m_reservedSpace; }

    Q_INVOKABLE void addMedia(const QUrl& urlPath, bool copyToMediaDir = true);
    Q_INVOKABLE void removeMedia(const QString& from, const QString& id);
    Q_INVOKABLE void fileReceived(const QString& from, const QString& mediaId, const QString& file,
                                  uint downloadedSize, bool cancel);
    Q_INVOKABLE void fileProgress(const QString& clientId, const QString& mediaId, const QString& file,
                                  qlonglong downloadedSize);
    Q_INVOKABLE void clean();
    Q_INVOKABLE void sendMediaListToAll();
    Q_INVOKABLE void sendMediaList(const QString& to);
    Q_INVOKABLE void cancelUpload(const QString& id, bool notifyReceiver = true);
    Q_INVOKABLE void cancelDownload(const QString& id);
    Q_INVOKABLE void downloadMedia(const QString& id);
    Q_INVOKABLE void cancelPendingActions(const QString& uid);
    Q_INVOKABLE void retryAddMedia(const QString& id);
    Q_INVOKABLE void backMediaItem(const QString& id);
    Q_INVOKABLE void forwardMediaItem(const QString& id);
    Q_INVOKABLE bool isOnUploadingList(const QString& id) const;
    // Whether id is an upload of that client, so its bytes may arrive.
    bool isUploadingFrom(const QString& id, const QString& clientUid) const;
    // The bytes reserved for the upload id (0 when it is none).
    qint64 uploadReservation(const QString& id) const;

    Q_INVOKABLE void playMediaItem(const QString& id);
    Q_INVOKABLE void pauseMediaItem(const QString& id);
    Q_INVOKABLE void stopMediaItem(const QString& id);
    Q_INVOKABLE void stopPlayingAllMedia();
    // Reports of the meeting's player; player is the client to tell, or source.
    Q_INVOKABLE void mediaEnded(const QString& id, const QString& player);
    Q_INVOKABLE void cannotOpenFile(const QString& id, const QString& player);
    Q_INVOKABLE void sendFile(const QString& from, nuvel::Session* session, const QString& fileUrl,
                              const QString& filename, const QString& mediaId);
    Q_INVOKABLE void sendFileFinished(const QString& id, bool canceled);
    // The first listed item that is playing, or null.
    MediaPtr playingMedia() const;
    std::optional<SharedFile> findSharedFile(const QString& mediaId) const;
    // Media ids whose sending was started and has not ended, once per start.
    QStringList sendingFiles() const;

Q_SIGNALS:
    void filterProxyModelChanged();
    void mediaAdded(nuvel::media::Media* media);
    void mediaCleared();
    void mediaRemoved(QString id);
    void mediaStopped(QString id);
    void errorMedia(int error, int type);
    void listChanged();
    void sourceChanged(QString source);
    void sourceNameChanged(QString sourceName);
    void sendFile(QString file, QString id);
    void cancelSendFile(QString file, QString id);
    void progress(QString clientId, QString mediaId, uint downloadedSize);
    void downloadMediaRequestReceived(QString from, QString fileUrl, QString filename, QString mediaId);
    void cancelDownloadReceived(QString from, QString mediaId);
    void playVideoItem(QString mediaId, QString url, QString name, QString owner, QString ownerId);
    void playWebItem(QString mediaId, QString url);
    void backMedia();
    void forwardMedia();
    void pauseMedia();
    void stopMedia();
    void fileDownloaded(QString mediaId, QString filePath);
    void continuePlayingVideoItem(QString id, QString player);
    void cancelingMedia(QString id);
    void filesChanged();
    void visible(QString client, bool doVisible);
    void presentRequestRejected(QString from);

public Q_SLOTS:
    void onMediaListReceived(QList<nuvel::media::MediaPtr> mediaList);
    void onAddMediaReceived(const QString& xmppId, const QString& fromUUID, const QString& from, const QString& to,
                            nuvel::media::MediaPtr media);
    void onCancelMediaReceived(const QString& from, const QString& mediaId);
    void onMediaAddedReceived(const QString& mediaId);
    void onMediaErrorReceived(const QString& mediaId, nuvel::media::Media::MediaError mediaError);
    void onMuteMediaReceived(const QString& from, const QString& mediaId, bool mute);
    void onRemoveMediaReceived(const QString& from, const QString& mediaId);
    void onFileCopierFinished(nuvel::media::MediaPtr media, bool ok);
    void onFileCopierProgress(const QString& id, uint size);
    void onReceiveFileProgress(QUuid fileId, uint sentBytes, uint totalBytes, QString fileName);
    void onReceiveFileCompleted(QUuid fileId);
    void onReceiveFileCanceled(QUuid fileId);
    void onPlayMediaReceived(const QString& from, const QString& mediaId);
    void onPauseMediaReceived(const QString& from, const QString& mediaId);
    void onStopMediaReceived(const QString& from, const QString& mediaId);
    void onForwardMediaReceived(const QString& from, const QString& mediaId);
    void onBackMediaReceived(const QString& from, const QString& mediaId);
    void onDownloadMediaReceived(const QString& from, const QString& mediaId);
    void onCancelDownloadReceived(const QString& from, const QString& mediaId);

private Q_SLOTS:
    // A session's transfer ended: sent, or cancelled or refused by its client.
    void onSendFileCompleted(QUuid fileId);
    void onSendFileStopped(QUuid fileId);

private:
    // One started sending: the file and the client it goes to.
    struct Sending
    {
        QString mediaId;
        QString clientUid;
    };
    // A file still arriving or being copied, with exactly the bytes reserved for it.
    struct Upload
    {
        MediaPtr media;
        qint64 reserved = 0;
    };

    bool checkDiskSpace(qint64 size);
    bool mediaExists(const QString& id);
    bool isFull();
    void addToList(const MediaPtr& media);
    void deleteLocalFile(const MediaPtr& media);
    // Removes id from the uploads and releases its reservation; the caller holds uploadMutex.
    MediaPtr takeUpload(const QString& id);
    // The live item uploading under id, or null.
    MediaPtr uploadingItem(const QString& id);
    void refuseClientMedia(const MediaPtr& media, const QString& xmppId, const QString& to, const QString& mediaId,
                           Media::MediaError error);
    void addLink(const MediaPtr& media, const QString& url);
    void addClientFile(const MediaPtr& media, const QString& xmppId, const QString& fromUUID);
    // Drops an upload, already out of the list, whose file is not where it must
    // be or not what was declared; removes file when given.
    void failUpload(const MediaPtr& media, const QString& file);
    void setCopierCanceling(const QString& id);
    static void discard(const MediaPtr& media);

    // The listed item with that id, looked up under listMutex.
    MediaPtr listed(const QString& id);
    bool checkMediaRequestAcceptance(const QString& from, const MediaPtr& item);
    // The sender the receiver's own interface speaks as: its session's uid.
    QString ownUid() const;
    // A step back or forward: videos only, no status change, no list message.
    void step(const QString& from, const QString& mediaId, void (MediaManager::*signal)());
    // Play, pause, stop and step requests without an id only log.
    static bool hasRequestId(const QString& mediaId);
    // The canonical path of a stored file the media folder may hand out;
    // empty, with a log line naming the requester, when it may not.
    QString shareablePath(const QString& path, const QString& mediaId, const QString& from) const;
    bool openFileForSharing(const QString& path, const QString& name, const QString& mediaId, int openMode,
                            const QString& clientUid);
    void sendSharedFile(const QString& mediaId, const QString& name, FileSender* session, const QString& sessionUid);
    // Opens and sends, or marks the item unplayable and tells the client.
    void shareWith(const QString& from, Session* session, const QString& path, const QString& name,
                   const QString& mediaId);
    void stopSharing(const QString& mediaId, const QString& clientUid);
    // One occurrence of a sending that ended leaves the list.
    void forgetSending(const QUuid& fileId, const Session* session);

    QString m_source {QLatin1String("")};
    QString m_sourceName;
    MediaListSignaling m_signaling;
    mutable QMutex m_listMutex;
    MediaListModel m_list;
    FilterProxyModel m_filter;
    QMutex m_uploadMutex;
    QMap<QString, Upload> m_uploadingList;
    QMap<QString, uint> m_uploadProgress;
    QString m_path;
    nuvel::SessionsModel* const m_sessions;
    const qint64 m_freeSpaceMargin = kFreeSpaceMargin;
    qint64 m_reservedSpace = 0;
    QMap<QString, SharedFile> m_sharedFiles;
    QList<Sending> m_sendingFiles;
    bool m_downloadLimitLogged = false;
    // Children of the manager; each deletes itself when its thread ends.
    QList<QPointer<FileCopier>> m_copiers;
};

} // namespace nuvel::media
