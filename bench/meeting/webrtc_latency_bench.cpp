// The WebRTC session's two latencies, each beside a baseline in the same run.
// Video: a presenting Chromium page's 1920x1080 canvas carries its frame
// number in blocks and notes the wall-clock time it drew it; the receiver
// reads the number from the decoded picture at each frameSwapped of the window
// showing the session. The baseline is the same canvas in a direct call from
// one Chromium page to another (same codec), whose viewer reads the number
// from each presented picture; the two take turns (A B B A) so load weighs on
// both. Prints p50/p95/p99, the sender's encoded pictures, the receiver's
// decoded and drawn ones, and the pictures shown and sent per second.
// Input: one mouse record from a presenting client, read and injected through
// XTest, against a bare XTestFakeMotionEvent + XFlush on the same display.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target meeting_webrtc_latency_bench
//   run: QTWEBENGINE_DISABLE_SANDBOX=1 tests/rig/netns --veth la -- tests/rig/xvfb -- build/bench/bench/meeting/meeting_webrtc_latency_bench
#include "bench/latencystats.h"
#include "bench/picturestamp.h"
#include "bench/rtc/stampedcall.h"
#include "webrtcclientfixture.h"

#include "meeting/datachannelmessage.h"
#include "meeting/kinds/webrtcsession.h"
#include "rtc/videosource.h"
#include "tests/casting/surfacewindow.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>
#include <QQuickView>
#include <QUrlQuery>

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

using stampedcall::kSettleMs;
using stampedcall::kWarmUpMs;
using stampedcall::kWindowMs;
using stampedcall::pump;
using stampedcall::Window;

// One side's figures over its windows.
struct Side
{
    std::vector<double> latenciesMs;
    double encoded = 0; // the sender's framesEncoded inside the windows
    double decoded = 0; // pictures the receiving side decoded inside the windows
    double drawn = 0;   // pictures it drew (the receiver: distinct pictures at a swap)
    double stamped = 0; // pictures the page drew on its canvas
    double seconds = 0;
    QString codec;
    std::vector<Window> windows;
};

struct VideoRun
{
    Side receiver;
    Side direct;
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

    // The page's stamped canvas shown through the session's surface item,
    // in turns with the direct call.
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

        // frameSwapped comes from the render thread where there is one, and
        // frameReceived from the decoder's.
        std::atomic<mediaflux::QTVideoSource*> source {nullptr};
        std::mutex lock;
        std::map<int, double> shown; // frame number -> wall-clock ms of its first swap
        std::vector<double> drawnAt;
        std::vector<double> decodedAt;
        std::shared_ptr<mediaflux::VideoDataFrame> last;
        QObject::connect(session, &nuvel::WebRTCSession::remoteTrackAdded, &view, [&](const QString& id) {
            if (id != QLatin1String("screen"))
                return;
            auto* video = qobject_cast<qvrtc::VideoSource*>(session->getSource(id));
            source = video;
            if (video)
                QObject::connect(
                    video, &qvrtc::VideoSource::frameReceived, &view,
                    [&] {
                        std::lock_guard<std::mutex> guard(lock);
                        decodedAt.push_back(stampedcall::wallClockMs());
                    },
                    Qt::DirectConnection);
        });
        const QMetaObject::Connection swaps = QObject::connect(
            &view, &QQuickWindow::frameSwapped, &view,
            [&] {
                const double at = stampedcall::wallClockMs();
                mediaflux::QTVideoSource* shownSource = source.load();
                std::shared_ptr<mediaflux::VideoDataFrame> frame = shownSource ? shownSource->currentFrame() : nullptr;
                std::lock_guard<std::mutex> guard(lock);
                if (!frame || frame == last)
                    return;
                last = frame;
                drawnAt.push_back(at);
                if (const int number = picturestamp::read(*frame); number >= 0)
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
        if (!first) {
            QObject::disconnect(swaps);
            session->setSurfaceItem(nullptr);
            run.error = "no stamped picture was drawn: " + page.output().right(2000);
            return run;
        }
        run.receiver.codec = stampedcall::stats(page).value("codec").toString();

        // The baseline sends the same canvas in the codec the receiver chose.
        QUrlQuery query;
        query.addQueryItem("width", "1920");
        query.addQueryItem("height", "1080");
        query.addQueryItem("stamp", "1");
        query.addQueryItem("codec", run.receiver.codec.section('/', 1));
        stampedcall::DirectCall direct("bench-direct", query);
        page.command("pause");
        if (!direct.start(kJoinDeadlineMs)) {
            QObject::disconnect(swaps);
            session->setSurfaceItem(nullptr);
            run.error = "the direct call showed no stamped picture: " + direct.viewer->output().right(2000);
            return run;
        }
        direct.presenter->command("pause");

        // Warm-up, then A B B A.
        struct Turn
        {
            ChromiumPeer& sender;
            ChromiumPeer* viewer; // a page whose decoded pictures count; none for the receiver
            Side& side;
        };
        Turn receiverTurn {page, nullptr, run.receiver};
        Turn directTurn {*direct.presenter, direct.viewer.get(), run.direct};
        for (Turn* turn : {&receiverTurn, &directTurn}) {
            turn->sender.command("resume");
            pump(kWarmUpMs);
            turn->sender.command("pause");
            pump(kSettleMs);
        }
        for (Turn* turn : {&receiverTurn, &directTurn, &directTurn, &receiverTurn}) {
            turn->sender.command("resume");
            pump(kSettleMs);
            const QJsonObject sentBefore = stampedcall::stats(turn->sender);
            const QJsonObject shownBefore = turn->viewer ? stampedcall::stats(*turn->viewer) : QJsonObject();
            const double from = stampedcall::wallClockMs();
            pump(kWindowMs);
            const double to = stampedcall::wallClockMs();
            const QJsonObject sentAfter = stampedcall::stats(turn->sender);
            const QJsonObject shownAfter = turn->viewer ? stampedcall::stats(*turn->viewer) : QJsonObject();
            turn->sender.command("pause");
            pump(kSettleMs);
            turn->side.windows.push_back({from, to});
            turn->side.encoded += sentAfter.value("framesEncoded").toDouble() - sentBefore.value("framesEncoded").toDouble();
            turn->side.decoded += shownAfter.value("framesDecoded").toDouble() - shownBefore.value("framesDecoded").toDouble();
        }
        QObject::disconnect(swaps);
        session->setSurfaceItem(nullptr);
        run.direct.codec = stampedcall::stats(*direct.presenter).value("codec").toString();

        // Whole windows: a picture drawn inside one counts wherever it was shown.
        const std::map<int, double> directStamped = stampedcall::stampedTimes(*direct.presenter);
        run.direct.latenciesMs
            = stampedcall::latencies(directStamped, stampedcall::shownTimes(*direct.viewer), run.direct.windows);
        run.direct.stamped = stampedcall::drawnInside(directStamped, run.direct.windows);
        int presented = 0;
        for (const QJsonObject& event : direct.viewer->events("stamp-shown"))
            presented += stampedcall::inside(run.direct.windows, event.value("at").toDouble()) ? 1 : 0;
        run.direct.drawn = presented;
        run.direct.seconds = stampedcall::seconds(run.direct.windows);

        const std::map<int, double> stamped = stampedcall::stampedTimes(page);
        std::lock_guard<std::mutex> guard(lock);
        if (last) {
            run.width = last->width;
            run.height = last->height;
        }
        run.receiver.latenciesMs = stampedcall::latencies(stamped, shown, run.receiver.windows);
        run.receiver.stamped = stampedcall::drawnInside(stamped, run.receiver.windows);
        for (double at : decodedAt)
            run.receiver.decoded += stampedcall::inside(run.receiver.windows, at) ? 1 : 0;
        for (double at : drawnAt)
            run.receiver.drawn += stampedcall::inside(run.receiver.windows, at) ? 1 : 0;
        run.receiver.seconds = stampedcall::seconds(run.receiver.windows);
        return run;
    }

private:
    void TestBody() override {}
};

void report(benchmark::State& state, const std::string& prefix, const Side& side)
{
    benchstats::reportPercentiles(state, prefix + "drawn", side.latenciesMs);
    state.counters[prefix + "frames_encoded"] = side.encoded;
    state.counters[prefix + "frames_decoded"] = side.decoded;
    state.counters[prefix + "frames_drawn"] = side.drawn;
    state.counters[prefix + "canvas_fps"] = side.stamped / std::max(side.seconds, 1e-3);
    state.counters[prefix + "sent_fps"] = side.encoded / std::max(side.seconds, 1e-3);
    state.counters[prefix + "shown_fps"] = static_cast<double>(side.latenciesMs.size()) / std::max(side.seconds, 1e-3);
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
        if (!run.error.isEmpty() || run.receiver.latenciesMs.empty() || run.direct.latenciesMs.empty()) {
            state.SkipWithError(qPrintable(run.error.isEmpty() ? QStringLiteral("no stamp was read") : run.error));
            return;
        }
        state.SetLabel((run.receiver.codec + " direct " + run.direct.codec).toStdString());
        state.counters["width"] = run.width;
        state.counters["height"] = run.height;
        report(state, "", run.receiver);
        report(state, "direct_", run.direct);
        const auto ratio = [&](double share) {
            return benchstats::percentile(run.receiver.latenciesMs, share)
                / std::max(benchstats::percentile(run.direct.latenciesMs, share), 1e-3);
        };
        state.counters["ratio_to_direct"] = ratio(0.5);
        state.counters["p99_ratio_to_direct"] = ratio(0.99);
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
