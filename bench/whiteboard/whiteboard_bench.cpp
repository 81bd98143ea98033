// Whiteboard hot paths, each against a baseline timed in the same run:
// - stroke smoothing per point against a plain copy of the same points;
// - the manager storing and listing 10,000 shapes against parsing their JSON alone.
// Read the "ratio" counter; absolute times depend on the machine.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target whiteboard_bench
//   run: build/bench/bench/whiteboard/whiteboard_bench
#include "whiteboard/fixedshapemodel.h"
#include "whiteboard/noisereductionsmooth.h"
#include "whiteboard/penmodel.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/whiteboardmanager.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QVector<QPointF> strokePoints(int n)
{
    QVector<QPointF> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i)
        points.append(QPointF(std::sin(i * 0.01) * 800 + i * 0.05, std::cos(i * 0.013) * 400 + i * 0.1));
    return points;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The baseline: a plain copy of the same points into a fresh array.
double copySeconds(const QVector<QPointF>& points)
{
    const auto t0 = Clock::now();
    QVector<QPointF> copy;
    copy.reserve(points.size());
    for (const QPointF& p : points)
        copy.append(p);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    return seconds(Clock::now() - t0);
}

void BM_StrokeSmoothingPerPoint(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QVector<QPointF> points = strokePoints(n);
    double smoothing = 0;
    double copying = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        NoiseReductionSmooth smooth;
        for (int i = 0; i < n; ++i) {
            smooth.addPoint(points.at(i), QPointF(0, 0));
            if (i % 3 == 0) // a repaint every few points, as while drawing
                smooth.startSegmentIfDue();
        }
        benchmark::DoNotOptimize(smooth.fullPath().elementCount());
        auto t1 = Clock::now();
        const double copied = copySeconds(points);
        smoothing += seconds(t1 - t0);
        copying += copied;
    }
    state.counters["ns_per_point"] = benchmark::Counter(smoothing * 1e9 / (double(n) * state.iterations()));
    state.counters["ratio"] = smoothing / copying;
}
BENCHMARK(BM_StrokeSmoothingPerPoint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The pen model's whole point input (smoothing, frame, path lock, growth).
void BM_PenModelPerPoint(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QVector<QPointF> points = strokePoints(n);
    double drawing = 0;
    double copying = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        PenModel pen;
        pen.setPosition(QPointF(0, 0));
        for (const QPointF& p : points)
            pen.addPoint(p);
        benchmark::DoNotOptimize(pen.points().size());
        auto t1 = Clock::now();
        const double copied = copySeconds(points);
        drawing += seconds(t1 - t0);
        copying += copied;
    }
    state.counters["ns_per_point"] = benchmark::Counter(drawing * 1e9 / (double(n) * state.iterations()));
    state.counters["ratio"] = drawing / copying;
}
BENCHMARK(BM_PenModelPerPoint)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ManagerStoreAndList(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<std::unique_ptr<ShapeModel>> models;
    QJsonArray array;
    for (int i = 0; i < n; ++i) {
        auto line = std::make_unique<LineModel>();
        line->addPoint(QPointF(i, 0));
        line->addPoint(QPointF(i + 40, 30));
        QJsonObject json;
        line->toJson(json);
        array.append(json);
        models.push_back(std::move(line));
    }
    const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Compact);
    double storing = 0;
    double parsing = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        nuvel::WhiteBoardManager manager;
        for (const auto& model : models)
            manager.addShape(model.get());
        const QList<QJsonObject> listed = manager.shapes();
        benchmark::DoNotOptimize(listed.size());
        auto t1 = Clock::now();
        const QJsonDocument parsed = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(parsed.array().size());
        auto t2 = Clock::now();
        storing += seconds(t1 - t0);
        parsing += seconds(t2 - t1);
    }
    state.counters["ratio"] = storing / parsing;
}
BENCHMARK(BM_ManagerStoreAndList)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
