/*
 * Turns a stream of chunk events into files in the download folder. An id waits in accepted until
 * its first chunk, which moves it to receiveFiles; handle() then checks and writes each chunk
 * until the last one closes the file. An entry whose file is null is only a marker that swallows
 * the rest of an ended transfer. cancel() just sets a flag that the next chunk acts on, while
 * fail() and closeAll() remove files at once. receiveFilesMutex guards the maps and the download
 * path.
 */
#include "rtc/filereceiver.h"

#include "rtc/datachannelerror.h"
#include "rtc/receivedfilename.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace qvrtc {

FileReceiver::FileReceiver(std::function<bool()> sharingAllowed, QObject* parent)
    : QObject(parent)
    , sharingAllowed(std::move(sharingAllowed))
{
}

FileReceiver::~FileReceiver()
{
    // Runs without report, so no signal leaves an object that is being destroyed.
    closeAll();
}

void FileReceiver::setDownloadPath(const QString& path)
{
    // Only files started later use the new folder; those already open stay where they were
    // created.
    QMutexLocker locker(&receiveFilesMutex);
    qDebug() << Q_FUNC_INFO << "Old path: " << m_downloadPath << ", new path: " << path;
    m_downloadPath = path;
}

QString FileReceiver::downloadPath() const
{
    QMutexLocker locker(&receiveFilesMutex);
    return m_downloadPath;
}

// Leaves the file pointer null, which is what marks the entry as ended. An entry without a file is
// left as it is, and the cancelled flag is up to the caller.
void FileReceiver::discard(ReceiveFileEntry& entry)
{
    if (entry.file) {
        entry.file->close();
        entry.file->remove();
        entry.file.reset();
    }
}

// Called by handle() with the mutex held and before the entry is in the map, so the sum below does
// not count the new file itself.
bool FileReceiver::start(const DataChannelFileEvent& chunk, ReceiveFileEntry& entry)
{
    if (!sharingAllowed()) {
        qWarning() << Q_FUNC_INFO << "File sharing is off, refusing file" << chunk.fileId;
        return false;
    }

    // Files still being received will take their announced rest, too.
    quint64 pending = 0;
    for (const auto& [id, other] : receiveFiles)
        if (other.file)
            pending += other.announced - other.written;
    const QStorageInfo storage(m_downloadPath);
    // Bytes already written are gone from the free space, so only the rest of each open file is
    // subtracted. With 2048 MiB free and one file at 100 of 300 MiB, the room is 2048 - 500 - 200
    // = 1348 MiB. The result is signed: below zero, even an empty file is refused.
    const qint64 room = storage.bytesAvailable() - kFreeSpaceMargin - qint64(pending);
    if (room < qint64(chunk.totalBytes)) {
        qWarning() << Q_FUNC_INFO << "Not enough free space for file" << chunk.fileId << "of" << chunk.totalBytes
                   << "bytes";
        return false;
    }
    entry.file = ReceivedFileName::create(QDir(m_downloadPath), chunk.fileName, chunk.suffix);
    entry.announced = chunk.totalBytes;
    return entry.file != nullptr;
}

// Accepting an id that is still waiting returns true and keeps its first limit. The null id is
// refused because cancel() reads it as every transfer.
bool FileReceiver::accept(const QUuid& fileId, quint64 maxBytes)
{
    if (fileId.isNull())
        return false;
    QMutexLocker locker(&receiveFilesMutex);
    if (accepted.count(fileId))
        return true;
    // Markers of ended transfers count too, until their last chunk removes them: 30 entries and 2
    // accepted ids fill the limit of 32.
    if (int(accepted.size() + receiveFiles.size()) >= kMaxReceiveFiles) {
        if (!acceptedFullLogged) {
            acceptedFullLogged = true;
            qWarning() << Q_FUNC_INFO << "Refusing to accept more files: already receiving or expecting"
                       << kMaxReceiveFiles;
        }
        return false;
    }
    accepted.emplace(fileId, maxBytes);
    return true;
}

// The first 64 refused ids get one line each, the next new id gets the summary line, and after
// that nothing is logged. The set stops growing there, however many ids the remote party sends.
void FileReceiver::logRefused(const QUuid& fileId)
{
    if (int(refusedLogged.size()) < kMaxLoggedRefusals) {
        if (refusedLogged.insert(fileId).second)
            qWarning() << Q_FUNC_INFO << "Dropping chunks of file" << fileId << ": it was never accepted";
    } else if (!refusedLogged.count(fileId) && !refusalsFullLogged) {
        refusalsFullLogged = true;
        qWarning() << Q_FUNC_INFO << "Dropping chunks of more files that were never accepted; no more are logged";
    }
}

void FileReceiver::handle(const DataChannelFileEvent& chunk)
{
    const QUuid id = chunk.fileId;
    QMutexLocker locker(&receiveFilesMutex);
    auto it = receiveFiles.find(id);
    const bool ending = chunk.last || chunk.cancelled;
    quint64 maxBytes = 0;

    if (it == receiveFiles.end()) {
        // Nothing is written for a file the remote party was never told to send.
        const auto promise = accepted.find(id);
        if (promise == accepted.end()) {
            logRefused(id);
            return;
        }
        // The limit is copied before the erase invalidates the iterator. An acceptance is used up
        // by the first chunk, even if that chunk is refused or cancels the file.
        maxBytes = promise->second;
        accepted.erase(promise);
    }

    if (it != receiveFiles.end() && !it->second.file && !it->second.cancelled) {
        // Already ended here; wait for the remote party's end of it.
        if (ending)
            receiveFiles.erase(it);
        return;
    }
    if (chunk.cancelled || (it != receiveFiles.end() && it->second.cancelled)) {
        if (it != receiveFiles.end()) {
            discard(it->second);
            // With the file gone and the flag cleared, the entry becomes a plain marker, so later
            // chunks are dropped above and the cancellation is not reported again.
            it->second.cancelled = false;
            if (ending)
                receiveFiles.erase(it);
        }
        locker.unlock();
        Q_EMIT receiveFileCanceled(id);
        return;
    }

    int failure = NoError;
    QString storedName;
    if (it == receiveFiles.end()) {
        if (int(receiveFiles.size()) >= kMaxReceiveFiles) {
            if (!fullLogged) {
                fullLogged = true;
                qWarning() << Q_FUNC_INFO << "Dropping chunks of new files: already receiving" << kMaxReceiveFiles;
            }
            return;
        }
        ReceiveFileEntry entry;
        // Checked before start(), so an oversized file is never created on disk.
        if (chunk.totalBytes > maxBytes) {
            qWarning() << Q_FUNC_INFO << "File" << id << "announces" << chunk.totalBytes << "bytes, more than the"
                       << maxBytes << "it may have";
            failure = InvalidSizeError;
        } else if (!start(chunk, entry)) {
            failure = WriteFileError;
        }
        // The marker lets the remaining chunks be dropped quietly instead of being logged as never
        // accepted. If this chunk already ends the transfer, none is needed.
        if (failure != NoError) {
            if (!ending)
                receiveFiles.emplace(id, ReceiveFileEntry());
        } else {
            // Read before the entry is moved into the map, which leaves entry.file null here.
            const QString path = entry.file->fileName();
            qDebug() << Q_FUNC_INFO << "Adding new file received. Current size: " << receiveFiles.size();
            it = receiveFiles.emplace(id, std::move(entry)).first;
            qDebug() << Q_FUNC_INFO << "New receive files map size: " << receiveFiles.size();
            Q_EMIT fileReceived(id, QUrl(path, QUrl::TolerantMode));
        }
    }
    if (failure == NoError) {
        ReceiveFileEntry& entry = it->second;
        storedName = QFileInfo(*entry.file).fileName();
        qDebug() << Q_FUNC_INFO << "File id: " << id << ", name: " << storedName;
        // A file never grows past the size its first chunk announced, which
        // is what the free-space check counted.
        if (chunk.totalBytes > entry.announced || entry.written + quint64(chunk.data.size()) > entry.announced) {
            // With 100 bytes announced and 80 written, a chunk of 30 would make 110, so the
            // transfer fails before any of that chunk is written.
            qWarning() << Q_FUNC_INFO << "File" << id << "goes past its announced size" << entry.announced;
            failure = InvalidSizeError;
        } else if (!chunk.data.isEmpty() && entry.file->write(chunk.data) != chunk.data.size()) {
            qWarning() << Q_FUNC_INFO << "We can not write the file" << storedName << entry.file->errorString();
            failure = WriteFileError;
        } else {
            entry.written += quint64(chunk.data.size());
            // A last chunk that leaves the file short is a failure too, so receiveFileCompleted is
            // only sent for a file of exactly the announced size.
            if (chunk.last && entry.written != entry.announced) {
                qWarning() << Q_FUNC_INFO << "File" << id << "ended after" << entry.written << "of"
                           << entry.announced << "bytes";
                failure = InvalidSizeError;
            }
        }
        if (failure != NoError) {
            discard(entry);
            if (ending)
                receiveFiles.erase(it);
        } else if (chunk.last) {
            entry.file->close();
            receiveFiles.erase(it);
        }
    }
    // Released first, so that directly connected slots can call back into this object without
    // deadlocking.
    locker.unlock();

    if (failure != NoError) {
        Q_EMIT failed(failure);
        Q_EMIT receiveFileCanceled(id);
        Q_EMIT receiveFileFailed(id);
        return;
    }
    Q_EMIT receiveFileProgress(id, chunk.sentBytes, chunk.totalBytes, storedName);
    if (chunk.last)
        Q_EMIT receiveFileCompleted(id);
}

// Removes no file and emits nothing itself: handle() does both when the next chunk of a flagged
// transfer arrives.
void FileReceiver::cancel(const QUuid& fileId)
{
    qDebug() << Q_FUNC_INFO << "File id: " << fileId;
    QMutexLocker locker(&receiveFilesMutex);
    if (fileId.isNull())
        accepted.clear();
    else
        accepted.erase(fileId);
    for (auto& [id, entry] : receiveFiles) {
        if (!fileId.isNull() && id != fileId)
            continue;
        qDebug() << Q_FUNC_INFO << "Changing file " << id
                 << " cancelled flag to true in receive files map. Current size: " << receiveFiles.size();
        // Flagging a marker would make its next chunk report a second cancellation.
        if (entry.file)
            entry.cancelled = true;
        qDebug() << Q_FUNC_INFO << "New receive files map size: " << receiveFiles.size();
    }
}

// lostLast decides whether a marker stays behind. When the last chunk will not come, a marker
// would never be removed and would hold one of the kMaxReceiveFiles places.
void FileReceiver::fail(const QUuid& fileId, bool lostLast, int code)
{
    {
        QMutexLocker locker(&receiveFilesMutex);
        auto it = receiveFiles.find(fileId);
        if (it == receiveFiles.end()) {
            // Not started yet: only an accepted file has a transfer to end.
            if (accepted.erase(fileId) == 0)
                return;
            if (!lostLast)
                receiveFiles.emplace(fileId, ReceiveFileEntry());
        } else {
            // The transfer has already ended here, so it is not reported twice.
            if (!it->second.file)
                return;
            discard(it->second);
            it->second.cancelled = false;
            if (lostLast)
                receiveFiles.erase(it);
        }
    }
    Q_EMIT failed(code);
    Q_EMIT receiveFileCanceled(fileId);
    Q_EMIT receiveFileFailed(fileId);
}

void FileReceiver::closeAll(bool report)
{
    QList<QUuid> ended;
    {
        QMutexLocker locker(&receiveFilesMutex);
        for (auto& [id, entry] : receiveFiles) {
            // Markers are left out, as their end was reported when they lost their file.
            if (entry.file)
                ended << id;
            discard(entry);
        }
        receiveFiles.clear();
        accepted.clear();
    }
    if (report)
        for (const QUuid& id : ended)
            Q_EMIT receiveFileCanceled(id);
}

} // namespace qvrtc
