// File throughput of the data channel's file transfer, and of a client's
// download of a shared file (from its request to the media list to the last
// byte at the client), each as a ratio to a bare loop that sends messages of
// the same size on the same kind of channel, keeping the same amount buffered.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target rtc_datachannel_bench
//   run: build/bench/bench/rtc/rtc_datachannel_bench
#include "app/core/settingsmanager.h"
#include "media/filesender.h"
#include "media/mediamanager.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"
#include "rtc/datachannelframe.h"
#include "rtc/datachannelmanager.h"
#include "webrtcbinpair.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
constexpr qint64 kFileBytes = 32LL * 1024 * 1024;

void countBytes(GstWebRTCDataChannel*, GBytes* bytes, gpointer total)
{
    static_cast<std::atomic<qint64>*>(total)->fetch_add(qint64(g_bytes_get_size(bytes)));
}

int readyState(GstWebRTCDataChannel* channel)
{
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    return int(state);
}

bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Full chunk frames straight onto the channel.
double bareLoopSeconds(GstWebRTCDataChannel* channel, std::atomic<qint64>& arrived)
{
    const QByteArray message(qvrtc::DataChannelFrame::kMaxFileFrameBytes, 'x');
    const qint64 target = arrived.load() + kFileBytes;
    const auto start = Clock::now();
    for (qint64 sent = 0; sent < kFileBytes;) {
        guint64 buffered = 0;
        g_object_get(channel, "buffered-amount", &buffered, nullptr);
        if (buffered >= qvrtc::DataChannelManager::kMaxBufferedBytes) {
            QThread::msleep(1);
            continue;
        }
        GBytes* bytes = g_bytes_new(message.constData(), gsize(message.size()));
        gst_webrtc_data_channel_send_data_full(channel, bytes, nullptr);
        g_bytes_unref(bytes);
        sent += message.size();
    }
    waitUntil([&] { return arrived.load() >= target; });
    return seconds(start);
}

// What arrives for a file of kFileBytes named name: frames carry their
// header, id, name and suffix besides the data.
qint64 fileTarget(const QString& name, std::atomic<qint64>& arrived)
{
    const qint64 room = qvrtc::DataChannelFrame::chunkDataBytes(name, QFileInfo(name).suffix());
    const qint64 frames = (kFileBytes + room - 1) / room;
    return arrived.load() + kFileBytes + frames * (qvrtc::DataChannelFrame::kMaxFileFrameBytes - room);
}

double fileSeconds(qvrtc::DataChannelManager& manager, const QString& source, std::atomic<qint64>& arrived)
{
    const qint64 target = fileTarget(QStringLiteral("payload.bin"), arrived);
    std::atomic<bool> done {false};
    const auto connection = QObject::connect(&manager, &qvrtc::DataChannelManager::sendFileCompleted, &manager,
                                             [&] { done = true; }, Qt::DirectConnection);
    const auto start = Clock::now();
    manager.sendFile(QUuid::createUuid(), QUrl::fromLocalFile(source));
    waitUntil([&] { return done.load() && arrived.load() >= target; });
    QObject::disconnect(connection);
    return seconds(start);
}

// The client's session as the media list sees it: its files go out over the channel.
class ChannelClient : public nuvel::Session, public nuvel::media::FileSender
{
    Q_OBJECT
public:
    explicit ChannelClient(qvrtc::DataChannelManager* channel)
        : Session(QJsonObject {{"uid", "bench-client"}, {"name", "bench"}})
        , channel(channel)
    {
        connect(channel, &qvrtc::DataChannelManager::sendFileCompleted, this, &ChannelClient::sendFileCompleted);
    }
    void sendFileEvent(QUrl filePath, QString fileId) override { channel->sendFile(QUuid(fileId), filePath); }
    void cancelSendFile(QUuid fileId) override { channel->cancelSendFile(fileId); }

Q_SIGNALS:
    void sendFileCompleted(QUuid fileId);

private:
    qvrtc::DataChannelManager* const channel;
};

// From the client's download request to the last byte at the client.
double downloadSeconds(nuvel::media::MediaManager& media, const QString& mediaId, const QString& stored,
                       std::atomic<qint64>& arrived)
{
    const qint64 target = fileTarget(stored, arrived);
    const auto start = Clock::now();
    media.onDownloadMediaReceived(QStringLiteral("bench-client"), mediaId);
    waitUntil([&] { return arrived.load() >= target && media.sendingFiles().isEmpty(); });
    return seconds(start);
}

void BM_DataChannelFileThroughput(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "datachannel_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("LUMARO_SETTINGS_DIR", QFile::encodeName(folder.path()));
    gst_init(nullptr, nullptr);
    const QString source = folder.filePath("payload.bin");
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1024 * 1024, 'y');
        for (qint64 written = 0; written < kFileBytes; written += block.size())
            file.write(block);
    }
    WebrtcbinPair pair;
    if (!waitUntil([&] {
            return pair.remote.load() && readyState(pair.local) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN
                && readyState(pair.remote.load()) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
        })) {
        state.SkipWithError("the data channel did not open");
        return;
    }
    std::atomic<qint64> arrived {0};
    g_signal_connect(pair.remote.load(), "on-message-data", G_CALLBACK(&countBytes), &arrived);
    qvrtc::DataChannelManager manager;
    manager.setDataChannel(pair.local);

    // A copy of the payload shared in a media list whose one client is the channel's far end.
    nuvel::SettingsManager::instance()->setFileSharing(true);
    const QString mediaFolder = folder.filePath("media");
    QDir().mkpath(mediaFolder);
    const QString shared = folder.filePath("shared.zip");
    QFile::copy(source, shared);
    nuvel::SessionsModel sessions;
    sessions.addSession(new ChannelClient(&manager));
    nuvel::media::MediaManager media(&sessions);
    media.setPath(mediaFolder);
    QSignalSpy added(&media, &nuvel::media::MediaManager::mediaAdded);
    media.addMedia(QUrl::fromLocalFile(shared), false);
    if (added.isEmpty()) {
        state.SkipWithError("the payload could not be shared");
        return;
    }
    const auto* item = qobject_cast<nuvel::media::FileMedia*>(added.first().first().value<nuvel::media::Media*>());
    const QString sharedId = item->id();
    const QString stored = QFileInfo(QUrl(item->localUrl()).toLocalFile()).fileName();

    // Neither side pays the channel's slow start.
    bareLoopSeconds(pair.local, arrived);
    double bare = 0, ours = 0, downloads = 0;
    for (auto _ : state) {
        bare += bareLoopSeconds(pair.local, arrived);
        const double file = fileSeconds(manager, source, arrived);
        ours += file;
        downloads += downloadSeconds(media, sharedId, stored, arrived);
        state.SetIterationTime(file);
    }
    const double megabytes = double(state.iterations()) * double(kFileBytes) / (1024.0 * 1024.0);
    state.counters["file_MiB_per_s"] = megabytes / ours;
    state.counters["bare_MiB_per_s"] = megabytes / bare;
    state.counters["ratio_to_bare"] = bare / ours;
    state.counters["download_MiB_per_s"] = megabytes / downloads;
    state.counters["download_ratio_to_bare"] = bare / downloads;
    manager.setDataChannel(nullptr);
    g_signal_handlers_disconnect_by_func(pair.remote.load(), reinterpret_cast<gpointer>(&countBytes), &arrived);
}
BENCHMARK(BM_DataChannelFileThroughput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

#include "datachannel_bench.moc"
