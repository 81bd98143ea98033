#pragma once

#include "rtc/datachannelframe.h"

#include <QFile>
#include <map>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <limits>
#include <memory>
#include <set>

namespace qvrtc {

// Writes the files a remote party sends, chunk by chunk, into the download
// folder. Chunks are handled on one thread at a time (the channel worker);
// cancel() may come from any thread.
class FileReceiver : public QObject
{
    Q_OBJECT
public:
    // Room that must stay free on the disk once every file being received
    // has reached its announced size.
    static constexpr qint64 kFreeSpaceMargin = 500LL * 1024 * 1024;
    // Transfers one remote party may keep open or accepted at once.
    static constexpr int kMaxReceiveFiles = 32;
    // Ids of refused files each logged once; past that, one line says so.
    static constexpr int kMaxLoggedRefusals = 64;

    // sharingAllowed is asked for every new file.
    explicit FileReceiver(std::function<bool()> sharingAllowed, QObject* parent = nullptr);
    // Partly received files are removed.
    ~FileReceiver() override;

    void setDownloadPath(const QString& path);
    QString downloadPath() const;

    // A file is written only once its id was accepted here, before the
    // remote party heard of it, and only if it announces at most maxBytes;
    // false when too many are open or accepted.
    bool accept(const QUuid& fileId, quint64 maxBytes = std::numeric_limits<quint64>::max());
    void handle(const DataChannelFileEvent& chunk);
    // The null id cancels every transfer; an accepted file that has not
    // started yet is forgotten.
    void cancel(const QUuid& fileId);
    // Ends the transfer here with the error, as a failed write would: its
    // partly received file is removed and its later chunks are dropped. Any thread.
    void fail(const QUuid& fileId, bool lostLast, int code);
    // Ends every transfer, removing partly received files; with report,
    // each open one emits receiveFileCanceled.
    void closeAll(bool report = false);

Q_SIGNALS:
    void receiveFileCompleted(QUuid fileId);
    void receiveFileProgress(QUuid fileId, uint sentBytes, uint totalBytes, QString fileName);
    void receiveFileCanceled(QUuid fileId);
    // A transfer ended here with an error; follows receiveFileCanceled.
    void receiveFileFailed(QUuid fileId);
    void fileReceived(QUuid fileId, QUrl fileUrl);
    void failed(int code);

private:
    // A transfer whose file is null has ended here (refused, cancelled or
    // failed); its remaining chunks are dropped until the last one.
    struct ReceiveFileEntry
    {
        std::unique_ptr<QFile> file;
        bool cancelled = false;
        quint64 announced = 0;
        quint64 written = 0;
    };

    bool start(const DataChannelFileEvent& chunk, ReceiveFileEntry& entry);
    void logRefused(const QUuid& fileId);
    static void discard(ReceiveFileEntry& entry);

    const std::function<bool()> sharingAllowed;
    QString m_downloadPath;
    std::map<QUuid, ReceiveFileEntry> receiveFiles;
    // Accepted ids whose first chunk has not arrived yet, with the most
    // bytes each may announce.
    std::map<QUuid, quint64> accepted;
    std::set<QUuid> refusedLogged;
    bool refusalsFullLogged = false;
    bool acceptedFullLogged = false;
    mutable QMutex receiveFilesMutex;
    bool fullLogged = false;
};

} // namespace qvrtc
