// What the receiver adds to a mirrored 1080p picture: from the send of its
// last byte by the sender (the peer prints its monotonic time) to the window's
// frameSwapped after the surface item drew it, less what the bare decoder
// (libavcodec for H.264, libvpx for VP8) takes for that picture, measured in
// the same run. AirPlay, Cast VP8 and Miracast (transport stream over RTP) each
// have a case. The meeting path runs the AirPlay pictures through the AirPlay
// session as presenter (capturer attached) and reports the GUI thread's CPU
// time per shown picture beside that of the adapter alone. Needs the DNS-SD,
// X and sound server rigs (see CMakeLists.txt).
#include "mediatestkit.h"

#include "casting/airplay/airplay.h"
#include "casting/airplay/apvideosource.h"
#include "casting/googlecast/apvideosource.h"
#include "casting/googlecast/googlecast.h"
#include "casting/miracast/apvideosource.h"
#include "casting/miracast/miracast.h"
#include "libs/airplay/RzPelorusServer.h"
#include "meeting/kinds/airplaysession.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"
#include "tests/casting/castingchecks.h"
#include "tests/casting/surfacewindow.h"
#include "tests/libs/airplay/airplay_test_support.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include <time.h>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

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

// Seconds libvpx alone takes for each VP8 frame, decoded one by one in order.
std::vector<double> RawVp8DecodeSeconds(const Packets& packets)
{
    vpx_codec_ctx_t codec {};
    std::vector<double> seconds;
    if (vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK)
        return seconds;
    for (const auto& bytes : packets) {
        const double start = Now();
        vpx_codec_decode(&codec, bytes.data(), static_cast<unsigned int>(bytes.size()), nullptr, 0);
        vpx_codec_iter_t iter = nullptr;
        while (vpx_codec_get_frame(&codec, &iter)) {
        }
        seconds.push_back(Now() - start);
    }
    vpx_codec_destroy(&codec);
    return seconds;
}

// Picture number -> steady-clock second, from the sender's "PREFIXnumber,seconds" lines.
void ReadSendTimes(QProcess& sender, QObject* context, const QByteArray& prefix, std::map<long, double>& sent,
                   const std::function<long(long)>& number)
{
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(&sender, &QProcess::readyReadStandardOutput, context, [&sender, prefix, &sent, number, pending] {
        *pending += sender.readAllStandardOutput();
        int end;
        while ((end = pending->indexOf('\n')) >= 0) {
            const QByteArray line = pending->left(end);
            pending->remove(0, end + 1);
            if (!line.startsWith(prefix))
                continue;
            const QList<QByteArray> parts = line.mid(prefix.size()).split(',');
            if (parts.size() == 2)
                sent[number(parts[0].toLong())] = parts[1].toDouble();
        }
    });
}

// Runs the event loop until the sender exits (or a minute passes).
void WaitForExit(QProcess& sender)
{
    QEventLoop wait;
    QObject::connect(&sender, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &wait,
                     &QEventLoop::quit);
    QTimer::singleShot(60000, &wait, &QEventLoop::quit);
    if (sender.state() != QProcess::NotRunning)
        wait.exec();
    QCoreApplication::processEvents();
}

struct Figures {
    std::vector<double> latencies, raws, added;

    // Pairs each picture's send with its first showing; raw[k] is its bare decode time.
    void Add(const std::map<long, double>& sent, const std::map<long, double>& shown, const std::vector<double>& raw)
    {
        for (const auto& [k, at] : sent) {
            auto swapped = shown.find(k);
            if (swapped == shown.end() || k < 0 || raw.empty())
                continue;
            const double latency = swapped->second - at;
            const double decode = raw[static_cast<size_t>(k) % raw.size()];
            latencies.push_back(latency);
            raws.push_back(decode);
            added.push_back(latency - decode);
        }
    }

    bool Report(benchmark::State& state) const
    {
        if (latencies.empty()) {
            state.SkipWithError("no picture was shown");
            return false;
        }
        state.counters["pictures"] = static_cast<double>(latencies.size());
        state.counters["latency_ms"] = Median(latencies) * 1000;
        state.counters["raw_decode_ms"] = Median(raws) * 1000;
        state.counters["receiver_added_ms"] = Median(added) * 1000;
        state.counters["ratio_to_raw"] = Median(latencies) / std::max(Median(raws), 1e-6);
        return true;
    }
};

// Records when each new picture of `source` is first swapped onto the window,
// keyed by `number` of its timestamp (microseconds).
template <typename Source>
void RecordShown(QQuickView& view, Source*& source, std::map<long, double>& shown,
                 std::function<long(int64_t)> number)
{
    auto last = std::make_shared<int64_t>(-1);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&source, &shown, number, last] {
        auto frame = source ? source->currentFrame() : nullptr;
        if (!frame || frame->timestamp == *last)
            return;
        *last = frame->timestamp;
        shown.emplace(number(frame->timestamp), Now());
    });
}

QGuiApplication* EnsureApplication()
{
    static int argc = 1;
    static char name[] = "casting_airplay_latency_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QGuiApplication(argc, argv);
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

// CPU time of the calling thread (the GUI thread here), in seconds.
double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// meetingPath: the picture reaches the window through the session as presenter.
void RunMirroredPictures(benchmark::State& state, bool meetingPath)
{
    EnsureApplication();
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

    Figures figures;
    double busySeconds = 0;
    size_t shownPictures = 0;
    for (auto _ : state) {
        const std::vector<double> raw = mediatest::rawPictureDecodeSeconds(packets, mediaflux::VIDEO_CODEC_H264);
        airplay::Airplay facade;
        facade.start("Lumaro Bench", "127.0.0.1", false);
        if (!castingtest::WaitUntil([&] { return facade.state() == airplay::Started; }, 20000)) {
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
        std::unique_ptr<nuvel::AirplaySession> session;
        QObject::connect(&facade, &airplay::Airplay::clientConnected, &view, [&](QString clientId, QString name) {
            source = facade.videoSource(clientId);
            if (!meetingPath) {
                item->setSource(source);
                return;
            }
            session = std::make_unique<nuvel::AirplaySession>(
                QJsonObject {{"uid", clientId}, {"name", name}, {"deviceType", "airplay"}}, &facade);
            item->setSourceObject(session->getSource(QStringLiteral("screen")));
            session->setSurfaceItem(item);
            session->makingPresenter();
        });
        const double cpuAtStart = ThreadCpuSeconds();

        // Picture k carries the media time 1000 + k / 30 s.
        std::map<long, double> sent, shown;
        RecordShown(view, source, shown, [](int64_t us) { return std::lround((us / 1e6 - 1000.0) * 30.0); });
        const QString k0 = QString::fromStdString(airplaytest::Hex(airplaytest::TestKeys().streamK0.data(), 16));
        QProcess sender;
        sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ReadSendTimes(sender, &view, "unit=", sent, [](long k) { return k; });
        sender.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/airplay_stream_sender.py",
                                          "session", "--port", QString::number(port), "--h264", h264, "--m4a", m4a,
                                          "--k0", k0, "--source", "127.0.0.2", "--print-times", "--seconds", "10"});
        // Waits in the event loop, so the GUI thread's CPU time is its real work.
        WaitForExit(sender);
        if (session)
            session->stopPresenter();
        busySeconds += ThreadCpuSeconds() - cpuAtStart;
        shownPictures += shown.size();
        figures.Add(sent, shown, raw);
    }
    airplaytest::SetKeyExchange(nullptr);
    if (!figures.Report(state))
        return;
    state.counters["gui_cpu_ms_per_picture"] = busySeconds * 1000 / std::max<size_t>(shownPictures, 1);
}

void BM_MirroredPictureLatency1080p(benchmark::State& state)
{
    RunMirroredPictures(state, false);
}
BENCHMARK(BM_MirroredPictureLatency1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MeetingPathLatency1080p(benchmark::State& state)
{
    RunMirroredPictures(state, true);
}
BENCHMARK(BM_MeetingPathLatency1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same 1080p picture in VP8 from the Cast sender: frame k leaves with RTP
// time k/30 s.
void BM_CastVp8PictureLatency1080p(benchmark::State& state)
{
    // The library's default channel port, free in the DNS-SD rig's namespace.
    constexpr int kCastPort = 8009;
    constexpr int kTargetDelayMs = 1000;
    EnsureApplication();
    QTemporaryDir dir;
    const QString ivf = dir.filePath("bench.ivf");
    const QString ogg = dir.filePath("tone.ogg");
    const bool made = mediatest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v",
                                            "150", "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-g",
                                            "30", "-b:v", "4M", "-f", "ivf", ivf})
        && mediatest::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=5:sample_rate=48000", "-ac", "2",
                                 "-c:a", "libopus", "-f", "ogg", ogg});
    const Packets packets = made ? mediatest::readPackets(ivf) : Packets();
    if (packets.empty()) {
        state.SkipWithError("ffmpeg could not make the test media");
        return;
    }
    Figures figures;
    for (auto _ : state) {
        const std::vector<double> raw = RawVp8DecodeSeconds(packets);
        googlecast::GoogleCast facade;
        facade.start("Lumaro Bench");
        if (!castingtest::WaitUntil([&] { return facade.status() == googlecast::Started; }, 20000)) {
            state.SkipWithError("the service did not start (run under tests/rig/avahi)");
            return;
        }
        QQuickView view;
        mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 960, 540);
        if (!item) {
            state.SkipWithError("no window (run under tests/rig/xvfb)");
            return;
        }
        googlecast::APVideoSource* source = nullptr;
        QObject::connect(&facade, &googlecast::GoogleCast::clientConnected, &view, [&](QString clientId) {
            source = facade.videoSource(clientId);
            item->setSource(source);
        });
        std::map<long, double> sent, shownAt;
        RecordShown(view, source, shownAt, [](int64_t us) { return static_cast<long>(us); });
        QProcess sender;
        sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ReadSendTimes(sender, &view, "frame=", sent, [](long k) { return k; });
        sender.start("/usr/bin/python3",
                     {QString(LUMARO_SOURCE_DIR) + "/tests/peers/cast_sender.py", "--port", QString::number(kCastPort),
                      "--video", ivf, "--audio", ogg, "--print-times", "--target-delay",
                      QString::number(kTargetDelayMs), "--linger", "1", "--hold", "1"});
        WaitForExit(sender);
        // A picture's time is its playout time on the steady clock: the
        // sender's RTP time 0 ("frame" -1) plus its RTP time plus the target delay.
        std::map<long, double> shown;
        if (sent.count(-1)) {
            for (const auto& [us, at] : shownAt)
                shown.emplace(std::lround((us / 1e6 - kTargetDelayMs / 1000.0 - sent[-1]) * 30.0), at);
        }
        figures.Add(sent, shown, raw);
    }
    figures.Report(state);
}
BENCHMARK(BM_CastVp8PictureLatency1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same 1080p H.264 in a transport stream over RTP from a scripted Miracast
// source; an access unit is known on both sides by its PTS.
void BM_MiracastPictureLatency1080p(benchmark::State& state)
{
    // The library's default listener, free in the DNS-SD rig's namespace, and
    // the RTP port of the first source's session.
    constexpr int kListenPort = 7250;
    constexpr int kRtpPort = 51568;
    EnsureApplication();
    QTemporaryDir dir;
    const QString h264 = dir.filePath("bench.h264");
    const QString ts = dir.filePath("bench.ts");
    const bool made = mediatest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v",
                                            "150", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                            "-g", "30", "-bf", "0", "-bsf:v", "h264_metadata=aud=insert", "-f", "h264",
                                            h264})
        && mediatest::runFfmpeg({"-framerate", "30", "-f", "h264", "-i", h264, "-c:v", "copy", "-f", "mpegts", ts});
    const Packets packets = made ? mediatest::readPackets(h264) : Packets();
    if (packets.empty()) {
        state.SkipWithError("ffmpeg could not make the test media");
        return;
    }
    ::setenv("TOLVANE_STATE_DIR", dir.filePath("state").toUtf8().constData(), 1);
    Figures figures;
    for (auto _ : state) {
        const std::vector<double> raw = mediatest::rawPictureDecodeSeconds(packets, mediaflux::VIDEO_CODEC_H264);
        QQuickView view;
        mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 960, 540);
        if (!item) {
            state.SkipWithError("no window (run under tests/rig/xvfb)");
            return;
        }
        miracast::MiraCast adapter;
        bool started = false;
        QObject::connect(&adapter, &miracast::MiraCast::serviceStarted, &view, [&] { started = true; });
        adapter.start("Lumaro Bench");
        if (!started) {
            state.SkipWithError("the service did not start (run under tests/rig/avahi)");
            return;
        }
        bool connecting = false;
        miracast::APVideoSource* source = nullptr;
        QObject::connect(&adapter, &miracast::MiraCast::clientConnecting, &view, [&] { connecting = true; });
        QObject::connect(&adapter, &miracast::MiraCast::clientConnected, &view, [&](QString clientId) {
            adapter.setSurfaceItem(clientId, item);
            source = adapter.videoSource(clientId);
        });
        std::map<long, double> sent, shown;
        RecordShown(view, source, shown, [](int64_t us) { return std::lround(us / 1e6 * 30.0); });

        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedChannels);
        peer.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_source.py",
                                        "--listen-port", QString::number(kListenPort), "--end", "hold", "--hold", "20"});
        castingtest::WaitUntil([&] { return connecting; }, 30000);
        QProcess sender;
        sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // PTS in 90 kHz ticks: picture k is PTS / 3000 at 30 pictures a second.
        ReadSendTimes(sender, &view, "unit=", sent, [](long pts) { return std::lround(pts / 3000.0); });
        if (connecting) {
            sender.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_rtp_sender.py", ts,
                                              "--port", QString::number(kRtpPort), "--duration", "5",
                                              "--print-times"});
            WaitForExit(sender);
        }
        // The last pictures still on their way.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        peer.kill();
        peer.waitForFinished(5000);
        figures.Add(sent, shown, raw);
    }
    figures.Report(state);
}
BENCHMARK(BM_MiracastPictureLatency1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
