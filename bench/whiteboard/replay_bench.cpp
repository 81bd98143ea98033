// Replaying a stored board onto a canvas (WhiteBoardManager::setCanvas) with
// 500, 2,000 and 5,000 stored strokes of 50 points, against building the same
// models from their shape JSON alone, timed in the same run (ratio_to_models).
// Runs on the offscreen platform with HOME in a temporary folder; no display
// is needed. Read the ratio counter; absolute times depend on the machine.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target whiteboard_replay_bench
//   run: build/bench/bench/whiteboard/whiteboard_replay_bench
#include "whiteboard/penmodel.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/whiteboardcanvas.h"
#include "whiteboard/whiteboardmanager.h"

#include "offscreenapp.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

QJsonObject strokeJson(int index)
{
    PenModel pen;
    pen.setType(QuivraTypes::Pen);
    pen.setLineColor(Qt::black);
    pen.setLineWidth(6);
    pen.setCurrentState(QuivraTypes::Drawed);
    pen.setPosition(QPointF(0, 0));
    pen.setSize(QSizeF(1920, 1080));
    const QPointF origin((index % 40) * 45.0, (index / 40 % 25) * 40.0);
    for (int i = 0; i < 50; ++i)
        pen.addPoint(origin + QPointF(i * 0.8, std::sin(i * 0.2) * 15));
    QJsonObject json;
    pen.toJson(json);
    return json;
}

void BM_SetCanvasReplay(benchmark::State& state)
{
    ensureOffscreenApplication("replay_bench");
    const int count = int(state.range(0));
    nuvel::WhiteBoardManager manager;
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<ShapeModel> model(ShapeFactory::instance().create(strokeJson(i)));
        manager.addShape(model.get());
    }
    WhiteboardCanvas canvas;
    canvas.setSize(QSizeF(1920, 1080));
    double replay = 0;
    double models = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        manager.setCanvas(&canvas);
        replay += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        manager.releaseCanvas();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        start = Clock::now();
        const QList<QJsonObject> stored = manager.shapes();
        for (const QJsonObject& json : stored)
            delete ShapeFactory::instance().create(json);
        models += std::chrono::duration<double>(Clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["ratio_to_models"] = models > 0 ? replay / models : 0;
}
BENCHMARK(BM_SetCanvasReplay)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
