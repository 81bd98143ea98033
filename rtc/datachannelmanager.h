#pragma once

#include <limits>

#include "rtc/filesender.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace qvrtc {

class DataChannelObserver;
class FileReceiver;
class SendWindow;
class WorkerExecutor;

// The application side of a call's data channel: frames and unframes every
// message on it and runs file transfers in both directions. Channel work
// runs on one worker thread; each file being sent is read on a thread of
// its own, a few chunks ahead of the channel at most.
class DataChannelManager : public QObject
{
    Q_OBJECT
public:
    // A frame waits while the channel holds this much unsent data.
    static constexpr quint64 kMaxBufferedBytes = 0x200000;
    static constexpr int kBufferPollMs = 100;
    // Chunks of one file read ahead of the channel.
    static constexpr int kMaxQueuedChunks = 16;
    // Text messages, raw records and receive progress on their way to this
    // object's thread, together; more are dropped. A drop of raw records adds
    // one rawDataDropped after them, so at most as many again wait.
    static constexpr int kMaxPendingEvents = 256;

    explicit DataChannelManager(QObject* parent = nullptr);
    ~DataChannelManager() override;

    void setDataChannel(GstWebRTCDataChannel* channel);
    void sendFile(const QUuid& fileId, const QUrl& url);
    void sendRawData(const QByteArray& data);
    // Chunks are written only for a file accepted here first; false when
    // too many files are open or accepted already.
    bool acceptReceiveFile(const QUuid& fileId, quint64 maxBytes = std::numeric_limits<quint64>::max());
    // The null id cancels every transfer of that direction.
    void cancelSendFile(const QUuid& fileId);
    void cancelReceiveFile(const QUuid& fileId);
    void setDownloadPath(const QString& path);
    int lastError() const;

    // Most chunks of one file held at once so far; read by tests.
    int fileQueueHighWaterMark() const { return queueHighWater.load(); }
    // Most events waiting for this object's thread at once so far; read by tests.
    int eventQueueHighWaterMark() const { return eventsHighWater.load(); }

Q_SIGNALS:
    void message(QString data);
    // On this object's thread.
    void rawData(QByteArray data);
    // Raw records were dropped since the last ones delivered: whatever they
    // held down (keys, buttons) must be let go.
    void rawDataDropped();
    void error();
    void sendFileCompleted(QUuid fileId);
    void sendFileProgress(QUuid fileId, uint sentBytes, uint totalBytes);
    void sendFileCanceled(QUuid fileId);
    void receiveFileCompleted(QUuid fileId);
    void receiveFileProgress(QUuid fileId, uint sentBytes, uint totalBytes, QString fileName);
    void receiveFileCanceled(QUuid fileId);
    // Follows receiveFileCanceled of a transfer that failed here; the sender must be told.
    void receiveFileFailed(QUuid fileId);
    void fileReceived(QUuid fileId, QUrl fileUrl);

protected Q_SLOTS:
    void onStateChanged();
    void onBufferedAmountChanged(qulonglong previous_amount);

private:
    struct FileWorker
    {
        WorkerExecutor* worker;
        std::shared_ptr<SendWindow> window;
    };

    // State in the numbering of the logs: 0 connecting, 1 open, 2 closing,
    // 3 closed; -1 without a channel.
    int channelState();
    bool channelOpen() { return channelState() == 1; }
    bool channelClosed();
    quint64 bufferedAmount();
    void waitForRoom();
    bool sendBytes(const QByteArray& frame);

    void send(QByteArray frame);
    // A transfer is its file id and a number of its own, so that what is
    // left of an ended transfer never mixes with a new one of the same id.
    struct SendFileEntry
    {
        bool cancelled = false;
        quint64 transfer = 0;
    };

    bool sendChunk(const QUuid& fileId, quint64 transfer, FileSender::Chunk chunk,
                   const std::shared_ptr<SendWindow>& window);
    void sendChunkNow(const QUuid& fileId, quint64 transfer, FileSender::Chunk& chunk);
    void runFileSender(FileSender& sender, quint64 transfer, const std::shared_ptr<SendWindow>& window);
    void postCancel(FileSender& sender, quint64 transfer, const std::shared_ptr<SendWindow>& window);
    bool sendCancelled(const QUuid& fileId, quint64 transfer);
    bool removeSend(const QUuid& fileId, quint64 transfer);
    void endSend(const QUuid& fileId, quint64 transfer, int code);
    void reapFileWorker(WorkerExecutor* worker);
    // On webrtcbin's thread: hands the frame to the channel worker.
    void onFrame(const QByteArray& data);
    void receive(const QByteArray& data);
    // Runs the emission on this object's thread, within kMaxPendingEvents
    // unless beyondBound; false when dropped.
    bool postEvent(std::function<void()> emission, bool beyondBound = false);
    void postRawData(const QByteArray& data);
    void reportError(int code);

    GstWebRTCDataChannel* channel = nullptr;
    DataChannelObserver* observer = nullptr;
    QMutex channelMutex;
    WorkerExecutor* executor = nullptr;
    FileReceiver* receiver = nullptr;
    QMap<QUuid, SendFileEntry> sendFiles;
    QMutex sendFilesMutex;
    std::atomic<int> m_lastError {0};

    std::vector<FileWorker> fileWorkers;
    quint64 lastTransfer = 0;
    std::atomic<bool> stopping {false};
    std::atomic<bool> fileSharing {false};
    std::atomic<int> queueHighWater {0};
    std::atomic<bool> malformedLogged {false};
    std::atomic<int> pendingEvents {0};
    std::atomic<int> eventsHighWater {0};
    std::atomic<bool> eventDropLogged {false};
    std::atomic<bool> frameDropLogged {false};
    // Worker only: whether the last thing posted for this object's thread was a rawDataDropped.
    bool dropNoticeLast = false;
};

} // namespace qvrtc
