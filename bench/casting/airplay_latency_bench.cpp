// What the receiver adds to a mirrored 1080p30 picture: from the send of its
// last byte by the sender (the peer prints its monotonic time) to the window's
// frameSwapped after the surface item drew it, less what the bare decoder
// (libavcodec for H.264, libvpx for VP8) takes for that picture in the same
// run. Each test picture carries its number in black and white blocks drawn
// when the stream is made; the number is read from the decoded picture the
// item draws, so a picture is known by its content, never by a timestamp.
//
// Streams as senders make them: AirPlay in Main profile and Miracast in
// Constrained Baseline, both without B-frames and with an IDR picture every
// 2 s; Cast in realtime VP8. One AirPlay case keeps High profile with
// B-frames, to show what their reordering costs. The meeting path runs the
// AirPlay pictures through the AirPlay session as presenter (capturer
// attached) and reports the GUI thread's CPU time per shown picture beside
// that of the adapter alone. llvmpipe draws on its own threads; the
// SingleThreadedLlvmpipe case is the worst case with LP_NUM_THREADS=0, run in
// a process of its own because llvmpipe reads it once per process.
//
// Each case is two runs of 8 s, the bare decoder before the first and after
// the second (A B B A); the first second of each run (decoder and window
// start-up) is not counted. Goal: receiver-added latency under 16 ms at the
// median and 33 ms at the 99th percentile (goal_met, and the label).
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target casting_airplay_latency_bench
//   run: QSG_RENDER_LOOP=basic tests/rig/avahi -- tests/rig/xvfb -- tests/rig/pulse -- build/bench/bench/casting/casting_airplay_latency_bench
#include "mediatestkit.h"

#include "bench/picturestamp.h"

#include "bench/latencystats.h"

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
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
#include <mutex>

#include <time.h>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

constexpr int kFps = 30;
constexpr int kRunSeconds = 8;
constexpr int kWarmUpPictures = kFps;
constexpr double kGoalMedianMs = 16;
constexpr double kGoalP99Ms = 33;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ffmpeg's input for `count` 1080p30 test pictures, each with its number in
// 16 blocks across the top ninth (white for a set bit, most significant
// first) and their complement in the ninth below.
QStringList StampedPictures(int count)
{
    const QString bit = QStringLiteral("mod(floor(N/pow(2,15-X)),2)");
    return {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
            "color=c=black:size=16x2:rate=30", "-filter_complex",
            QStringLiteral("[1:v]format=gray,geq=lum='255*if(eq(Y,0),%1,1-%1)',scale=1920:240:flags=neighbor[stamp];"
                           "[0:v][stamp]overlay,format=yuv420p")
                .arg(bit),
            "-frames:v", QString::number(count)};
}

// The packet that carries each picture (by stamped number), from libavcodec
// decoding the stream with the packet's index as its time: with B-frames a
// picture's packet is not its number. -1 where a picture was not read.
std::vector<int> PacketOfPicture(const Packets& packets, AVCodecID codecId)
{
    std::vector<int> packetOf(packets.size(), -1);
    AVCodecContext* context = avcodec_alloc_context3(avcodec_find_decoder(codecId));
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
        while (avcodec_receive_frame(context, frame) >= 0) {
            const int number = picturestamp::read(frame->data[0], frame->linesize[0], frame->width, frame->height);
            if (number >= 0 && static_cast<size_t>(number) < packetOf.size())
                packetOf[static_cast<size_t>(number)] = static_cast<int>(frame->pts);
        }
    };
    if (avcodec_open2(context, nullptr, nullptr) == 0) {
        for (size_t k = 0; k < packets.size(); ++k) {
            packet->data = const_cast<uint8_t*>(packets[k].data());
            packet->size = static_cast<int>(packets[k].size());
            packet->pts = static_cast<int64_t>(k);
            avcodec_send_packet(context, packet);
            drain();
        }
        avcodec_send_packet(context, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return packetOf;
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

// A test stream: its file, its packets, the packet of each picture, and the
// bare decoder's seconds per packet.
struct Stream {
    QString path;
    Packets packets;
    std::vector<int> packetOf;
    std::function<std::vector<double>(const Packets&)> rawDecode;

    bool valid() const { return !packets.empty() && !packetOf.empty(); }
};

// `pictures` stamped pictures in H.264 (access unit delimiters for the
// senders' parsers) with the encoder options given.
Stream MakeH264(const QTemporaryDir& dir, const QString& name, int pictures, const QStringList& options)
{
    Stream stream;
    stream.path = dir.filePath(name + ".h264");
    if (!mediatest::runFfmpeg(StampedPictures(pictures) + QStringList {"-c:v", "libx264", "-preset", "veryfast"}
                              + options + QStringList {"-bsf:v", "h264_metadata=aud=insert", "-f", "h264", stream.path}))
        return stream;
    stream.packets = mediatest::readPackets(stream.path);
    stream.packetOf = PacketOfPicture(stream.packets, AV_CODEC_ID_H264);
    stream.rawDecode = [](const Packets& packets) {
        return mediatest::rawPictureDecodeSeconds(packets, mediaflux::VIDEO_CODEC_H264);
    };
    return stream;
}

// A mirroring sender's stream: no B-frames, an IDR picture every 2 s.
QStringList MirroringOptions(const QString& profile)
{
    return {"-profile:v", profile, "-bf", "0", "-g", "60", "-sc_threshold", "0"};
}

// Packet index -> steady-clock second, from the sender's "PREFIXnumber,seconds"
// lines; `number` maps the printed number to the index (negative: none).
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
            // A line another thread of the sender wrote into is dropped.
            bool parsed = parts.size() == 2;
            const double at = parsed ? parts[1].toDouble(&parsed) : 0;
            const long k = parsed ? number(parts[0].toLong(&parsed)) : -1;
            if (parsed && k >= 0)
                sent[k] = at;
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

// The stamped number of each new picture the item draws, with the time of
// the frameSwapped that put it on screen (first showing only). Works with
// either render loop: both signals may come from the render thread.
class ShownPictures {
public:
    ShownPictures(QQuickView& view, mediaflux::QVQTSurfaceItem* item)
    {
        // Taken before the item's updatePaintNode reads the source, so a
        // picture arriving during the sync counts one swap late, never early.
        m_sync = QObject::connect(
            &view, &QQuickWindow::beforeSynchronizing, &view,
            [this, item] {
                mediaflux::QTVideoSource* source = item->source();
                std::shared_ptr<mediaflux::VideoDataFrame> frame = source ? source->currentFrame() : nullptr;
                std::lock_guard<std::mutex> guard(m_lock);
                m_drawn = std::move(frame);
            },
            Qt::DirectConnection);
        m_swap = QObject::connect(
            &view, &QQuickWindow::frameSwapped, &view,
            [this] {
                const double at = Now();
                std::lock_guard<std::mutex> guard(m_lock);
                if (!m_drawn || m_drawn == m_last)
                    return;
                m_last = m_drawn;
                if (const int number = picturestamp::read(*m_drawn); number >= 0)
                    m_shown.emplace(number, at);
            },
            Qt::DirectConnection);
    }
    ~ShownPictures()
    {
        QObject::disconnect(m_sync);
        QObject::disconnect(m_swap);
    }
    ShownPictures(const ShownPictures&) = delete;
    ShownPictures& operator=(const ShownPictures&) = delete;

    std::map<int, double> shown() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_shown;
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<mediaflux::VideoDataFrame> m_drawn, m_last;
    std::map<int, double> m_shown;
    QMetaObject::Connection m_sync, m_swap;
};

// One streaming run: packet index -> send of its last byte, and picture
// number -> its first showing.
struct Run {
    std::map<long, double> sent;
    std::map<int, double> shown;
};

double PerSecond(size_t intervals, double span)
{
    return span > 0 ? static_cast<double>(intervals) / span : 0;
}

class Figures {
public:
    void add(const Run& run, const std::vector<int>& packetOf)
    {
        for (const auto& [number, at] : run.shown) {
            if (number < kWarmUpPictures || static_cast<size_t>(number) >= packetOf.size() || packetOf[number] < 0)
                continue;
            const auto sent = run.sent.find(packetOf[number]);
            if (sent != run.sent.end())
                m_samples.push_back({at - sent->second, packetOf[number]});
        }
        addRate(run.sent, m_sent, m_sentSpan);
        addRate(run.shown, m_shown, m_shownSpan);
    }

    // rawPasses: the bare decoder's seconds per packet, one list per pass.
    void report(benchmark::State& state, const std::vector<std::vector<double>>& rawPasses) const
    {
        if (m_samples.empty() || rawPasses.empty()) {
            state.SkipWithError("no stamped picture was shown");
            return;
        }
        std::vector<double> latency, raw, added;
        for (const Sample& sample : m_samples) {
            double decode = 0;
            for (const auto& pass : rawPasses)
                decode += pass.at(static_cast<size_t>(sample.packet)) / static_cast<double>(rawPasses.size());
            latency.push_back(sample.seconds * 1000);
            raw.push_back(decode * 1000);
            added.push_back((sample.seconds - decode) * 1000);
        }
        benchstats::reportPercentiles(state, "latency", latency);
        benchstats::reportPercentiles(state, "raw_decode", raw);
        benchstats::reportPercentiles(state, "receiver_added", added);
        state.counters["ratio_to_raw"] = benchstats::median(latency) / std::max(benchstats::median(raw), 1e-6);
        state.counters["sent_fps"] = PerSecond(m_sent, m_sentSpan);
        state.counters["shown_fps"] = PerSecond(m_shown, m_shownSpan);
        const double median = benchstats::median(added);
        const double p99 = benchstats::percentile(added, 0.99);
        const bool met = median < kGoalMedianMs && p99 < kGoalP99Ms;
        state.counters["goal_met"] = met ? 1 : 0;
        state.SetLabel(met ? "goal met" : "goal missed");
    }

private:
    template <typename Times>
    static void addRate(const Times& times, size_t& intervals, double& span)
    {
        if (times.size() < 2)
            return;
        const auto [first, last] = std::minmax_element(
            times.begin(), times.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        intervals += times.size() - 1;
        span += last->second - first->second;
    }

    struct Sample {
        double seconds;
        int packet;
    };
    std::vector<Sample> m_samples;
    size_t m_sent = 0, m_shown = 0;
    double m_sentSpan = 0, m_shownSpan = 0;
};

// Two runs of `session`, the bare decoder before the first and after the
// second (A B B A), so load weighs on both sides alike.
void Measure(benchmark::State& state, const Stream& stream, const std::function<bool(Run&)>& session)
{
    Figures figures;
    std::vector<std::vector<double>> rawPasses;
    for (auto _ : state) {
        rawPasses.push_back(stream.rawDecode(stream.packets));
        for (int runs = 0; runs < 2; ++runs) {
            Run run;
            if (!session(run))
                return;
            figures.add(run, stream.packetOf);
        }
        rawPasses.push_back(stream.rawDecode(stream.packets));
    }
    figures.report(state, rawPasses);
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
void RunMirroredPictures(benchmark::State& state, bool meetingPath, bool bFrames)
{
    EnsureApplication();
    QTemporaryDir dir;
    const QString m4a = dir.filePath("tone.m4a");
    // A second more than a run sends, so the sender never loops the stream.
    const int pictures = (kRunSeconds + 1) * kFps;
    const Stream stream = MakeH264(dir, "airplay", pictures,
                                   bFrames ? QStringList {"-profile:v", "high", "-g", "30"} : MirroringOptions("main"));
    if (!stream.valid()
        || !mediatest::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=2:sample_rate=44100", "-ac", "2",
                                  "-c:a", "alac", "-sample_fmt", "s16p", m4a})) {
        state.SkipWithError("ffmpeg could not make the test media");
        return;
    }
    ::setenv("PELORUS_STATE_DIR", dir.filePath("state").toUtf8().constData(), 1);
    airplaytest::SetKeyExchange(std::make_unique<airplaytest::TestKeyExchange>(airplaytest::TestKeys()));

    double busySeconds = 0;
    size_t shownPictures = 0;
    Measure(state, stream, [&](Run& run) {
        airplay::Airplay facade;
        facade.start("Lumaro Bench", "127.0.0.1", false);
        if (!castingtest::WaitUntil([&] { return facade.state() == airplay::Started; }, 20000)) {
            state.SkipWithError("the service did not start (run under tests/rig/avahi)");
            return false;
        }
        const int port = orvanti::pelorus::sdk::RzPelorusServer::Existing()->mainPort.load();

        QQuickView view;
        mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 960, 540);
        if (!item) {
            state.SkipWithError("no window (run under tests/rig/xvfb)");
            return false;
        }
        std::unique_ptr<nuvel::AirplaySession> session;
        QObject::connect(&facade, &airplay::Airplay::clientConnected, &view, [&](QString clientId, QString name) {
            if (!meetingPath) {
                item->setSource(facade.videoSource(clientId));
                return;
            }
            session = std::make_unique<nuvel::AirplaySession>(
                QJsonObject {{"uid", clientId}, {"name", name}, {"deviceType", "airplay"}}, &facade);
            item->setSourceObject(session->getSource(QStringLiteral("screen")));
            session->setSurfaceItem(item);
            session->makingPresenter();
        });
        const double cpuAtStart = ThreadCpuSeconds();
        ShownPictures shown(view, item);
        const QString k0 = QString::fromStdString(airplaytest::Hex(airplaytest::TestKeys().streamK0.data(), 16));
        QProcess sender;
        sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Unit k is packet k of the file while the sender has not looped it.
        ReadSendTimes(sender, &view, "unit=", run.sent, [pictures](long k) { return k < pictures ? k : -1; });
        sender.start("/usr/bin/python3",
                     {QString(LUMARO_SOURCE_DIR) + "/tests/peers/airplay_stream_sender.py", "session", "--port",
                      QString::number(port), "--h264", stream.path, "--m4a", m4a, "--k0", k0, "--source",
                      "127.0.0.2", "--print-times", "--seconds", QString::number(kRunSeconds)});
        // Waits in the event loop, so the GUI thread's CPU time is its real work.
        WaitForExit(sender);
        if (session)
            session->stopPresenter();
        busySeconds += ThreadCpuSeconds() - cpuAtStart;
        run.shown = shown.shown();
        shownPictures += run.shown.size();
        return true;
    });
    airplaytest::SetKeyExchange(nullptr);
    if (!state.error_occurred())
        state.counters["gui_cpu_ms_per_picture"] = busySeconds * 1000 / std::max<size_t>(shownPictures, 1);
}

void BM_AirplayPictureLatency1080p(benchmark::State& state)
{
    RunMirroredPictures(state, false, false);
}
BENCHMARK(BM_AirplayPictureLatency1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MeetingPathLatency1080p(benchmark::State& state)
{
    RunMirroredPictures(state, true, false);
}
BENCHMARK(BM_MeetingPathLatency1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

// High profile with B-frames: two pictures held by reordering.
void BM_AirplayBFramesPictureLatency1080p(benchmark::State& state)
{
    RunMirroredPictures(state, false, true);
}
BENCHMARK(BM_AirplayBFramesPictureLatency1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

// The AirPlay case in this program started again with LP_NUM_THREADS=0: its
// counters are this case's. Runs inline where that is already set.
void BM_AirplayPictureLatency1080p_SingleThreadedLlvmpipe(benchmark::State& state)
{
    if (qgetenv("LP_NUM_THREADS") == "0") {
        RunMirroredPictures(state, false, false);
        return;
    }
    EnsureApplication();
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LP_NUM_THREADS", "0");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--benchmark_filter=^BM_AirplayPictureLatency1080p_SingleThreadedLlvmpipe/",
                     "--benchmark_format=json"});
        child.waitForFinished(-1);
        const QJsonArray cases = QJsonDocument::fromJson(child.readAllStandardOutput()).object()["benchmarks"].toArray();
        const QJsonObject figures = cases.isEmpty() ? QJsonObject() : cases.first().toObject();
        if (figures.isEmpty() || figures["error_occurred"].toBool()) {
            state.SkipWithError(figures.isEmpty() ? "the single-threaded run printed nothing"
                                                  : qPrintable(figures["error_message"].toString()));
            return;
        }
        state.SetLabel(figures["label"].toString().toStdString());
        static const QStringList kOwn {"family_index", "per_family_instance_index", "repetitions", "repetition_index",
                                       "threads", "iterations", "real_time", "cpu_time"};
        for (auto it = figures.begin(); it != figures.end(); ++it) {
            if (it.value().isDouble() && !kOwn.contains(it.key()))
                state.counters[it.key().toStdString()] = it.value().toDouble();
        }
    }
}
BENCHMARK(BM_AirplayPictureLatency1080p_SingleThreadedLlvmpipe)->Unit(benchmark::kMillisecond)->Iterations(1);

// Realtime VP8 from the Cast sender, which sends the file once.
void BM_CastVp8PictureLatency1080p(benchmark::State& state)
{
    // The library's default channel port, free in the DNS-SD rig's namespace.
    constexpr int kCastPort = 8009;
    constexpr int kTargetDelayMs = 1000;
    EnsureApplication();
    QTemporaryDir dir;
    Stream stream;
    stream.path = dir.filePath("bench.ivf");
    const QString ogg = dir.filePath("tone.ogg");
    const bool made
        = mediatest::runFfmpeg(StampedPictures(kRunSeconds * kFps)
                               + QStringList {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-g", "30",
                                              "-b:v", "4M", "-f", "ivf", stream.path})
        && mediatest::runFfmpeg({"-f", "lavfi", "-i",
                                 QStringLiteral("sine=frequency=1000:duration=%1:sample_rate=48000").arg(kRunSeconds),
                                 "-ac", "2", "-c:a", "libopus", "-f", "ogg", ogg});
    if (made) {
        stream.packets = mediatest::readPackets(stream.path);
        stream.packetOf = PacketOfPicture(stream.packets, AV_CODEC_ID_VP8);
        stream.rawDecode = RawVp8DecodeSeconds;
    }
    if (!stream.valid()) {
        state.SkipWithError("ffmpeg could not make the test media");
        return;
    }
    Measure(state, stream, [&](Run& run) {
        googlecast::GoogleCast facade;
        facade.start("Lumaro Bench");
        if (!castingtest::WaitUntil([&] { return facade.status() == googlecast::Started; }, 20000)) {
            state.SkipWithError("the service did not start (run under tests/rig/avahi)");
            return false;
        }
        QQuickView view;
        mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 960, 540);
        if (!item) {
            state.SkipWithError("no window (run under tests/rig/xvfb)");
            return false;
        }
        QObject::connect(&facade, &googlecast::GoogleCast::clientConnected, &view,
                         [&](QString clientId) { item->setSource(facade.videoSource(clientId)); });
        ShownPictures shown(view, item);
        QProcess sender;
        sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ReadSendTimes(sender, &view, "frame=", run.sent, [](long k) { return k; });
        sender.start("/usr/bin/python3",
                     {QString(LUMARO_SOURCE_DIR) + "/tests/peers/cast_sender.py", "--port", QString::number(kCastPort),
                      "--video", stream.path, "--audio", ogg, "--print-times", "--target-delay",
                      QString::number(kTargetDelayMs), "--linger", "1", "--hold", "1"});
        WaitForExit(sender);
        run.shown = shown.shown();
        return true;
    });
}
BENCHMARK(BM_CastVp8PictureLatency1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

// H.264 in a transport stream over RTP from a scripted Miracast source.
void BM_MiracastPictureLatency1080p(benchmark::State& state)
{
    // The library's default listener, free in the DNS-SD rig's namespace, and
    // the RTP port of the first source's session.
    constexpr int kListenPort = 7250;
    constexpr int kRtpPort = 51568;
    EnsureApplication();
    QTemporaryDir dir;
    const QString ts = dir.filePath("bench.ts");
    const Stream stream = MakeH264(dir, "miracast", kRunSeconds * kFps, MirroringOptions("baseline"));
    if (!stream.valid()
        || !mediatest::runFfmpeg({"-framerate", "30", "-f", "h264", "-i", stream.path, "-c:v", "copy", "-f", "mpegts",
                                  ts})) {
        state.SkipWithError("ffmpeg could not make the test media");
        return;
    }
    ::setenv("TOLVANE_STATE_DIR", dir.filePath("state").toUtf8().constData(), 1);
    Measure(state, stream, [&](Run& run) {
        QQuickView view;
        mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 960, 540);
        if (!item) {
            state.SkipWithError("no window (run under tests/rig/xvfb)");
            return false;
        }
        miracast::MiraCast adapter;
        bool started = false;
        QObject::connect(&adapter, &miracast::MiraCast::serviceStarted, &view, [&] { started = true; });
        adapter.start("Lumaro Bench");
        if (!started) {
            state.SkipWithError("the service did not start (run under tests/rig/avahi)");
            return false;
        }
        bool connecting = false;
        QObject::connect(&adapter, &miracast::MiraCast::clientConnecting, &view, [&] { connecting = true; });
        QObject::connect(&adapter, &miracast::MiraCast::clientConnected, &view,
                         [&](QString clientId) { adapter.setSurfaceItem(clientId, item); });
        ShownPictures shown(view, item);

        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedChannels);
        peer.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_source.py",
                                        "--listen-port", QString::number(kListenPort), "--end", "hold", "--hold",
                                        QString::number(kRunSeconds + 12)});
        castingtest::WaitUntil([&] { return connecting; }, 30000);
        QProcess sender;
        sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // PTS in 90 kHz ticks, 3000 a picture from the first unit's (packet 0).
        auto firstPts = std::make_shared<long>(-1);
        ReadSendTimes(sender, &view, "unit=", run.sent, [firstPts](long pts) {
            if (*firstPts < 0)
                *firstPts = pts;
            return std::lround((pts - *firstPts) / 3000.0);
        });
        if (connecting) {
            sender.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_rtp_sender.py", ts,
                                              "--port", QString::number(kRtpPort), "--duration",
                                              QString::number(kRunSeconds), "--print-times"});
            WaitForExit(sender);
        }
        // The last pictures still on their way.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        peer.kill();
        peer.waitForFinished(5000);
        run.shown = shown.shown();
        return true;
    });
}
BENCHMARK(BM_MiracastPictureLatency1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
