// Presenter-to-viewer latency of Active Display: a Chromium presenter's
// 1920x1080 canvas carries its frame number in blocks and notes the time it
// drew it; the receiver forwards it to three Chromium viewers, which read the
// number from each picture they present. The baseline is the same canvas in a
// direct call from one Chromium page to another (same codec). The two take
// turns (A B B A) so load weighs on both. Prints p50/p95/p99, the pictures
// sent and shown per second, the core count and the CPU of the receiver and
// of each Chromium (per page, and per process on stdout), read from /proc.
// Needs its own network namespace for the local server's fixed port.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target rtc_activedisplay_latency_bench
//   run: QTWEBENGINE_DISABLE_SANDBOX=1 tests/rig/netns -- tests/rig/xvfb -- build/bench/bench/rtc/rtc_activedisplay_latency_bench
#include "activedisplaycall.h"
#include "bench/latencystats.h"
#include "bench/rtc/stampedcall.h"
#include "localserverfixture.h"
#include "rtc/qvrtc.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

constexpr int kDeadlineMs = 60000;
constexpr int kViewers = 3;

using stampedcall::kSettleMs;
using stampedcall::kWarmUpMs;
using stampedcall::kWindowMs;
using stampedcall::pump;
using stampedcall::Window;

// The local server and its registration responder, outside a test run.
class Server : public LocalServerFixture
{
public:
    Server()
    {
        SetUpTestSuite();
        SetUp();
    }
    ~Server() override
    {
        TearDown();
        TearDownTestSuite();
    }
    nuvel::LocalServerMessenger* localServer() const { return messenger.get(); }

private:
    void TestBody() override {}
};

QUrlQuery stampedCanvas(const QString& codec = {})
{
    QUrlQuery query;
    query.addQueryItem("width", "1920");
    query.addQueryItem("height", "1080");
    query.addQueryItem("stamp", "1");
    if (!codec.isEmpty())
        query.addQueryItem("codec", codec);
    return query;
}

// One side: its presenter, its viewers, its windows and the CPU spent in them.
struct Side
{
    ChromiumPeer* presenter = nullptr;
    std::vector<ChromiumPeer*> viewers;
    std::vector<Window> windows;
    stampedcall::CpuMeter cpu;
    double encoded = 0;

    // One window: the presenter draws, the rest only pass pictures on.
    void measure()
    {
        presenter->command("resume");
        pump(kSettleMs);
        const double before = stampedcall::stats(*presenter).value("framesEncoded").toDouble();
        cpu.start();
        const double from = stampedcall::wallClockMs();
        pump(kWindowMs);
        windows.push_back({from, stampedcall::wallClockMs()});
        cpu.stop();
        encoded += stampedcall::stats(*presenter).value("framesEncoded").toDouble() - before;
        presenter->command("pause");
        pump(kSettleMs);
    }

    // Every viewer's latencies, one after the other.
    std::vector<double> latencies(std::vector<double>* perViewerCount = nullptr)
    {
        const std::map<int, double> stamped = stampedcall::stampedTimes(*presenter);
        std::vector<double> out;
        for (ChromiumPeer* viewer : viewers) {
            const std::vector<double> own = stampedcall::latencies(stamped, stampedcall::shownTimes(*viewer), windows);
            out.insert(out.end(), own.begin(), own.end());
            if (perViewerCount)
                perViewerCount->push_back(static_cast<double>(own.size()));
        }
        return out;
    }
};

void reportCpu(benchmark::State& state, const std::string& prefix, const stampedcall::CpuMeter& cpu)
{
    for (const auto& root : cpu.roots) {
        long long total = 0;
        for (const auto& [pid, ticks] : root.spent) {
            total += ticks;
            if (ticks > 0)
                std::printf("cpu %s%s pid %d %s: %.1f%%\n", prefix.c_str(), qPrintable(root.name), pid,
                            qPrintable(stampedcall::ProcessTree::kind(pid)), cpu.percent(ticks));
        }
        state.counters["cpu_" + prefix + root.name.toStdString() + "_pct"] = cpu.percent(total);
    }
}

void BM_PresenterToViewerLatency(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "rtc_activedisplay_latency_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QGuiApplication(argc, argv);
    for (auto _ : state) {
        Server server;
        qvrtc::QVRtc* rtc = qvrtc::QVRtc::instance();
        rtc->init();
        rtc->setActiveDisplayForward(true);
        QString error;
        Side forwarded;
        Side direct;
        std::vector<double> forwardedMs;
        std::vector<double> perViewer;
        std::vector<double> directMs;
        QString codec;
        {
            ActiveDisplayCalls calls(server.localServer());
            // Naming the presenter clears the viewers: it comes first.
            const QUuid presenterId = QUuid::createUuid();
            rtc->setPresenter(presenterId, nullptr);
            for (int i = 1; i <= kViewers && error.isEmpty(); ++i) {
                auto& viewer = calls.open(QStringLiteral("viewer%1").arg(i));
                if (!waitFor([&] { return calls.hasEvent(*viewer.page, "registered"); }, kDeadlineMs))
                    error = "a viewer did not register";
                viewer.call->callUp();
                if (!waitFor([&] { return viewer.call->state() == qvrtc::Call::Connected; }, kDeadlineMs))
                    error = "a viewer's call did not connect";
                rtc->addViewer(viewer.callId);
                forwarded.viewers.push_back(viewer.page.get());
                forwarded.cpu.add(QStringLiteral("viewer%1").arg(i), stampedcall::ProcessTree::childWith(viewer.uid));
            }
            auto& presenter = calls.open("presenter", stampedCanvas(), false, presenterId);
            presenter.call->acceptCall();
            forwarded.presenter = presenter.page.get();
            forwarded.cpu.add("receiver", getpid(), false);
            forwarded.cpu.add("presenter", stampedcall::ProcessTree::childWith(presenter.uid));
            for (ChromiumPeer* viewer : forwarded.viewers) {
                if (error.isEmpty() && !waitFor([&] { return calls.hasEvent(*viewer, "track"); }, kDeadlineMs))
                    error = "a viewer got no track";
                viewer->command("read-stamps");
            }
            for (ChromiumPeer* viewer : forwarded.viewers)
                if (error.isEmpty() && !waitFor([&] { return calls.hasEvent(*viewer, "stamp-shown"); }, kDeadlineMs))
                    error = "a viewer showed no stamped picture";
            codec = stampedcall::stats(*forwarded.presenter).value("codec").toString();
            forwarded.presenter->command("pause");

            const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
            stampedcall::DirectCall call("chromium-direct-" + stamp, stampedCanvas(codec.section('/', 1)));
            if (error.isEmpty() && !call.start(kDeadlineMs))
                error = "the direct call showed no stamped picture";
            call.presenter->command("pause");
            direct.presenter = call.presenter.get();
            direct.viewers = {call.viewer.get()};
            direct.cpu.add("presenter", stampedcall::ProcessTree::childWith("chromium-direct-" + stamp + "-presenter"));
            direct.cpu.add("viewer", stampedcall::ProcessTree::childWith("chromium-direct-" + stamp + "-viewer"));

            if (error.isEmpty()) {
                for (Side* side : {&forwarded, &direct}) {
                    side->presenter->command("resume");
                    pump(kWarmUpMs);
                    side->presenter->command("pause");
                    pump(kSettleMs);
                }
                for (Side* side : {&forwarded, &direct, &direct, &forwarded})
                    side->measure();
                forwardedMs = forwarded.latencies(&perViewer);
                directMs = direct.latencies();
                // While the processes are there to name.
                reportCpu(state, "", forwarded.cpu);
                reportCpu(state, "direct_", direct.cpu);
            }
            rtc->clearPresenter();
        }
        rtc->deinit();
        if (!error.isEmpty() || forwardedMs.empty() || directMs.empty()) {
            state.SkipWithError(qPrintable(error.isEmpty() ? QStringLiteral("no picture reached a viewer") : error));
            return;
        }
        state.SetLabel(codec.toStdString());
        benchstats::reportPercentiles(state, "viewer", forwardedMs);
        benchstats::reportPercentiles(state, "direct", directMs);
        const auto ratio = [&](double share) {
            return benchstats::percentile(forwardedMs, share)
                / std::max(benchstats::percentile(directMs, share), 1e-3);
        };
        state.counters["ratio_to_direct"] = ratio(0.5);
        state.counters["p99_ratio_to_direct"] = ratio(0.99);
        const double forwardedSeconds = stampedcall::seconds(forwarded.windows);
        const double directSeconds = stampedcall::seconds(direct.windows);
        state.counters["sent_fps"] = forwarded.encoded / forwardedSeconds;
        state.counters["shown_fps"] = static_cast<double>(forwardedMs.size()) / kViewers / forwardedSeconds;
        for (size_t i = 0; i < perViewer.size(); ++i)
            state.counters["shown_fps_viewer" + std::to_string(i + 1)] = perViewer[i] / forwardedSeconds;
        state.counters["direct_sent_fps"] = direct.encoded / directSeconds;
        state.counters["direct_shown_fps"] = static_cast<double>(directMs.size()) / directSeconds;
        cpu_set_t allowed;
        state.counters["cores"] = std::thread::hardware_concurrency();
        state.counters["cores_allowed"] = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    }
}
BENCHMARK(BM_PresenterToViewerLatency)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
