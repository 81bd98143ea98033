// Remote input on the GUI thread: one mouse record from a presenting client,
// read and injected through XTest by the WebRTC session, beside a bare
// XTestFakeMotionEvent + XFlush on the same display (the baseline), in the
// same loop; reports the ratio. Needs an X display with XTest:
//   tests/rig/xvfb -- build/release/bench/meeting/meeting_webrtc_latency_bench
// The video half (a page's stamped 1080p canvas timed to the frame that shows
// it) is not measured here yet.
#include "meeting/datachannelmessage.h"
#include "meeting/kinds/webrtcsession.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QJsonObject>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>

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

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
