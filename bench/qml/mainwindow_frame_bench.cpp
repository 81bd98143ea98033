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
// Needs the netns and X rigs; run by hand:
//   QSG_RENDER_LOOP=basic tests/rig/netns --veth la -- tests/rig/xvfb -- build/<preset>/bench/qml/mainwindow_frame_bench
#include "liveclient.h"
#include "meetingfixture.h"
#include "mediatestkit.h"
#include "presentertestsession.h"

#include "app/qmltypes.h"
#include "app/receiver.h"
#include "meeting/sessionsmodel.h"
#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qtmediafluxvideodecoder.h"
#include "platform/mediaflux/qtvideosource.h"
#include "platform/mediaflux/qvconditionalsync.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickView>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
using Frames = std::vector<std::shared_ptr<mediaflux::VideoDataFrame>>;

constexpr int kSessions = 4;
constexpr int kFrameIntervalMs = 33; // 30 fps
constexpr int kWarmUpMs = 2000;
constexpr int kMeasureMs = 8000;
constexpr int kMeetingDeadlineMs = 120000;
constexpr size_t kDecodeAhead = 8;
constexpr int kDecodeDeadlineMs = 10000;

// A presenting client whose "screen" source the benchmark feeds.
class ScreenSession : public PresenterTestSession
{
public:
    explicit ScreenSession(const QString& uid)
        : PresenterTestSession(uid)
    {
        m_sources.insert(QStringLiteral("screen"), screen);
    }
    mediaflux::QTVideoSource* const screen = new mediaflux::QTVideoSource(this);
};

// The benchmark stream decoded once, up front.
Frames decodedFrames()
{
    Frames frames;
    std::mutex lock;
    mediaflux::QTMediafluxVideoDecoder decoder;
    QObject::connect(&decoder, &mediaflux::QTMediafluxVideoDecoder::decodedVideoFrame, &decoder,
                     [&](std::shared_ptr<mediaflux::VideoDataFrame> frame) {
                         std::lock_guard<std::mutex> guard(lock);
                         frames.push_back(frame);
                     },
                     Qt::DirectConnection);
    mediaflux::QVConditionalSync sync;
    decoder.init(1920, 1080, mediaflux::VIDEO_CODEC_H264, nullptr, &sync, false);
    sync.wait();
    const auto delivered = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return frames.size();
    };
    size_t sent = 0;
    for (const auto& bytes : mediatest::benchStream1080p()) {
        // The decoder's queue drops pictures when it fills; stay well below it.
        QElapsedTimer waited;
        waited.start();
        while (sent >= delivered() + kDecodeAhead && waited.elapsed() < kDecodeDeadlineMs)
            QThread::msleep(1);
        decoder.decode(std::make_shared<mediaflux::EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 1920, 1080, true));
        ++sent;
    }
    decoder.destroy();
    std::lock_guard<std::mutex> guard(lock);
    return frames;
}

// CPU time of the calling thread; the GUI thread's own work, drawing included.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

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

// The program's window on the real root object, with its meeting; clients join it.
class BenchMainWindow : public MeetingFixture
{
public:
    BenchMainWindow()
    {
        static const bool suite = (setUpMeetingSuite({}), true);
        Q_UNUSED(suite)
        useRoutedAddress();
        nuvel::SignalingInterfacePrivate::setMessengerFactory(
            [] { return std::make_unique<nuvel::LocalServerMessenger>(); });
        mediaflux::initialize();
        nuvel::registerQmlTypes();
    }
    ~BenchMainWindow() override
    {
        clients.clear();
        QTest::qWait(500);
        engine.reset();
        nuvel::SignalingInterfacePrivate::shutdown();
        nuvel::Receiver::destroyInstance();
        nuvel::SignalingInterfacePrivate::setMessengerFactory({});
    }

    // The grid's views hold every session's output once the meeting has put them in.
    static bool inGridViews(const std::vector<ScreenSession*>& sessions, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            auto* item = qobject_cast<QQuickItem*>(sessions[i]->getSurfaceItem());
            QQuickItem* output = item ? item->parentItem() : nullptr;
            QQuickItem* holder = output ? output->parentItem() : nullptr;
            if (!holder || holder->objectName() != QLatin1String("splitViewScreenOutputHolder") || !holder->isVisible())
                return false;
        }
        return true;
    }

    QString run(Cost* ours, Cost* bare, Cost* homeEmpty, Cost* homeStreaming, Cost* gridOne, Cost* gridFour,
                Cost* bareGrid, size_t* pictures)
    {
        const Frames frames = decodedFrames();
        *pictures = frames.size();
        if (frames.empty())
            return QStringLiteral("ffmpeg could not make the test stream");
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        auto* window = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (!window)
            return QStringLiteral("the main window did not load (run under tests/rig/xvfb)");
        nuvel::Meeting* meeting = nuvel::Receiver::instance()->meeting();
        if (!waitFor([&] { return meeting && meeting->status() == nuvel::Meeting::MeetingIdle; }, kMeetingDeadlineMs))
            return QStringLiteral("the meeting did not become idle");
        // "Home" without sessions; the feed has no source to feed.
        *homeEmpty = measure(window, {}, frames);
        std::vector<ScreenSession*> sessions;
        for (int i = 0; i < kSessions; ++i) {
            const QString uid = QStringLiteral("bench-%1").arg(i);
            clients.push_back(std::make_unique<LiveClient>(certPath));
            clients.back()->send(registration(uid, meeting->pin(), meeting->id()));
            if (!clients.back()->waitForFrame([](const QJsonObject& frame) {
                    return frame.value("localSubscription").toObject().value("state").toString() == QLatin1String("ok");
                }))
                return QStringLiteral("a client was not admitted");
            sessions.push_back(new ScreenSession(uid));
            meeting->sessions()->addSession(sessions.back());
            sessions.back()->setStatus(nuvel::Session::SessionConnected);
            // Announced as the meeting announces a joined client, so the window makes its output.
            Q_EMIT meeting->sessionAdded(sessions.back(), uid, false);
        }
        // Still "Home": every source streams into its hidden output.
        if (!waitFor([&] {
                for (ScreenSession* session : sessions)
                    if (!session->getSurfaceItem())
                        return false;
                return true;
            }))
            return QStringLiteral("the home panel gave the sessions no outputs");
        {
            std::vector<mediaflux::QTVideoSource*> homeSources;
            for (ScreenSession* session : sessions)
                homeSources.push_back(session->screen);
            *homeStreaming = measure(window, homeSources, frames);
        }
        clients.front()->send({{"subject", "active-display"}, {"to", "admin-receiver"}, {"target", "bench-0"}});
        if (!waitFor([&] { return meeting->status() == nuvel::Meeting::MeetingPresenting
                                && meeting->presenter() == sessions.front(); }, kMeetingDeadlineMs))
            return QStringLiteral("the meeting made no presenter");
        if (!waitFor([&] { return sessions.front()->getSurfaceItem() != nullptr; }))
            return QStringLiteral("the main window gave the presenter no output");
        std::vector<mediaflux::QTVideoSource*> sources;
        for (ScreenSession* session : sessions)
            sources.push_back(session->screen);
        *ours = measure(window, sources, frames);

        // The grid: one session in, then all four.
        meeting->removePresenter();
        meeting->enableSplitView();
        meeting->addSplitView(sessions.front()->uid());
        if (!waitFor([&] { return inGridViews(sessions, 1); }, kMeetingDeadlineMs))
            return QStringLiteral("the grid did not show the first session");
        *gridOne = measure(window, sources, frames);
        for (int i = 1; i < kSessions; ++i)
            meeting->addSplitView(sessions[static_cast<size_t>(i)]->uid());
        if (!waitFor([&] { return inGridViews(sessions, kSessions); }, kMeetingDeadlineMs))
            return QStringLiteral("the grid did not show four sessions");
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

private:
    void TestBody() override {}
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::deque<std::unique_ptr<LiveClient>> clients;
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
