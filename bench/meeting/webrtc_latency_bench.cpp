// The WebRTC session's two latencies, each beside a baseline in the same run.
// Video: a presenting Chromium page's 1080p canvas carries its frame number
// in blocks and notes the wall-clock time it drew it; the receiver reads the
// number from the decoded picture at each frameSwapped of the window showing
// the session. Capture to drawn (median, 95th percentile) against libavcodec
// alone decoding an ffmpeg-made 1080p stream of the negotiated codec.
// Input: one mouse record from a presenting client, read and injected through
// XTest, against a bare XTestFakeMotionEvent + XFlush on the same display.
// Needs the netns and X rigs; run by hand:
//   tests/rig/netns --veth la -- tests/rig/xvfb -- build/<preset>/bench/meeting/meeting_webrtc_latency_bench
#include "mediatestkit.h"
#include "webrtcclientfixture.h"

#include "meeting/datachannelmessage.h"
#include "meeting/kinds/webrtcsession.h"
#include "tests/casting/surfacewindow.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>
#include <QQuickView>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

void BM_MouseRecordInjected(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    nuvel::WebRTCSession session(QJsonObject {{"uid", "bench"}, {"deviceType", "webapp"}});
    session.setActiveDisplay(true);
    session.setScaledSize(QSize(1280, 1024));
    session.setScreenSize(QSize(1280, 1024));
    nuvel::DataChannelMouseEvent record;
    record.accepted = true;
    Clock::duration ours {};
    Clock::duration bare {};
    int n = 0;
    for (auto _ : state) {
        record.x = n % 1000;
        record.y = (n * 7) % 1000;
        ++n;
        const QByteArray bytes = nuvel::encodeDataChannelRecord(record);
        const auto start = Clock::now();
        session.onDataChannelRawData(bytes);
        const auto middle = Clock::now();
        XTestFakeMotionEvent(display, DefaultScreen(display), record.y, record.x, CurrentTime);
        XFlush(display);
        ours += middle - start;
        bare += Clock::now() - middle;
    }
    XCloseDisplay(display);
    state.counters["ratio_to_bare_xtest"] = static_cast<double>(ours.count()) / static_cast<double>(bare.count());
}

BENCHMARK(BM_MouseRecordInjected);

constexpr int kJoinDeadlineMs = 120000;
constexpr int kWarmUpMs = 3000; // the sender's bandwidth estimate ramps up meanwhile
constexpr int kMeasureMs = 10000;

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

double wallClockMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The number the page stamped on a picture: 16 blocks across the top ninth,
// their complement in the ninth below; -1 when they do not read as both.
int stampedFrame(const mediaflux::VideoDataFrame& frame)
{
    if (!frame.isValid() || frame.width < 64 || frame.height < 36)
        return -1;
    const uint8_t* luma = frame.plane(0);
    const int stride = frame.planeStride(0);
    const auto white = [&](int bit, int row) {
        const int x = (2 * bit + 1) * frame.width / 32;
        const int y = (2 * row + 1) * frame.height / 18;
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                sum += luma[(y + dy) * stride + x + dx];
        return sum / 9 >= 128;
    };
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const bool set = white(bit, 0);
        if (set == white(bit, 1))
            return -1;
        number = (number << 1) | (set ? 1 : 0);
    }
    return number;
}

struct VideoRun
{
    std::vector<double> latenciesMs;
    QString codec; // as the page's encoder reports it
    int width = 0;
    int height = 0;
    QString error;
};

// A meeting of the local messenger with one presenting page, outside a test run.
class BenchMeeting : public WebRTCClientFixture
{
public:
    BenchMeeting()
    {
        static const bool suite = (SetUpTestSuite(), true);
        Q_UNUSED(suite)
        SetUp();
    }
    ~BenchMeeting() override { TearDown(); }

    // The page's stamped canvas shown through the session's surface item.
    VideoRun captureToDrawn()
    {
        VideoRun run;
        QQuickView view;
        mediaflux::QVQTSurfaceItem* item = castingtest::ShowSurfaceWindow(view, 1280, 720);
        if (!item) {
            run.error = "no window (run under tests/rig/xvfb)";
            return run;
        }
        ChromiumPeer& page = open("bench-page", {{"width", "1920"}, {"height", "1080"}, {"stamp", "1"}});
        nuvel::WebRTCSession* session = joinAndCall(page, "bench-page");
        if (!session || !present(page, session)) {
            run.error = "the page did not join, call up and present: " + page.output().right(2000);
            return run;
        }
        session->setSurfaceItem(item);

        // frameSwapped comes from the render thread where there is one.
        std::atomic<mediaflux::QTVideoSource*> source {nullptr};
        std::mutex lock;
        std::map<int, double> shown; // frame number -> wall-clock ms of its first swap
        std::shared_ptr<mediaflux::VideoDataFrame> last;
        QObject::connect(session, &nuvel::WebRTCSession::remoteTrackAdded, &view, [&](const QString& id) {
            if (id == QLatin1String("screen"))
                source = qobject_cast<mediaflux::QTVideoSource*>(session->getSource(id));
        });
        const QMetaObject::Connection swaps = QObject::connect(
            &view, &QQuickWindow::frameSwapped, &view,
            [&] {
                const double at = wallClockMs();
                mediaflux::QTVideoSource* shownSource = source.load();
                std::shared_ptr<mediaflux::VideoDataFrame> frame = shownSource ? shownSource->currentFrame() : nullptr;
                std::lock_guard<std::mutex> guard(lock);
                if (!frame || frame == last)
                    return;
                last = frame;
                if (const int number = stampedFrame(*frame); number >= 0)
                    shown.emplace(number, at);
            },
            Qt::DirectConnection);
        page.command("add-screen");
        const bool first = waitFor(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return !shown.empty();
            },
            kJoinDeadlineMs);
        QElapsedTimer measured;
        measured.start();
        int firstCounted = -1;
        while (first && measured.elapsed() < kWarmUpMs + kMeasureMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (firstCounted < 0 && measured.elapsed() >= kWarmUpMs) {
                std::lock_guard<std::mutex> guard(lock);
                firstCounted = shown.rbegin()->first + 1;
            }
        }
        QObject::disconnect(swaps);
        session->setSurfaceItem(nullptr);
        if (!first) {
            run.error = "no stamped picture was drawn: " + page.output().right(2000);
            return run;
        }
        page.command("stats");
        waitFor([&] { return !page.events("stats").isEmpty(); }, 30000);
        run.codec = page.events("stats").isEmpty() ? QString() : page.events("stats").last().value("codec").toString();
        std::map<int, double> stamped;
        for (const QJsonObject& event : page.events("stamped"))
            stamped.emplace(event.value("frame").toInt(), event.value("at").toDouble());
        std::lock_guard<std::mutex> guard(lock);
        if (last) {
            run.width = last->width;
            run.height = last->height;
        }
        for (const auto& [number, at] : shown) {
            const auto drawn = stamped.find(number);
            if (number >= firstCounted && drawn != stamped.end())
                run.latenciesMs.push_back(at - drawn->second);
        }
        return run;
    }

private:
    void TestBody() override {}
};

// libavcodec alone on an ffmpeg-made stream of the codec and size the page
// sent; ms per picture.
std::vector<double> rawDecodeMs(bool vp8, int width, int height)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(vp8 ? "bench.ivf" : "bench.h264");
    QStringList arguments {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(width).arg(height),
                           "-frames:v", "150", "-pix_fmt", "yuv420p", "-g", "3000"};
    if (vp8)
        arguments << "-c:v" << "libvpx" << "-deadline" << "realtime" << "-cpu-used" << "8" << "-b:v" << "2500k"
                  << "-f" << "ivf" << path;
    else
        arguments << "-c:v" << "libx264" << "-preset" << "veryfast" << "-tune" << "zerolatency" << "-profile:v"
                  << "baseline" << "-f" << "h264" << path;
    if (!mediatest::runFfmpeg(arguments))
        return {};
    std::vector<double> out;
    const auto codec = vp8 ? mediaflux::VIDEO_CODEC_VP8 : mediaflux::VIDEO_CODEC_H264;
    for (double seconds : mediatest::rawPictureDecodeSeconds(mediatest::readPackets(path), codec))
        out.push_back(seconds * 1000);
    return out;
}

void BM_CaptureToDrawn1080p(benchmark::State& state)
{
    if (qgetenv("LUMARO_NETNS") != "1") {
        state.SkipWithError("run under tests/rig/netns --veth la");
        return;
    }
    for (auto _ : state) {
        VideoRun run;
        {
            BenchMeeting meeting;
            run = meeting.captureToDrawn();
        }
        if (!run.error.isEmpty() || run.latenciesMs.empty()) {
            state.SkipWithError(qPrintable(run.error.isEmpty() ? QStringLiteral("no stamp was read") : run.error));
            return;
        }
        // The receiver's answer chooses the codec.
        const bool vp8 = run.codec.compare("video/VP8", Qt::CaseInsensitive) == 0;
        if (!vp8 && run.codec.compare("video/H264", Qt::CaseInsensitive) != 0) {
            state.SkipWithError(qPrintable("no baseline for the page's codec " + run.codec));
            return;
        }
        const std::vector<double> raw = rawDecodeMs(vp8, run.width, run.height);
        if (raw.empty()) {
            state.SkipWithError("ffmpeg could not make the baseline stream");
            return;
        }
        state.SetLabel(run.codec.toStdString());
        state.counters["pictures"] = static_cast<double>(run.latenciesMs.size());
        state.counters["width"] = run.width;
        state.counters["height"] = run.height;
        state.counters["drawn_ms"] = percentile(run.latenciesMs, 0.5);
        state.counters["drawn_p95_ms"] = percentile(run.latenciesMs, 0.95);
        state.counters["raw_decode_ms"] = percentile(raw, 0.5);
        state.counters["raw_decode_p95_ms"] = percentile(raw, 0.95);
        state.counters["ratio_to_raw"] = percentile(run.latenciesMs, 0.5) / std::max(percentile(raw, 0.5), 1e-3);
        state.counters["p95_ratio_to_raw"] = percentile(run.latenciesMs, 0.95) / std::max(percentile(raw, 0.95), 1e-3);
    }
}
BENCHMARK(BM_CaptureToDrawn1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
