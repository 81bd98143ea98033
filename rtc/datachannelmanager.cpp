/*
 * Runs one data channel of a call: it sends messages and files, and passes received ones on as
 * signals. Outgoing frames and received frames all go through one channel worker, while each
 * outgoing file has a second worker that reads it and feeds chunks to the channel worker through a
 * bounded send window. The sendFiles map, under its own mutex, decides whether a transfer is still
 * alive, and whoever removes its entry reports how it ended. Received messages reach the owner's
 * thread through a counted event queue.
 */
#include "rtc/datachannelmanager.h"

#include "app/core/appenvironment.h"
#include "app/core/settingsmanager.h"
#include "rtc/datachannelerror.h"
#include "rtc/datachannelframe.h"
#include "rtc/datachannelobserver.h"
#include "rtc/filereceiver.h"
#include "rtc/sendwindow.h"
#include "rtc/workerexecutor.h"

#include <QDebug>
#include <QDir>
#include <QMetaObject>
#include <QThread>
#include <QtEndian>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>

namespace qvrtc {

namespace {

// Gives a chunk's place in its file's send window back when the task that
// carries it is done with, also when a flush drops the task unrun.
struct WindowSlot
{
    // The caller must already have acquired the place that this object gives back; it does not
    // acquire one itself.
    explicit WindowSlot(std::shared_ptr<SendWindow> window)
        : window(std::move(window))
    {
    }
    ~WindowSlot() { window->release(); }
    std::shared_ptr<SendWindow> window;
};

// Lifts a high-water mark without a lock. When another thread changes the mark first, the failed
// exchange reloads `seen`, and the loop ends once the mark is at least `value`.
void raiseTo(std::atomic<int>& mark, int value)
{
    int seen = mark.load();
    while (value > seen && !mark.compare_exchange_weak(seen, value)) {
    }
}

} // namespace

DataChannelManager::DataChannelManager(QObject* parent)
    : QObject(parent)
    , executor(WorkerExecutor::create(true))
{
    nuvel::SettingsManager* settings = nuvel::SettingsManager::instance();
    // Kept as a copy because the receiver's check below may run on the channel worker; the
    // settings object is read here and in the change handler.
    fileSharing = settings->fileSharing();
    connect(settings, &nuvel::SettingsManager::fileSharingChanged, this,
            [this, settings] { fileSharing = settings->fileSharing(); });

    receiver = new FileReceiver([this] { return fileSharing.load(); }, this);
    connect(receiver, &FileReceiver::receiveFileCompleted, this, &DataChannelManager::receiveFileCompleted);
    // One per chunk the remote party sends: held to the bound of the events for this thread.
    connect(
        receiver, &FileReceiver::receiveFileProgress, this,
        [this](QUuid id, uint sent, uint total, QString name) {
            postEvent([this, id, sent, total, name] { Q_EMIT receiveFileProgress(id, sent, total, name); });
        },
        Qt::DirectConnection);
    // With automatic connections, signals emitted on the channel worker are queued to this
    // object's thread.
    connect(receiver, &FileReceiver::receiveFileCanceled, this, &DataChannelManager::receiveFileCanceled);
    connect(receiver, &FileReceiver::receiveFileFailed, this, &DataChannelManager::receiveFileFailed);
    connect(receiver, &FileReceiver::fileReceived, this, &DataChannelManager::fileReceived);
    // A direct connection runs reportError on the emitting thread, so lastError() is up to date at
    // once.
    connect(receiver, &FileReceiver::failed, this, &DataChannelManager::reportError, Qt::DirectConnection);
    // Received files go to the media folder, never elsewhere.
    const QString downloadPath = nuvel::AppEnvironment::instance()->mediaFolder().absolutePath();
    QDir().mkpath(downloadPath);
    receiver->setDownloadPath(downloadPath);

    observer = new DataChannelObserver(this);
    connect(observer, &DataChannelObserver::stateChanged, this, &DataChannelManager::onStateChanged);
    connect(observer, &DataChannelObserver::bufferedAmountChanged, this,
            &DataChannelManager::onBufferedAmountChanged);
}

// Tears down from the source of work to its end: first no new frames, then no new chunks, then the
// channel worker, and last the receiver's files and the channel itself. Destroying the channel
// worker earlier would leave file workers posting to a dead object.
DataChannelManager::~DataChannelManager()
{
    {
        // webrtcbin's threads post to the channel worker until then.
        QMutexLocker locker(&channelMutex);
        observer->unregister();
    }
    // File readers next: they feed the channel worker.
    stopping = true;
    // A file worker may be waiting for room in its window, so all windows are aborted before the
    // first worker is destroyed.
    for (const FileWorker& file : fileWorkers)
        file.window->abort();
    for (const FileWorker& file : fileWorkers)
        WorkerExecutor::destroy(file.worker);
    fileWorkers.clear();
    executor->flush();
    WorkerExecutor::destroy(executor);
    executor = nullptr;
    receiver->closeAll();
    // Taken only now, because tasks on the channel worker lock this mutex themselves and could not
    // finish while it was held.
    QMutexLocker locker(&channelMutex);
    if (channel)
        g_object_unref(channel);
    channel = nullptr;
}

// Takes its own reference on the new channel, so the caller keeps its own. Null just detaches the
// old channel. Work queued for the old channel is flushed first, so it is not sent on the new one.
void DataChannelManager::setDataChannel(GstWebRTCDataChannel* newChannel)
{
    QMutexLocker locker(&channelMutex);
    qDebug() << Q_FUNC_INFO << "Flusing WorkerExecutor";
    executor->flush();
    if (channel) {
        observer->unregister();
        g_object_unref(channel);
    }
    channel = newChannel ? GST_WEBRTC_DATA_CHANNEL(g_object_ref(newChannel)) : nullptr;
    if (channel)
        observer->registerOn(channel, [this](const QByteArray& frame) { onFrame(frame); });
}

int DataChannelManager::channelState()
{
    QMutexLocker locker(&channelMutex);
    if (!channel)
        return -1;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    // Shifts the GStreamer value so that connecting is 0, open 1, closing 2 and closed 3, the
    // order of the names in onStateChanged; -1 means there is no channel.
    return int(state) - int(GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING);
}

bool DataChannelManager::channelClosed()
{
    const int state = channelState();
    return state < 0 || state == 2 || state == 3;
}

quint64 DataChannelManager::bufferedAmount()
{
    QMutexLocker locker(&channelMutex);
    if (!channel) {
        qWarning() << Q_FUNC_INFO << "DataChannel is NULL.";
        return 0;
    }
    guint64 amount = 0;
    g_object_get(channel, "buffered-amount", &amount, nullptr);
    return amount;
}

// Blocks the channel worker by polling until the buffered amount falls below the limit. It also
// returns when the channel is no longer open or the manager is stopping, so callers must check the
// channel again before they send. The mutex is held only inside each query, not while sleeping.
void DataChannelManager::waitForRoom()
{
    while (!stopping && channelOpen() && bufferedAmount() >= kMaxBufferedBytes)
        QThread::msleep(kBufferPollMs);
}

bool DataChannelManager::sendBytes(const QByteArray& frame)
{
    QMutexLocker locker(&channelMutex);
    if (!channel)
        return false;
    // g_bytes_new copies the frame, so the frame may go away after the call.
    GBytes* bytes = g_bytes_new(frame.constData(), gsize(frame.size()));
    GError* failure = nullptr;
    const bool sent = gst_webrtc_data_channel_send_data_full(channel, bytes, &failure);
    g_bytes_unref(bytes);
    if (!sent) {
        qWarning() << Q_FUNC_INFO << "Sending on the DataChannel failed:" << (failure ? failure->message : "");
        g_clear_error(&failure);
    }
    return sent;
}

void DataChannelManager::send(QByteArray frame)
{
    // The frame is captured by value because the task runs later. A true result from post only
    // means that it was queued; failures while sending are reported by the task itself.
    const bool queued = executor->post([this, frame] {
        waitForRoom();
        if (channelClosed()) {
            qDebug() << Q_FUNC_INFO << "DataChannel is closed";
            reportError(SendDataError);
            return;
        }
        if (!sendBytes(frame))
            reportError(SendDataError);
    });
    if (!queued)
        reportError(SendDataError);
}

void DataChannelManager::sendRawData(const QByteArray& data)
{
    send(DataChannelFrame::encodeRawData(data));
}

bool DataChannelManager::sendChunk(const QUuid& fileId, quint64 transfer, FileSender::Chunk chunk,
                                   const std::shared_ptr<SendWindow>& window)
{
    // The slot lives as long as the task that captures it. Whether the task runs, is flushed or is
    // refused by post, destroying it frees the place, so callers must not release it again after a
    // refusal.
    const auto slot = std::make_shared<WindowSlot>(window);
    return executor->post([this, fileId, transfer, chunk, slot]() mutable { sendChunkNow(fileId, transfer, chunk); });
}

void DataChannelManager::sendChunkNow(const QUuid& fileId, quint64 transfer, FileSender::Chunk& chunk)
{
    waitForRoom();
    {
        QMutexLocker locker(&sendFilesMutex);
        // The id alone is not enough, since the same file id can be sent again later. Chunks left
        // from transfer 3 must not go out as part of transfer 4, hence the number.
        const auto it = sendFiles.constFind(fileId);
        // A cancelled or finished transfer: its queued chunks stay here.
        if (it == sendFiles.constEnd() || it->transfer != transfer)
            return;
        // A cancel can arrive after the chunk was encoded. Marking the queued frame itself tells
        // the remote party with this very chunk, without waiting for a separate cancel chunk.
        if (it->cancelled && !chunk.cancelled) {
            chunk.cancelled = true;
            DataChannelFrame::setCancelled(chunk.frame);
        }
    }
    if (channelClosed() || !sendBytes(chunk.frame)) {
        qDebug() << Q_FUNC_INFO << "DataChannel is closed or refused file" << fileId;
        endSend(fileId, transfer, SendDataError);
        return;
    }
    Q_EMIT sendFileProgress(fileId, chunk.sentBytes, chunk.totalBytes);
    if (!chunk.last && !chunk.cancelled)
        return;
    // The entry goes before the final signal, so a slot that reacts to it can send the same file
    // id again.
    removeSend(fileId, transfer);
    // Cancel wins: a cancelled chunk never reports completion.
    if (chunk.cancelled) {
        qDebug() << Q_FUNC_INFO << "The sending of the file " << fileId << " was cancelled.";
        Q_EMIT sendFileCanceled(fileId);
    } else {
        qDebug() << Q_FUNC_INFO << "The sending of the file " << fileId << " is completed.";
        Q_EMIT sendFileCompleted(fileId);
    }
}

// Returns true to exactly one caller per transfer, because lookup and removal happen under one
// lock.
bool DataChannelManager::removeSend(const QUuid& fileId, quint64 transfer)
{
    QMutexLocker locker(&sendFilesMutex);
    const auto it = sendFiles.constFind(fileId);
    if (it == sendFiles.constEnd() || it->transfer != transfer)
        return false;
    qDebug() << Q_FUNC_INFO << "Finished sending file " << fileId
             << ". Removing from map. Current map size: " << sendFiles.size();
    sendFiles.remove(fileId);
    qDebug() << Q_FUNC_INFO << "New send files map size: " << sendFiles.size();
    return true;
}

// Ends a transfer with an error, at most once. If the last chunk, a cancel or an earlier failure
// has already removed the entry, nothing is reported, which lets runFileSender call this
// unconditionally after draining.
void DataChannelManager::endSend(const QUuid& fileId, quint64 transfer, int code)
{
    if (!removeSend(fileId, transfer))
        return;
    reportError(code);
    Q_EMIT sendFileCanceled(fileId);
}

bool DataChannelManager::sendCancelled(const QUuid& fileId, quint64 transfer)
{
    QMutexLocker locker(&sendFilesMutex);
    const auto it = sendFiles.constFind(fileId);
    // A missing entry counts as cancelled, so the file worker also stops reading after the channel
    // worker has ended the transfer.
    return it == sendFiles.constEnd() || it->transfer != transfer || it->cancelled;
}

void DataChannelManager::sendFile(const QUuid& fileId, const QUrl& url)
{
    qDebug() << Q_FUNC_INFO << "File id: " << fileId << ", path: " << url;
    {
        QMutexLocker locker(&sendFilesMutex);
        const auto it = sendFiles.constFind(fileId);
        // A cancelled file still counts as busy until its entry is removed, so the same id cannot
        // restart before then.
        if (it != sendFiles.constEnd()) {
            if (it->cancelled)
                qWarning() << Q_FUNC_INFO << "Send file" << fileId << "is canceled.";
            else
                qWarning() << Q_FUNC_INFO << "The file" << fileId << "is sending rigth now.";
            // reportError emits a signal, and a directly connected slot may call back into this
            // class, so the lock must be gone by then.
            locker.unlock();
            reportError(SendDataError);
            return;
        }
    }
    const QString path = url.toLocalFile();
    if (fileId.isNull() || path.isEmpty() || channelClosed()) {
        qWarning() << Q_FUNC_INFO << "Error: WorkerExecutor is NULL or DataChannel is Closed or the File Path is emtpy.";
        reportError(SendDataError);
        return;
    }
    quint64 transfer = 0;
    {
        QMutexLocker locker(&sendFilesMutex);
        // The counter only grows, which gives each run of a file its own number even when the id
        // repeats.
        transfer = ++lastTransfer;
        qDebug() << Q_FUNC_INFO << "Adding file " << fileId << " with cancelled flag " << false
                 << " to send files map. Current size: " << sendFiles.size();
        sendFiles.insert(fileId, SendFileEntry {false, transfer});
        qDebug() << Q_FUNC_INFO << "New send files map size: " << sendFiles.size();
    }
    WorkerExecutor* worker = WorkerExecutor::create(true);
    const auto window = std::make_shared<SendWindow>(kMaxQueuedChunks);
    // This list has no lock. It is used here, in reapFileWorker and in the destructor, so sendFile
    // must be called on this object's thread.
    fileWorkers.push_back({worker, window});
    worker->post([this, fileId, transfer, path, window, worker] {
        FileSender sender(fileId, path);
        runFileSender(sender, transfer, window);
        raiseTo(queueHighWater, window->highWaterMark());
        // The worker cannot destroy itself from inside its own task, so the clean-up is queued to
        // this object's thread. Qt drops the call if the manager is destroyed first.
        QMetaObject::invokeMethod(this, [this, worker] { reapFileWorker(worker); }, Qt::QueuedConnection);
    });
}

void DataChannelManager::postCancel(FileSender& sender, quint64 transfer, const std::shared_ptr<SendWindow>& window)
{
    // The remote party learns that the file ends here.
    if (window->acquire())
        sendChunk(sender.fileId(), transfer, sender.cancelChunk(), window);
}

// Reads one file on its own worker, taking a window place before each chunk so that only a limited
// number wait in the channel worker. The loop ends on the last chunk, a cancel, a closed channel,
// a read error or shutdown. Then it waits for its queued chunks and closes whatever is still open.
void DataChannelManager::runFileSender(FileSender& sender, quint64 transfer,
                                       const std::shared_ptr<SendWindow>& window)
{
    const QUuid id = sender.fileId();
    const int opened = sender.open();
    if (opened != NoError) {
        // No chunk has been sent yet, so the transfer ends locally and the remote party gets no
        // cancel chunk.
        endSend(id, transfer, opened);
        return;
    }
    while (!sender.finished() && !stopping) {
        if (sendCancelled(id, transfer)) {
            postCancel(sender, transfer, window);
            break;
        }
        if (!channelOpen()) {
            endSend(id, transfer, SendDataError);
            break;
        }
        if (!window->acquire())
            break;
        std::optional<FileSender::Chunk> chunk = sender.next();
        if (!chunk) {
            // No task carries this place yet, so it is returned by hand; the cancel chunk then
            // acquires one of its own.
            window->release();
            reportError(ReadFileError);
            postCancel(sender, transfer, window);
            break;
        }
        if (!sendChunk(id, transfer, *chunk, window)) {
            endSend(id, transfer, SendDataError);
            break;
        }
    }
    // Without this wait, the endSend below would report a failure for chunks that are still queued
    // and about to be sent.
    window->waitDrained();
    // Chunks dropped on the way (a flushed queue) leave the transfer open.
    if (!stopping)
        endSend(id, transfer, SendDataError);
}

void DataChannelManager::reapFileWorker(WorkerExecutor* worker)
{
    const auto it = std::find_if(fileWorkers.begin(), fileWorkers.end(),
                                 [worker](const FileWorker& file) { return file.worker == worker; });
    // The worker may already be gone from the list, and then it must not be destroyed a second
    // time.
    if (it == fileWorkers.end())
        return;
    fileWorkers.erase(it);
    WorkerExecutor::destroy(worker);
}

void DataChannelManager::cancelSendFile(const QUuid& fileId)
{
    qDebug() << Q_FUNC_INFO << "File id: " << fileId;
    QMutexLocker locker(&sendFilesMutex);
    // A null id cancels all transfers. Only the flag is set here: the file worker sees it before
    // its next read, and sendChunkNow marks a chunk that is already queued. The entry stays until
    // that chunk is sent or fails.
    for (auto it = sendFiles.begin(); it != sendFiles.end(); ++it) {
        if (!fileId.isNull() && it.key() != fileId)
            continue;
        qDebug() << Q_FUNC_INFO << "Changing file " << it.key()
                 << " cancelled flag to true in send files map. Current size: " << sendFiles.size();
        it->cancelled = true;
        qDebug() << Q_FUNC_INFO << "New send files map size: " << sendFiles.size();
    }
}

bool DataChannelManager::acceptReceiveFile(const QUuid& fileId, quint64 maxBytes)
{
    return receiver->accept(fileId, maxBytes);
}

void DataChannelManager::cancelReceiveFile(const QUuid& fileId)
{
    receiver->cancel(fileId);
}

void DataChannelManager::setDownloadPath(const QString& path)
{
    receiver->setDownloadPath(path);
}

int DataChannelManager::lastError() const
{
    return m_lastError.load();
}

void DataChannelManager::reportError(int code)
{
    qDebug() << Q_FUNC_INFO << "Error: " << code;
    // May run on worker threads as well as the owner's, and is stored before the signal so that
    // slots can read the code through lastError().
    m_lastError = code;
    Q_EMIT error();
}

void DataChannelManager::onStateChanged()
{
    static const char* const names[] = {"Connecting", "Open", "Closing", "Closed"};
    const int state = channelState();
    if (state >= 0 && state <= 3)
        qDebug() << Q_FUNC_INFO << "DataChannel state:" << names[state];
    if (channelClosed()) {
        qDebug() << Q_FUNC_INFO << "Flushing WorkerExecutor because the DataChannel is Closed or Closing";
        // Flushing also frees the window places of queued chunks, so file workers waiting for
        // their queue to drain can go on and end their transfers.
        executor->flush();
        // Nothing more of the files being received can arrive.
        executor->post([this] { receiver->closeAll(true); });
    }
}

void DataChannelManager::onFrame(const QByteArray& data)
{
    // Handing the frame over keeps the calling thread free: receive, which may write files, runs
    // on the channel worker.
    if (executor->post([this, data] { receive(data); }))
        return;
    if (!frameDropLogged.exchange(true))
        qWarning() << Q_FUNC_INFO << "Dropping data-channel messages: the channel worker is full";
    // A file with a gap is worth nothing: its transfer ends here.
    if (DataChannelFrame::kind(data) != DataChannelFrame::FileChunk)
        return;
    // The second argument tells the receiver whether the dropped chunk was the final one of its
    // file.
    if (const auto chunk = DataChannelFrame::readFile(data))
        receiver->fail(chunk->fileId, chunk->last || chunk->cancelled, WriteFileError);
}

void DataChannelManager::onBufferedAmountChanged(qulonglong)
{
}

bool DataChannelManager::postEvent(std::function<void()> emission, bool beyondBound)
{
    // The Qt event queue has no bound of its own: a client flooding the
    // channel while this thread is busy must not grow it without end.
    const int waiting = pendingEvents.fetch_add(1) + 1;
    // The count includes this event, so with the limit at N the N-th event still goes in and the
    // next one is refused, its count taken back. beyondBound lets a drop notice through a full
    // queue.
    if (waiting > kMaxPendingEvents && !beyondBound) {
        pendingEvents.fetch_sub(1);
        if (!eventDropLogged.exchange(true))
            qWarning() << Q_FUNC_INFO << "Dropping data-channel messages: more than" << kMaxPendingEvents
                       << "are waiting";
        return false;
    }
    raiseTo(eventsHighWater, waiting);
    QMetaObject::invokeMethod(
        this,
        [this, emission] {
            // Counted off before the emission, so slots that take long or trigger new events do
            // not hold this place.
            pendingEvents.fetch_sub(1);
            emission();
        },
        Qt::QueuedConnection);
    return true;
}

void DataChannelManager::postRawData(const QByteArray& data)
{
    if (postEvent([this, data] { Q_EMIT rawData(data); })) {
        // A record was queued after the last notice, so the next drop needs a notice of its own.
        dropNoticeLast = false;
        return;
    }
    // A dropped release would leave its key held: everything held is let go
    // after what went before. Never two notices in a row, so that with the
    // records they follow they stay within the bound plus one.
    if (dropNoticeLast)
        return;
    dropNoticeLast = true;
    postEvent([this] { Q_EMIT rawDataDropped(); }, true);
}

void DataChannelManager::receive(const QByteArray& data)
{
    // Frames were queued earlier, so the state is read again here; those left over from a channel
    // that has closed since are discarded.
    if (channelClosed()) {
        qWarning() << Q_FUNC_INFO << "The DataChannel is closed";
        return;
    }
    // Frames of an unknown kind, or too short to have one (kind 0), match no branch and are
    // ignored without a log line.
    const quint32 kind = DataChannelFrame::kind(data);
    bool malformed = false;
    if (kind == DataChannelFrame::FileChunk) {
        if (const auto chunk = DataChannelFrame::readFile(data))
            receiver->handle(*chunk);
        else
            malformed = true;
    } else if (kind == DataChannelFrame::Text) {
        if (const auto text = DataChannelFrame::readText(data)) {
            // Tests the length field, which readText has already validated, not the decoded text.
            // A text of length 3 that starts with a zero byte is therefore still emitted, as an
            // empty message.
            if (qFromLittleEndian<quint32>(data.constData() + 4) == 0)
                qWarning() << Q_FUNC_INFO << "Text size is 0.";
            else
                postEvent([this, text = text->text] { Q_EMIT message(text); });
        } else {
            malformed = true;
        }
    } else if (kind == DataChannelFrame::RawData) {
        if (const auto raw = DataChannelFrame::readRawData(data)) {
            if (raw->data.isEmpty())
                qWarning() << Q_FUNC_INFO << "EventData size is 0.";
            else
                postRawData(raw->data);
        } else {
            malformed = true;
        }
    }
    // Logged once per manager, so a peer that keeps sending bad frames cannot flood the log.
    if (malformed && !malformedLogged.exchange(true))
        qWarning() << Q_FUNC_INFO << "Dropping malformed data-channel frames of kind" << kind;
}

} // namespace qvrtc
