// The main window (the program's QML on the real root object) showing four
// clients' "screen" sources, one made presenter by the meeting, against a bare
// window of four surface items on the same sources, in the same run. Both are
// fed the same decoded 1080p pictures at 30 fps. Render time per frame and
// GUI-thread busy time per second, as ratios to the bare window. Before that,
// "Home" with the four sources streaming into the home panel's hidden outputs
// against the same window in "Home" without sessions: render time per frame
// and frames drawn per second. Then the grid, entered through the meeting's
// own operations: four sessions in "SplitViewForFour" against one in
// "SplitViewForTwo" (render time per frame, GUI-thread busy time per second,
// frames presented per second, as four-to-one ratios), with the four beside a
// bare window of four visible surface items in the same quarters.
// Needs the netns and X rigs; as root, the web engine's sandbox switch (the
// window loads the web engine, whose sandbox refuses root: the program exits):
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target mainwindow_frame_bench
//   run: QSG_RENDER_LOOP=basic QTWEBENGINE_DISABLE_SANDBOX=1 tests/rig/netns --veth la -- tests/rig/xvfb -- build/bench/bench/qml/mainwindow_frame_bench
#include "mainwindowbench.h"

#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickView>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

using namespace mainwindowbench;
using Clock = std::chrono::steady_clock;

constexpr int kSessions = 4;
constexpr int kFrameIntervalMs = 33; // 30 fps
constexpr int kWarmUpMs = 2000;
constexpr int kMeasureMs = 8000;

struct Cost
{
    double renderMsPerFrame = 0;
    double busyMsPerSecond = 0;
    int frames = 0;
};

// Feeds every source at 30 fps and measures `window` after a warm-up.
Cost measure(QQuickWindow* window, const std::vector<mediaflux::QTVideoSource*>& sources, const Frames& frames)
{
    // The basic render loop renders on the GUI thread, so both spans are timed there.
    Clock::time_point renderStart;
    Clock::duration rendering {};
    int rendered = 0;
    bool counting = false;
    QObject scope;
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, &scope, [&] { renderStart = Clock::now(); },
                     Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::afterRendering, &scope, [&] {
        if (!counting)
            return;
        rendering += Clock::now() - renderStart;
        ++rendered;
    }, Qt::DirectConnection);
    size_t next = 0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, &scope, [&] {
        for (mediaflux::QTVideoSource* source : sources)
            source->setFrame(frames[next % frames.size()]);
        ++next;
        // A frame asked for per picture: "Home" without sessions has nothing
        // that changes and would draw nothing to compare against.
        window->update();
    });
    feed.start(kFrameIntervalMs);
    // A plain event loop, so the thread sleeps when idle instead of polling.
    const auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    QElapsedTimer clock;
    runFor(kWarmUpMs);
    counting = true;
    clock.start();
    const double busyStart = threadCpuMs();
    runFor(kMeasureMs);
    const double busy = threadCpuMs() - busyStart;
    counting = false;
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    feed.stop();
    Cost cost;
    cost.frames = rendered;
    cost.renderMsPerFrame = std::chrono::duration<double, std::milli>(rendering).count() / std::max(rendered, 1);
    cost.busyMsPerSecond = busy / seconds;
    return cost;
}

class BenchMainWindow : public MainWindow
{
public:
    QString run(Cost* ours, Cost* bare, Cost* homeEmpty, Cost* homeStreaming, Cost* gridOne, Cost* gridFour,
                Cost* bareGrid, size_t* pictures)
    {
        const Frames frames = decodedFrames();
        *pictures = frames.size();
        if (frames.empty())
            return QStringLiteral("ffmpeg could not make the test stream");
        QString error = open();
        if (!error.isEmpty())
            return error;
        // "Home" without sessions; the feed has no source to feed.
        *homeEmpty = measure(window, {}, frames);
        // Still "Home": every source streams into its hidden output.
        error = join(kSessions);
        if (!error.isEmpty())
            return error;
        const std::vector<mediaflux::QTVideoSource*> sources = this->sources();
        *homeStreaming = measure(window, sources, frames);
        clients.front()->send({{"subject", "active-display"}, {"to", "admin-receiver"}, {"target", "bench-0"}});
        if (!waitFor([&] { return meeting->status() == nuvel::Meeting::MeetingPresenting
                                && meeting->presenter() == sessions.front(); }, kMeetingDeadlineMs))
            return QStringLiteral("the meeting made no presenter");
        if (!waitFor([&] { return sessions.front()->getSurfaceItem() != nullptr; }))
            return QStringLiteral("the main window gave the presenter no output");
        *ours = measure(window, sources, frames);

        // The grid: one session in, then all four.
        meeting->removePresenter();
        error = showGrid(1);
        if (!error.isEmpty())
            return error;
        *gridOne = measure(window, sources, frames);
        error = showGrid(kSessions);
        if (!error.isEmpty())
            return error;
        *gridFour = measure(window, sources, frames);
        meeting->disableSplitView();

        // The same sources on a bare window of the same size, the presenter's item on top.
        window->hide();
        QQuickView view;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent component(view.engine());
        component.setData("import QtQuick 2.15\nimport Mediaflux 1.0\n"
                          "Rectangle { color: 'black'\n"
                          "  Repeater { model: 4; QVQTSurfaceItem { anchors.fill: parent; visible: index === 0 } } }",
                          QUrl());
        auto* root = qobject_cast<QQuickItem*>(component.create());
        if (!root)
            return component.errorString();
        view.setContent(QUrl(), &component, root);
        view.resize(window->size());
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return QStringLiteral("the bare window was not shown");
        QList<mediaflux::QVQTSurfaceItem*> items;
        for (QQuickItem* child : root->childItems())
            if (auto* item = qobject_cast<mediaflux::QVQTSurfaceItem*>(child))
                items.append(item);
        if (items.size() != kSessions)
            return QStringLiteral("the bare window has no four surface items");
        // The items take the sources themselves: a session's surface item is the
        // main window's to place, and it takes one set here into its own scene.
        for (int i = 0; i < kSessions; ++i)
            items[i]->setSource(sessions[static_cast<size_t>(i)]->screen);
        *bare = measure(&view, sources, frames);
        for (mediaflux::QVQTSurfaceItem* item : items)
            item->setSource(nullptr);

        // Four visible surface items in the grid's quarters, nothing around them.
        QQuickView gridView;
        gridView.setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent gridComponent(gridView.engine());
        gridComponent.setData("import QtQuick 2.15\nimport Mediaflux 1.0\n"
                              "Rectangle { color: 'black'\n"
                              "  Repeater { model: 4; QVQTSurfaceItem { width: parent.width / 2; height: parent.height / 2;"
                              " x: (index % 2) * width; y: Math.floor(index / 2) * height } } }",
                              QUrl());
        auto* gridRoot = qobject_cast<QQuickItem*>(gridComponent.create());
        if (!gridRoot)
            return gridComponent.errorString();
        gridView.setContent(QUrl(), &gridComponent, gridRoot);
        gridView.resize(window->size());
        view.hide();
        gridView.show();
        if (!QTest::qWaitForWindowExposed(&gridView))
            return QStringLiteral("the bare grid window was not shown");
        QList<mediaflux::QVQTSurfaceItem*> gridItems;
        for (QQuickItem* child : gridRoot->childItems())
            if (auto* item = qobject_cast<mediaflux::QVQTSurfaceItem*>(child))
                gridItems.append(item);
        if (gridItems.size() != kSessions)
            return QStringLiteral("the bare grid window has no four surface items");
        for (int i = 0; i < kSessions; ++i)
            gridItems[i]->setSource(sessions[static_cast<size_t>(i)]->screen);
        *bareGrid = measure(&gridView, sources, frames);
        for (mediaflux::QVQTSurfaceItem* item : gridItems)
            item->setSource(nullptr);
        return {};
    }

};

void BM_MainWindowFrame(benchmark::State& state)
{
    if (qgetenv("LUMARO_NETNS") != "1") {
        state.SkipWithError("run under tests/rig/netns --veth la");
        return;
    }
    for (auto _ : state) {
        Cost ours, bare, homeEmpty, homeStreaming, gridOne, gridFour, bareGrid;
        size_t pictures = 0;
        QString error;
        {
            BenchMainWindow bench;
            error = bench.run(&ours, &bare, &homeEmpty, &homeStreaming, &gridOne, &gridFour, &bareGrid, &pictures);
        }
        if (!error.isEmpty() || ours.frames == 0 || bare.frames == 0) {
            state.SkipWithError(qPrintable(error.isEmpty() ? QStringLiteral("no frame was drawn (main window %1, bare %2, pictures %3)")
                                                                  .arg(ours.frames)
                                                                  .arg(bare.frames)
                                                                  .arg(pictures)
                                                            : error));
            return;
        }
        state.counters["pictures"] = static_cast<double>(pictures);
        state.counters["frames"] = ours.frames;
        state.counters["bare_frames"] = bare.frames;
        state.counters["render_ms"] = ours.renderMsPerFrame;
        state.counters["bare_render_ms"] = bare.renderMsPerFrame;
        state.counters["gui_busy_ms_per_s"] = ours.busyMsPerSecond;
        state.counters["bare_gui_busy_ms_per_s"] = bare.busyMsPerSecond;
        state.counters["render_ratio_to_bare"] = ours.renderMsPerFrame / std::max(bare.renderMsPerFrame, 1e-3);
        state.counters["gui_busy_ratio_to_bare"] = ours.busyMsPerSecond / std::max(bare.busyMsPerSecond, 1e-3);
        const double seconds = kMeasureMs / 1000.0;
        state.counters["home_render_ms"] = homeStreaming.renderMsPerFrame;
        state.counters["home_empty_render_ms"] = homeEmpty.renderMsPerFrame;
        state.counters["home_fps"] = homeStreaming.frames / seconds;
        state.counters["home_empty_fps"] = homeEmpty.frames / seconds;
        state.counters["home_render_ratio_to_empty"] =
            homeStreaming.renderMsPerFrame / std::max(homeEmpty.renderMsPerFrame, 1e-3);
        const auto ratio = [](double a, double b) { return a / std::max(b, 1e-3); };
        state.counters["grid4_render_ms"] = gridFour.renderMsPerFrame;
        state.counters["grid1_render_ms"] = gridOne.renderMsPerFrame;
        state.counters["grid4_gui_busy_ms_per_s"] = gridFour.busyMsPerSecond;
        state.counters["grid1_gui_busy_ms_per_s"] = gridOne.busyMsPerSecond;
        state.counters["grid4_fps"] = gridFour.frames / seconds;
        state.counters["grid1_fps"] = gridOne.frames / seconds;
        state.counters["grid_render_ratio_4_to_1"] = ratio(gridFour.renderMsPerFrame, gridOne.renderMsPerFrame);
        state.counters["grid_gui_busy_ratio_4_to_1"] = ratio(gridFour.busyMsPerSecond, gridOne.busyMsPerSecond);
        state.counters["grid_fps_ratio_4_to_1"] = ratio(gridFour.frames, gridOne.frames);
        state.counters["bare_grid_render_ms"] = bareGrid.renderMsPerFrame;
        state.counters["grid4_render_ratio_to_bare_grid"] = ratio(gridFour.renderMsPerFrame, bareGrid.renderMsPerFrame);
        state.counters["grid4_gui_busy_ratio_to_bare_grid"] = ratio(gridFour.busyMsPerSecond, bareGrid.busyMsPerSecond);
        std::printf("grid four to one: render %.2f, GUI busy %.2f, frames %.2f; four to bare grid: render %.2f, GUI busy %.2f\n",
                    ratio(gridFour.renderMsPerFrame, gridOne.renderMsPerFrame),
                    ratio(gridFour.busyMsPerSecond, gridOne.busyMsPerSecond), ratio(gridFour.frames, gridOne.frames),
                    ratio(gridFour.renderMsPerFrame, bareGrid.renderMsPerFrame),
                    ratio(gridFour.busyMsPerSecond, bareGrid.busyMsPerSecond));
    }
}
BENCHMARK(BM_MainWindowFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
