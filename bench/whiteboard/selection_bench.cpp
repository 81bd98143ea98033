// One move of a selection rubber band (WhiteboardCanvas::markShapesInArea)
// over 2,000 shapes, a quarter of them rotated, against a bare
// QRectF::intersects loop over the same rectangles, timed in the same run
// (ratio_to_intersects). Runs on the offscreen platform; read the ratio, not
// the absolute times.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target whiteboard_selection_bench
//   run: build/bench/bench/whiteboard/whiteboard_selection_bench
#include "whiteboard/fixedshapemodel.h"
#include "whiteboard/ishape.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/whiteboardcanvas.h"

#include "offscreenapp.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

void BM_MarkShapesInArea(benchmark::State& state)
{
    ensureOffscreenApplication("selection_bench");
    const int count = int(state.range(0));
    WhiteboardCanvas canvas;
    canvas.setSize(QSizeF(1920, 1080));
    QVector<QRectF> rects;
    for (int i = 0; i < count; ++i) {
        auto* model = new RectangleModel();
        model->setType(QuivraTypes::Rectangle);
        model->setLineColor(Qt::black);
        model->setLineWidth(4);
        const QPointF origin((i % 50) * 38.0, (i / 50) * 26.0);
        model->setPosition(origin);
        model->setSize(QSizeF(30, 20));
        model->setStartPoint(QPointF(2, 2));
        model->setEndPoint(QPointF(28, 18));
        if (i % 4 == 0)
            model->setRotation(30);
        model->setCurrentState(QuivraTypes::Drawed);
        canvas.addShapeFromModel(model, false, true);
        rects.append(QRectF(origin, QSizeF(30, 20)));
    }
    const QRectF band(400, 200, 600, 400);
    double marks = 0;
    double bare = 0;
    int hits = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        canvas.markShapesInArea(band);
        marks += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        start = Clock::now();
        for (const QRectF& rect : qAsConst(rects))
            hits += band.intersects(rect) ? 1 : 0;
        bare += std::chrono::duration<double>(Clock::now() - start).count();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(hits);
    state.counters["shapes"] = canvas.getShapesNumber();
    state.counters["ratio_to_intersects"] = bare > 0 ? marks / bare : 0;
}
BENCHMARK(BM_MarkShapesInArea)->Arg(2000)->Unit(benchmark::kMicrosecond)->Iterations(50);

} // namespace
