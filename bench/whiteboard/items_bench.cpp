// Scene-graph and raster paths of the whiteboard items, each against
// baselines timed in the same run. Runs on the offscreen platform; no
// display is needed. Read the ratio counters; absolute times depend on the
// machine.
// - Pen input per point at stroke lengths 100, 1,000 and 5,000: the model's
//   addPoint plus the repaint that re-tessellates the current segment,
//   against filling a geometry of the same vertex count from a prepared array
//   (ratio_to_fill) and against re-tessellating the whole stroke
//   (ratio_to_whole; below 1 is the point of segmenting).
// - Eraser layer paint over 1,000 strokes, of a 64x64 area and of the whole
//   board, against plain QPainter::drawPath of every stroke (ratio).
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target whiteboard_items_bench
//   run: build/bench/bench/whiteboard/whiteboard_items_bench
#include "whiteboard/noisereductionsmooth.h"
#include "whiteboard/penitem.h"
#include "whiteboard/pixelerasableimage.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/strokegeometry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSGGeometry>
#include <QSGNode>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "items_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

QPointF strokePoint(int i, QPointF origin = QPointF(0, 0))
{
    return origin + QPointF(i * 0.8 + std::sin(i * 0.05) * 60, 300 + std::cos(i * 0.031) * 200);
}

PenItem* newPen(int width = 6)
{
    auto* item = static_cast<PenItem*>(ShapeFactory::instance().createItem(QuivraTypes::Pen, nullptr));
    item->shapeModel()->setLineColor(Qt::black);
    item->shapeModel()->setLineWidth(width);
    item->shapeModel()->setBrushColor(Qt::transparent);
    item->shapeModel()->setPosition(QPointF(0, 0));
    return item;
}

void deleteItem(QQuickItem* item)
{
    delete item;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Repaints the way the scene graph does while the GUI thread waits.
struct Repainter
{
    QSGNode itemNode;
    QSGNode* paintNode = nullptr;

    void repaint(PenItem* pen)
    {
        QSGNode* node = pen->shapeModel()->smoothing()->updatePaintNode(pen, paintNode, nullptr);
        if (node && !node->parent())
            itemNode.appendChildNode(node);
        paintNode = node;
    }
};

void BM_PenInputPerPoint(benchmark::State& state)
{
    ensureApplication();
    const int length = int(state.range(0));
    const int measured = 50;
    double input = 0;
    double filling = 0;
    double whole = 0;
    for (auto _ : state) {
        PenItem* pen = newPen();
        auto repainter = std::make_unique<Repainter>();
        for (int i = 0; i < length; ++i) {
            pen->addPoint(strokePoint(i));
            repainter->repaint(pen);
        }

        const auto t0 = Clock::now();
        for (int i = length; i < length + measured; ++i) {
            pen->addPoint(strokePoint(i));
            repainter->repaint(pen);
        }
        const auto t1 = Clock::now();
        input += seconds(t1 - t0) / measured;

        // The same vertex count copied from a prepared array.
        const QPen style(QBrush(Qt::black), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        std::unique_ptr<QSGGeometry> segment(
            strokegeometry::strokeGeometry(pen->shapeModel()->smoothing()->segmentPath(), style));
        const int vertices = segment->vertexCount();
        std::vector<float> prepared(size_t(vertices) * 2, 1.0f);
        const auto t2 = Clock::now();
        QSGGeometry filled(QSGGeometry::defaultAttributes_Point2D(), vertices);
        std::memcpy(filled.vertexData(), prepared.data(), prepared.size() * sizeof(float));
        benchmark::DoNotOptimize(filled.vertexData());
        const auto t3 = Clock::now();
        filling += seconds(t3 - t2);

        // One repaint that tessellates the whole stroke instead.
        const auto t4 = Clock::now();
        std::unique_ptr<QSGGeometry> all(
            strokegeometry::strokeGeometry(pen->shapeModel()->smoothing()->fullPath(), style));
        benchmark::DoNotOptimize(all->vertexCount());
        const auto t5 = Clock::now();
        whole += seconds(t5 - t4);

        repainter.reset();
        deleteItem(pen);
    }
    state.counters["us_per_point"] = input * 1e6 / state.iterations();
    state.counters["ratio_to_fill"] = input / filling;
    state.counters["ratio_to_whole"] = input / whole;
}
BENCHMARK(BM_PenInputPerPoint)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 finished strokes of 200 points spread over a 1920x1080 board.
struct Board
{
    Board()
    {
        ensureApplication();
        layer = std::make_unique<PixelErasableImage>();
        layer->setLayerWidth(1920);
        layer->setLayerHeight(1080);
        for (int s = 0; s < 1000; ++s) {
            PenItem* pen = newPen(4);
            const QPointF origin((s * 137) % 1700, (s * 71) % 700 - 200);
            for (int i = 0; i < 200; ++i)
                pen->addPoint(origin + QPointF(i, 40 * std::sin((i + s) * 0.07)));
            pen->finishShape();
            pen->markDrawn();
            pen->model()->setCreationDate(s);
            strokes.push_back(pen);
            layer->addShape(pen);
            paths.push_back(pen->shapeModel()->pathCopy().translated(pen->position()));
        }
        image = QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        paintLayer(); // takes the areas queued by the adds
    }
    ~Board()
    {
        layer.reset();
        for (PenItem* pen : strokes)
            deleteItem(pen);
    }

    double paintLayer()
    {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const auto t0 = Clock::now();
        layer->paint(&painter);
        return seconds(Clock::now() - t0);
    }

    double drawAll()
    {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const auto t0 = Clock::now();
        for (const QPainterPath& path : paths)
            painter.drawPath(path);
        return seconds(Clock::now() - t0);
    }

    std::unique_ptr<PixelErasableImage> layer;
    std::vector<PenItem*> strokes;
    std::vector<QPainterPath> paths;
    QImage image;
};

void BM_LayerPaint(benchmark::State& state)
{
    static Board board;
    const bool small = state.range(0) == 0;
    double painting = 0;
    double drawing = 0;
    PenItem* dab = newPen(4);
    // Two points 10 apart: with the stroke's margins a 64x64 area.
    dab->addPoint(QPointF(900, 500));
    dab->addPoint(QPointF(910, 510));
    dab->finishShape();
    dab->markDrawn();
    dab->model()->setCreationDate(5000);
    for (auto _ : state) {
        if (small) {
            board.layer->addShape(dab);
            painting += board.paintLayer();
            board.layer->removeShape(dab);
            board.paintLayer();
        } else {
            board.layer->repaintAll();
            painting += board.paintLayer();
        }
        drawing += board.drawAll();
    }
    state.counters["area_px"] = small ? double(PixelErasableImage::shapeRect(dab).width()) : 1920.0;
    state.counters["ratio"] = painting / drawing;
    deleteItem(dab);
}
BENCHMARK(BM_LayerPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
