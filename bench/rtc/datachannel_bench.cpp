// File throughput of the data channel's file transfer, as a ratio to a bare
// loop that sends messages of the same size on the same kind of channel,
// keeping the same amount buffered.
#include "rtc/datachannelframe.h"
#include "rtc/datachannelmanager.h"
#include "webrtcbinpair.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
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

double fileSeconds(qvrtc::DataChannelManager& manager, const QString& source, std::atomic<qint64>& arrived)
{
    // Frames carry their header, id, name and suffix besides the data.
    const QString name = QStringLiteral("payload.bin");
    const qint64 room = qvrtc::DataChannelFrame::chunkDataBytes(name, QStringLiteral("bin"));
    const qint64 frames = (kFileBytes + room - 1) / room;
    const qint64 target = arrived.load() + kFileBytes + frames * (qvrtc::DataChannelFrame::kMaxFileFrameBytes - room);
    std::atomic<bool> done {false};
    const auto connection = QObject::connect(&manager, &qvrtc::DataChannelManager::sendFileCompleted, &manager,
                                             [&] { done = true; }, Qt::DirectConnection);
    const auto start = Clock::now();
    manager.sendFile(QUuid::createUuid(), QUrl::fromLocalFile(source));
    waitUntil([&] { return done.load() && arrived.load() >= target; });
    QObject::disconnect(connection);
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

    // Neither side pays the channel's slow start.
    bareLoopSeconds(pair.local, arrived);
    double bare = 0, ours = 0;
    for (auto _ : state) {
        bare += bareLoopSeconds(pair.local, arrived);
        const double file = fileSeconds(manager, source, arrived);
        ours += file;
        state.SetIterationTime(file);
    }
    const double megabytes = double(state.iterations()) * double(kFileBytes) / (1024.0 * 1024.0);
    state.counters["file_MiB_per_s"] = megabytes / ours;
    state.counters["bare_MiB_per_s"] = megabytes / bare;
    state.counters["ratio_to_bare"] = bare / ours;
    manager.setDataChannel(nullptr);
    g_signal_handlers_disconnect_by_func(pair.remote.load(), reinterpret_cast<gpointer>(&countBytes), &arrived);
}
BENCHMARK(BM_DataChannelFileThroughput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
