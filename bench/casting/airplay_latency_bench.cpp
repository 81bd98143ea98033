// What the receiver adds to a mirrored 1080p picture: from the write of its
// last byte by the sender (the peer prints its monotonic time) to the window's
// frameSwapped after the surface item drew it, less what libavcodec alone
// takes to decode that picture, measured in the same run. Needs the DNS-SD
// and X rigs (see CMakeLists.txt).
#include "mediatestkit.h"

#include "casting/airplay/airplay.h"
#include "casting/airplay/apvideosource.h"
#include "libs/airplay/RzPelorusServer.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"
#include "tests/casting/surfacewindow.h"
#include "tests/libs/airplay/airplay_test_support.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_MirroredPictureLatency1080p(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "casting_airplay_latency_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QGuiApplication(argc, argv);
    QTemporaryDir dir;
    const QString h264 = dir.filePath("bench.h264");
    const QString m4a = dir.filePath("tone.m4a");
    const bool made = mediatest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v",
                                            "120", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                            "-g", "30", "-bsf:v", "h264_metadata=aud=insert", "-f", "h264", h264})
        && mediatest::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=2:sample_rate=44100", "-ac", "2",
                                 "-c:a", "alac", "-sample_fmt", "s16p", m4a});
    const Packets packets = made ? mediatest::readPackets(h264) : Packets();
    if (packets.empty()) {
        state.SkipWithError("ffmpeg could not make the test media");
        return;
    }
    ::setenv("PELORUS_STATE_DIR", dir.filePath("state").toUtf8().constData(), 1);
    airplaytest::SetKeyExchange(std::make_unique<airplaytest::TestKeyExchange>(airplaytest::TestKeys()));

    std::vector<double> latencies, raws, added;
    for (auto _ : state) {
        const std::vector<double> raw = mediatest::rawPictureDecodeSeconds(packets, mediaflux::VIDEO_CODEC_H264);
        airplay::Airplay facade;
        facade.start("Lumaro Bench", "127.0.0.1", false);
        QElapsedTimer waited;
        waited.start();
        while (facade.state() != airplay::Started && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (facade.state() != airplay::Started) {
            state.SkipWithError("the service did not start (run under tests/rig/avahi)");
            return;
        }
        const int port = orvanti::pelorus::sdk::RzPelorusServer::Existing()->mainPort.load();

        QQuickView view;
        mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 960, 540);
        if (!item) {
            state.SkipWithError("no window (run under tests/rig/xvfb)");
            return;
        }
        airplay::APVideoSource* source = nullptr;
        QObject::connect(&facade, &airplay::Airplay::clientConnected, &view, [&](QString clientId) {
            source = facade.videoSource(clientId);
            item->setSource(source);
        });

        // Picture k carries the media time 1000 + k / 30 s.
        std::map<long, double> sent, shown;
        int64_t lastShown = -1;
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
            auto frame = source ? source->currentFrame() : nullptr;
            if (!frame || frame->timestamp == lastShown)
                return;
            lastShown = frame->timestamp;
            shown.emplace(std::lround((frame->timestamp / 1e6 - 1000.0) * 30.0), Now());
        });
        const QString k0 = QString::fromStdString(airplaytest::Hex(airplaytest::TestKeys().streamK0.data(), 16));
        QProcess sender;
        sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray pending;
        QObject::connect(&sender, &QProcess::readyReadStandardOutput, &view, [&] {
            pending += sender.readAllStandardOutput();
            int end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (line.startsWith("unit=")) {
                    const QList<QByteArray> parts = line.mid(5).split(',');
                    if (parts.size() == 2)
                        sent[parts[0].toLong()] = parts[1].toDouble();
                }
            }
        });
        sender.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/airplay_stream_sender.py",
                                          "session", "--port", QString::number(port), "--h264", h264, "--m4a", m4a,
                                          "--k0", k0, "--source", "127.0.0.2", "--print-times", "--seconds", "10"});
        while (sender.state() != QProcess::NotRunning || sender.bytesAvailable())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (const auto& [k, at] : sent) {
            auto swapped = shown.find(k);
            if (swapped == shown.end())
                continue;
            const double latency = swapped->second - at;
            const double decode = raw[static_cast<size_t>(k) % raw.size()];
            latencies.push_back(latency);
            raws.push_back(decode);
            added.push_back(latency - decode);
        }
    }
    airplaytest::SetKeyExchange(nullptr);
    if (latencies.empty()) {
        state.SkipWithError("no picture was shown");
        return;
    }
    state.counters["pictures"] = static_cast<double>(latencies.size());
    state.counters["latency_ms"] = Median(latencies) * 1000;
    state.counters["raw_decode_ms"] = Median(raws) * 1000;
    state.counters["receiver_added_ms"] = Median(added) * 1000;
    state.counters["ratio_to_raw"] = Median(latencies) / std::max(Median(raws), 1e-6);
}
BENCHMARK(BM_MirroredPictureLatency1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
