// Four 1080p30 "screen" sources in the program's grid of four (split view,
// entered through the meeting's own operations), fed decoded pictures from a
// thread of their own at 30 per second, as a decoder hands them over. For each
// tile, the pictures shown per second (distinct pictures its surface took at
// the scene graph's synchronisation); the GUI thread's own CPU time per second
// and per shown picture, also less what the same grid costs drawing 30 frames
// a second without new pictures; the time the GUI thread is held in the scene
// graph's synchronisation per picture (its wait under the threaded loop, where
// its CPU clock misses the render thread's work). Beside it, in the same window and the same
// run, the picture path the surface item had before it drew YUV itself:
// libswscale to RGBA in updatePaintNode and the whole texture uploaded per
// picture, kept here only. The two alternate A B B A so a change of the
// machine's load weighs on both. Before the grid, "Home" with the four sources
// streaming into the home panel's hidden outputs, by either path, against
// "Home" without sessions and "Home" with the four sessions before any picture.
//
// The render loop is the basic one: synchronisation, uploads and drawing all
// run on the GUI thread, so its CPU clock holds the whole cost of a picture;
// llvmpipe rasterises on threads of its own (LP_NUM_THREADS unset). Left to
// itself Qt takes the threaded loop on this rig (QSG_RENDER_LOOP unset): then
// the GUI thread's CPU is only its own part and the synchronisation figure says
// what it waits. The program prints the loop it found, the core count and the
// load average. Goals, reported as met or missed: every tile at least 29
// pictures/s; GUI-thread CPU per 1080p picture at most 1 ms and at most a
// third of the old path's. Needs the netns and X rigs; as root, the web
// engine's sandbox switch (its sandbox refuses root and the program exits):
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target grid_pictures_bench
//   run: QSG_RENDER_LOOP=basic QTWEBENGINE_DISABLE_SANDBOX=1 tests/rig/netns --veth la -- tests/rig/xvfb -- build/bench/bench/qml/grid_pictures_bench
#include "mainwindowbench.h"

#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQuickItem>
#include <QSGGeometryNode>
#include <QSGOpaqueTextureMaterial>
#include <QSGTexture>
#include <QSet>
#include <QTimer>

extern "C" {
#include <libavutil/macros.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

namespace {

using namespace mainwindowbench;
using Clock = std::chrono::steady_clock;

constexpr int kTiles = 4;
constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / 30);
constexpr int kHomeUpdateMs = 33;
constexpr int kWarmUpMs = 2000;
constexpr int kMeasureMs = 8000;
// Destination rows of a CPU conversion: SIMD row writers stay inside these.
constexpr int kRowAlign = 64;
constexpr size_t kSpareBytes = 64;

// ---- The old path, kept for comparison only ----

// An RGBA texture converted into by libswscale on the GUI thread (while it
// waits in updatePaintNode) and uploaded whole when bound.
class RgbaTexture : public QSGTexture
{
public:
    ~RgbaTexture() override
    {
        sws_freeContext(m_scaler);
        if (m_id && QOpenGLContext::currentContext())
            QOpenGLContext::currentContext()->functions()->glDeleteTextures(1, &m_id);
    }

    int textureId() const override { return static_cast<int>(m_id); }
    QSize textureSize() const override { return m_size; }
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }

    void bind() override
    {
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        if (!m_id)
            gl->glGenTextures(1, &m_id);
        gl->glBindTexture(GL_TEXTURE_2D, m_id);
        if (m_dirty) {
            gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, m_stride / 4);
            if (m_allocated != m_size) {
                gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_size.width(), m_size.height(), 0, GL_RGBA,
                                 GL_UNSIGNED_BYTE, m_pixels.data());
                m_allocated = m_size;
            } else {
                gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_size.width(), m_size.height(), GL_RGBA,
                                    GL_UNSIGNED_BYTE, m_pixels.data());
            }
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            m_dirty = false;
        }
        updateBindOptions(m_allocated != m_boundOptionsFor);
        m_boundOptionsFor = m_allocated;
    }

    bool load(const mediaflux::VideoDataFrame& frame)
    {
        AVPixelFormat from = AV_PIX_FMT_NONE;
        switch (frame.colorFormat) {
        case mediaflux::COLOR_FORMAT_I420:
        case mediaflux::COLOR_FORMAT_YV12:
        case mediaflux::COLOR_FORMAT_YUV420P:
            from = AV_PIX_FMT_YUV420P;
            break;
        case mediaflux::COLOR_FORMAT_NV12:
            from = AV_PIX_FMT_NV12;
            break;
        default:
            return false;
        }
        m_scaler = sws_getCachedContext(m_scaler, frame.width, frame.height, from, frame.width, frame.height,
                                        AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler)
            return false;
        m_size = QSize(frame.width, frame.height);
        m_stride = FFALIGN(frame.width * 4, kRowAlign);
        m_pixels.resize(static_cast<size_t>(m_stride) * frame.height + kSpareBytes);
        const uint8_t* planes[3] = {frame.plane(0), frame.plane(1), frame.plane(2)};
        const int strides[3] = {frame.planeStride(0), frame.planeStride(1), frame.planeStride(2)};
        uint8_t* out[1] = {m_pixels.data()};
        const int outStride[1] = {m_stride};
        sws_scale(m_scaler, planes, strides, 0, frame.height, out, outStride);
        m_dirty = true;
        return true;
    }

private:
    GLuint m_id = 0;
    QSize m_size;
    QSize m_allocated;
    QSize m_boundOptionsFor;
    int m_stride = 0;
    bool m_dirty = false;
    std::vector<uint8_t> m_pixels;
    SwsContext* m_scaler = nullptr;
};

class RgbaNode : public QSGGeometryNode
{
public:
    RgbaNode()
        : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
    {
        m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
        setGeometry(&m_geometry);
        m_material.setTexture(&m_texture);
        m_material.setFiltering(QSGTexture::Linear);
        setMaterial(&m_material);
    }

    bool show(const std::shared_ptr<mediaflux::VideoDataFrame>& frame, const QRectF& bounds)
    {
        if (frame != m_frame) {
            if (!m_texture.load(*frame))
                return false;
            m_frame = frame;
            markDirty(DirtyMaterial);
        }
        QSizeF picture(frame->width, frame->height);
        picture.scale(bounds.size(), Qt::KeepAspectRatio);
        const QRectF r(bounds.center().x() - picture.width() / 2, bounds.center().y() - picture.height() / 2,
                       picture.width(), picture.height());
        QSGGeometry::updateTexturedRectGeometry(&m_geometry, r, QRectF(0, 0, 1, 1));
        markDirty(DirtyGeometry);
        return true;
    }

private:
    QSGGeometry m_geometry;
    QSGOpaqueTextureMaterial m_material;
    RgbaTexture m_texture;
    std::shared_ptr<mediaflux::VideoDataFrame> m_frame;
};

// Shows a source through the old path; laid over a tile's own surface item.
class RgbaSurfaceItem : public QQuickItem
{
public:
    explicit RgbaSurfaceItem(QQuickItem* parent)
        : QQuickItem(parent)
    {
        setFlag(ItemHasContents, true);
    }

    void setSource(mediaflux::QTVideoSource* source)
    {
        disconnect(m_connection);
        m_source = source;
        if (source)
            m_connection = connect(source, &mediaflux::QTVideoSource::frameUpdated, this, [this] { update(); });
        update();
    }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override
    {
        std::shared_ptr<mediaflux::VideoDataFrame> frame = m_source ? m_source->currentFrame() : nullptr;
        if (!frame || width() <= 0 || height() <= 0) {
            delete old;
            return nullptr;
        }
        auto* node = old ? static_cast<RgbaNode*>(old) : new RgbaNode();
        if (!node->show(frame, boundingRect())) {
            delete node;
            return nullptr;
        }
        return node;
    }

private:
    QPointer<mediaflux::QTVideoSource> m_source;
    QMetaObject::Connection m_connection;
};

// ---- Measuring ----

// Hands every source the next picture at 30 per second, on its own thread.
class Feeder
{
public:
    Feeder(std::vector<mediaflux::QTVideoSource*> sources, const Frames& frames)
        : m_thread([this, sources, &frames] {
            auto next = Clock::now();
            for (size_t index = 0;; ++index) {
                for (mediaflux::QTVideoSource* source : sources)
                    source->setFrame(frames[index % frames.size()]);
                next += kFrameInterval;
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_stop.wait_until(lock, next, [this] { return m_stopping; }))
                    return;
            }
        })
    {
    }
    ~Feeder()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread;
};

struct Cost
{
    std::array<int, kTiles> pictures {};
    int frames = 0;
    double renderMs = 0; // synchronisation to the end of rendering, summed
    double syncMs = 0;   // synchronisation alone: the GUI thread waits in it under either loop
    double busyMs = 0;   // GUI-thread CPU
    double seconds = 0;
    bool renderedOnGuiThread = true;

    void add(const Cost& other)
    {
        for (int i = 0; i < kTiles; ++i)
            pictures[i] += other.pictures[i];
        frames += other.frames;
        renderMs += other.renderMs;
        syncMs += other.syncMs;
        busyMs += other.busyMs;
        seconds += other.seconds;
        renderedOnGuiThread = renderedOnGuiThread && other.renderedOnGuiThread;
    }
    int allPictures() const
    {
        int sum = 0;
        for (int count : pictures)
            sum += count;
        return sum;
    }
    double picturesPerSecond(int tile) const { return pictures[tile] / seconds; }
    double busyMsPerSecond() const { return busyMs / seconds; }
    double busyMsPerPicture() const { return busyMs / std::max(allPictures(), 1); }
    double renderMsPerFrame() const { return renderMs / std::max(frames, 1); }
    double syncMsPerPicture() const { return syncMs / std::max(allPictures(), 1); }
    double framesPerSecond() const { return frames / seconds; }
};

void runFor(int ms)
{
    // A plain event loop, so the thread sleeps when idle instead of polling.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Feeds `sources` and measures `window` after a warm-up. A tile has shown a
// picture when its source holds another one at a synchronisation than at the
// one before: its surface was marked for it and takes it there. `askFrames`
// asks a frame 30 times a second, so an unchanging "Home" draws too.
Cost measure(QQuickWindow* window, const std::vector<mediaflux::QTVideoSource*>& tiles, const Frames& frames,
             bool askFrames)
{
    std::atomic<bool> counting {false};
    std::array<std::atomic<int>, kTiles> pictures {};
    std::array<const void*, kTiles> last {};
    std::atomic<int> rendered {0};
    std::atomic<bool> onGuiThread {true};
    Clock::time_point syncStart;
    std::atomic<int64_t> renderingNs {0};
    std::atomic<int64_t> syncNs {0};
    QThread* gui = QThread::currentThread();
    const size_t count = std::min(tiles.size(), static_cast<size_t>(kTiles));
    QObject scope;
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, &scope, [&] { syncStart = Clock::now(); },
                     Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::afterSynchronizing, &scope, [&] {
        if (counting)
            syncNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - syncStart).count();
        for (size_t i = 0; i < count; ++i) {
            const void* frame = tiles[i]->currentFrame().get();
            if (frame != last[i] && counting)
                ++pictures[i];
            last[i] = frame;
        }
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::afterRendering, &scope, [&] {
        if (!counting)
            return;
        renderingNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - syncStart).count();
        ++rendered;
        if (QThread::currentThread() != gui)
            onGuiThread = false;
    }, Qt::DirectConnection);
    QTimer ask;
    if (askFrames) {
        QObject::connect(&ask, &QTimer::timeout, window, &QQuickWindow::update);
        ask.setTimerType(Qt::PreciseTimer);
        ask.start(kHomeUpdateMs);
    }
    Cost cost;
    {
        Feeder feeder(tiles, frames);
        runFor(kWarmUpMs);
        QElapsedTimer clock;
        clock.start();
        const double busyStart = threadCpuMs();
        counting = true;
        runFor(kMeasureMs);
        counting = false;
        cost.busyMs = threadCpuMs() - busyStart;
        cost.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    }
    ask.stop();
    // The render thread of a threaded loop may still be drawing.
    QObject::disconnect(window, nullptr, &scope, nullptr);
    for (int i = 0; i < kTiles; ++i)
        cost.pictures[i] = pictures[i].load();
    cost.frames = rendered;
    cost.renderMs = static_cast<double>(renderingNs) / 1e6;
    cost.syncMs = static_cast<double>(syncNs) / 1e6;
    cost.renderedOnGuiThread = onGuiThread;
    return cost;
}

// Whether `item` shows a picture: an empty tile is one colour, the stream's
// test pattern many.
bool showsPicture(const QImage& grab, const QQuickItem* item)
{
    constexpr int kSteps = 8;
    constexpr int kColours = 5;
    const QRectF area = item->mapRectToScene(item->boundingRect());
    const qreal scale = grab.width() / static_cast<qreal>(item->window()->width());
    QSet<QRgb> colours;
    for (int y = 1; y < kSteps; ++y) {
        for (int x = 1; x < kSteps; ++x) {
            const QPoint at(static_cast<int>((area.left() + area.width() * x / kSteps) * scale),
                            static_cast<int>((area.top() + area.height() * y / kSteps) * scale));
            if (grab.rect().contains(at))
                colours.insert(grab.pixel(at) & 0xf8f8f8);
        }
    }
    return colours.size() >= kColours;
}

struct Results
{
    Cost homeEmpty;  // "Home" without sessions
    Cost homeIdle;   // four sessions, no pictures yet
    Cost homeNew;    // four sources streaming into the hidden outputs
    Cost homeOld;    // the same through the old path
    Cost gridIdle;   // the grid of four, its pictures standing
    Cost gridNew;
    Cost gridOld;
};

class GridBench : public MainWindow
{
public:
    // Returns an error text, or empty.
    QString run(Results* results)
    {
        const Frames frames = decodedFrames();
        if (frames.empty())
            return QStringLiteral("ffmpeg could not make the test stream");
        QString error = open();
        if (!error.isEmpty())
            return error;
        results->homeEmpty = measure(window, {}, frames, true);
        error = join(kTiles);
        if (!error.isEmpty())
            return error;
        const std::vector<mediaflux::QTVideoSource*> tiles = sources();
        // Each output gets an old-path item over its own surface item; it
        // goes with the output into the grid.
        std::vector<QQuickItem*> surfaces;
        std::vector<std::unique_ptr<RgbaSurfaceItem>> overlays;
        for (ScreenSession* session : sessions) {
            auto* surface = qobject_cast<QQuickItem*>(session->getSurfaceItem());
            surfaces.push_back(surface);
            overlays.push_back(std::make_unique<RgbaSurfaceItem>(surface->parentItem()));
            RgbaSurfaceItem* overlay = overlays.back().get();
            const auto fit = [overlay, surface] {
                overlay->setPosition(surface->position());
                overlay->setSize(surface->size());
            };
            fit();
            QObject::connect(surface, &QQuickItem::widthChanged, overlay, fit);
            QObject::connect(surface, &QQuickItem::heightChanged, overlay, fit);
            QObject::connect(surface, &QQuickItem::xChanged, overlay, fit);
            QObject::connect(surface, &QQuickItem::yChanged, overlay, fit);
        }
        const auto usePath = [&](bool oldPath) {
            for (int i = 0; i < kTiles; ++i) {
                overlays[i]->setSource(oldPath ? tiles[i] : nullptr);
                overlays[i]->setVisible(oldPath);
                surfaces[i]->setVisible(!oldPath);
            }
        };
        usePath(false);
        results->homeIdle = measure(window, {}, frames, true);
        results->homeNew = measure(window, tiles, frames, true);
        usePath(true);
        results->homeOld = measure(window, tiles, frames, true);
        usePath(false);

        error = showGrid(kTiles);
        if (!error.isEmpty())
            return error;
        results->gridIdle = measure(window, {}, frames, true);
        for (bool oldPath : {false, true, true, false}) {
            usePath(oldPath);
            (oldPath ? results->gridOld : results->gridNew).add(measure(window, tiles, frames, false));
            const QImage grab = window->grabWindow();
            for (int i = 0; i < kTiles; ++i) {
                const QQuickItem* shown = oldPath ? overlays[i].get() : surfaces[i];
                if (!showsPicture(grab, shown))
                    return QStringLiteral("tile %1 shows no picture on the %2 path").arg(i).arg(oldPath ? "old" : "new");
            }
        }
        usePath(false);
        overlays.clear();
        meeting->disableSplitView();
        return {};
    }
};

void BM_GridPictures(benchmark::State& state)
{
    if (qgetenv("LUMARO_NETNS") != "1") {
        state.SkipWithError("run under tests/rig/netns --veth la");
        return;
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (auto _ : state) {
        Results r;
        QString error;
        {
            GridBench bench;
            error = bench.run(&r);
        }
        if (error.isEmpty() && (r.gridNew.allPictures() == 0 || r.gridOld.allPictures() == 0))
            error = QStringLiteral("no picture was shown");
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const auto ratio = [](double a, double b) { return a / std::max(b, 1e-6); };
        // What the pictures add to the grid drawing 30 frames a second without new ones.
        const auto addedPerPicture = [&](const Cost& grid) {
            return (grid.busyMsPerSecond() - r.gridIdle.busyMsPerSecond()) * grid.seconds
                 / std::max(grid.allPictures(), 1);
        };
        const Cost& ours = r.gridNew;
        const Cost& old = r.gridOld;
        auto& c = state.counters;
        c["cores"] = static_cast<double>(cores);
        c["load_1min_at_start"] = load[0];
        double slowest = 1e9;
        for (int i = 0; i < kTiles; ++i) {
            slowest = std::min(slowest, ours.picturesPerSecond(i));
            c["tile" + std::to_string(i) + "_pictures_per_s"] = ours.picturesPerSecond(i);
            c["old_tile" + std::to_string(i) + "_pictures_per_s"] = old.picturesPerSecond(i);
        }
        c["gui_cpu_ms_per_s"] = ours.busyMsPerSecond();
        c["old_gui_cpu_ms_per_s"] = old.busyMsPerSecond();
        c["idle_grid_gui_cpu_ms_per_s"] = r.gridIdle.busyMsPerSecond();
        c["gui_cpu_ms_per_picture"] = ours.busyMsPerPicture();
        c["old_gui_cpu_ms_per_picture"] = old.busyMsPerPicture();
        c["gui_cpu_per_picture_ratio_to_old"] = ratio(ours.busyMsPerPicture(), old.busyMsPerPicture());
        c["added_gui_cpu_ms_per_picture"] = addedPerPicture(ours);
        c["old_added_gui_cpu_ms_per_picture"] = addedPerPicture(old);
        c["sync_ms_per_picture"] = ours.syncMsPerPicture();
        c["old_sync_ms_per_picture"] = old.syncMsPerPicture();
        c["render_ms"] = ours.renderMsPerFrame();
        c["old_render_ms"] = old.renderMsPerFrame();
        c["fps"] = ours.framesPerSecond();
        c["old_fps"] = old.framesPerSecond();
        c["home_empty_render_ms"] = r.homeEmpty.renderMsPerFrame();
        c["home_idle_render_ms"] = r.homeIdle.renderMsPerFrame();
        c["home_render_ms"] = r.homeNew.renderMsPerFrame();
        c["old_home_render_ms"] = r.homeOld.renderMsPerFrame();
        c["home_fps"] = r.homeNew.framesPerSecond();
        c["home_empty_fps"] = r.homeEmpty.framesPerSecond();
        c["home_render_ratio_to_empty"] = ratio(r.homeNew.renderMsPerFrame(), r.homeEmpty.renderMsPerFrame());
        c["home_render_ratio_to_idle"] = ratio(r.homeNew.renderMsPerFrame(), r.homeIdle.renderMsPerFrame());
        c["old_home_render_ratio_to_empty"] = ratio(r.homeOld.renderMsPerFrame(), r.homeEmpty.renderMsPerFrame());
        c["home_gui_cpu_ratio_to_empty"] = ratio(r.homeNew.busyMsPerSecond(), r.homeEmpty.busyMsPerSecond());
        c["home_gui_cpu_ratio_to_idle"] = ratio(r.homeNew.busyMsPerSecond(), r.homeIdle.busyMsPerSecond());
        c["old_home_gui_cpu_ratio_to_empty"] = ratio(r.homeOld.busyMsPerSecond(), r.homeEmpty.busyMsPerSecond());
        const bool basic = ours.renderedOnGuiThread && old.renderedOnGuiThread;
        const QByteArray loop = qgetenv("QSG_RENDER_LOOP");
        std::printf("render loop: %s (QSG_RENDER_LOOP=%s); %ld cores, load %.2f %.2f %.2f at start\n",
                    basic ? "basic, drawing on the GUI thread" : "threaded, drawing on a render thread",
                    loop.isEmpty() ? "unset" : loop.constData(), cores, load[0], load[1], load[2]);
        std::printf("grid of four, pictures/s per tile: new %.1f %.1f %.1f %.1f; old %.1f %.1f %.1f %.1f\n",
                    ours.picturesPerSecond(0), ours.picturesPerSecond(1), ours.picturesPerSecond(2),
                    ours.picturesPerSecond(3), old.picturesPerSecond(0), old.picturesPerSecond(1),
                    old.picturesPerSecond(2), old.picturesPerSecond(3));
        std::printf("GUI-thread CPU: new %.1f ms/s, %.3f ms/picture (%.3f over the idle grid's %.1f ms/s); "
                    "old %.1f ms/s, %.3f ms/picture (%.3f over idle); new/old per picture %.3f\n",
                    ours.busyMsPerSecond(), ours.busyMsPerPicture(), addedPerPicture(ours),
                    r.gridIdle.busyMsPerSecond(), old.busyMsPerSecond(), old.busyMsPerPicture(), addedPerPicture(old),
                    ratio(ours.busyMsPerPicture(), old.busyMsPerPicture()));
        std::printf("GUI thread held in synchronisation per picture: new %.3f ms, old %.3f ms\n",
                    ours.syncMsPerPicture(), old.syncMsPerPicture());
        std::printf("render per frame: new %.2f ms, old %.2f ms; frames/s new %.1f, old %.1f\n",
                    ours.renderMsPerFrame(), old.renderMsPerFrame(), ours.framesPerSecond(), old.framesPerSecond());
        std::printf("Home, four hidden outputs streaming, to empty Home: render %.2f, GUI CPU %.2f "
                    "(to the same Home without pictures: %.2f, %.2f); old path: render %.2f, GUI CPU %.2f\n",
                    ratio(r.homeNew.renderMsPerFrame(), r.homeEmpty.renderMsPerFrame()),
                    ratio(r.homeNew.busyMsPerSecond(), r.homeEmpty.busyMsPerSecond()),
                    ratio(r.homeNew.renderMsPerFrame(), r.homeIdle.renderMsPerFrame()),
                    ratio(r.homeNew.busyMsPerSecond(), r.homeIdle.busyMsPerSecond()),
                    ratio(r.homeOld.renderMsPerFrame(), r.homeEmpty.renderMsPerFrame()),
                    ratio(r.homeOld.busyMsPerSecond(), r.homeEmpty.busyMsPerSecond()));
        const double perPictureRatio = ratio(ours.busyMsPerPicture(), old.busyMsPerPicture());
        std::printf("goals: slowest tile %.1f >= 29 pictures/s %s; %.3f ms/picture <= 1 ms %s; "
                    "new/old %.3f <= 1/3 %s\n",
                    slowest, slowest >= 29 ? "met" : "missed", ours.busyMsPerPicture(),
                    ours.busyMsPerPicture() <= 1.0 ? "met" : "missed", perPictureRatio,
                    perPictureRatio <= 1.0 / 3 ? "met" : "missed");
        std::fflush(stdout);
    }
}
BENCHMARK(BM_GridPictures)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
