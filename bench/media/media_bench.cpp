// Two media paths, each with its baseline measured in the same run:
// - a 1 GiB local copy by FileCopier (1 MiB chunks, a progress signal per
//   chunk) against `cp` of the same file on the same volume (warm cache);
// - the list message of 200 items against building the items' JSON alone.
// Reports ratio_to_baseline. The copy writes 2 GiB into the temporary folder
// (TMPDIR); run it by hand on a machine with the room.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target media_bench
//   run: build/bench/bench/media/media_bench
#include "media/filecopier.h"
#include "media/medialistmodel.h"
#include "media/medialistsignaling.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

using namespace nuvel::media;

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "media_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

void BM_FileCopierAgainstCp(benchmark::State& state)
{
    app();
    QTemporaryDir dir;
    const QString source = dir.filePath("source.mp4");
    const qint64 size = state.range(0) * 1048576;
    if (!run("sh", {"-c", QStringLiteral("head -c %1 /dev/urandom > '%2'").arg(size).arg(source)})) {
        state.SkipWithError("cannot make the source file");
        return;
    }
    FileMedia media;
    media.setId("bench");
    qint64 copierNs = 0;
    qint64 cpNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        run("cp", {source, dir.filePath("cp.mp4")});
        cpNs += timer.nsecsElapsed();
        QFile::remove(dir.filePath("cp.mp4"));

        bool ok = false;
        FileCopier copier(&media, source, dir.filePath("copy.mp4"));
        QObject::connect(&copier, &FileCopier::copyFinished, [&](MediaPtr, bool result) { ok = result; });
        timer.start();
        copier.start();
        copier.wait();
        copierNs += timer.nsecsElapsed();
        // Progress reports queued to this thread are part of the price.
        QCoreApplication::processEvents();
        QFile::remove(dir.filePath("copy.mp4"));
        if (!ok)
            state.SkipWithError("the copy failed");
    }
    state.counters["cp_ms"] = double(cpNs) / 1e6 / double(state.iterations());
    state.counters["copier_ms"] = double(copierNs) / 1e6 / double(state.iterations());
    state.counters["ratio_to_baseline"] = double(copierNs) / double(cpNs);
    state.SetBytesProcessed(size * state.iterations());
}
BENCHMARK(BM_FileCopierAgainstCp)->Arg(1024)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ListMessageAgainstItsJson(benchmark::State& state)
{
    app();
    MediaListModel list;
    for (int i = 0; i < state.range(0); ++i) {
        if (i % 2) {
            list.append(new WebMedia(QStringLiteral("https://example.org/page/%1").arg(i),
                                     QStringLiteral("https://example.org/page/%1").arg(i), "Ann", "c1",
                                     Media::StatusReady));
        } else {
            list.append(new FileMedia(QStringLiteral("document-%1.pdf").arg(i), 1000000, "Ann", "c1", Media::TypePDF,
                                      Media::StatusReady));
        }
        list.items().last()->setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
    constexpr int kRounds = 200;
    QElapsedTimer timer;
    qint64 messageNs = 0;
    qint64 jsonNs = 0;
    for (auto _ : state) {
        timer.start();
        for (int i = 0; i < kRounds; ++i) {
            QJsonArray items;
            for (const MediaPtr& media : list.items())
                items.append(media->toJson());
            benchmark::DoNotOptimize(items);
        }
        jsonNs += timer.nsecsElapsed();
        timer.start();
        for (int i = 0; i < kRounds; ++i)
            benchmark::DoNotOptimize(MediaListSignaling::mediaListMessage("admin-receiver", "all", &list));
        messageNs += timer.nsecsElapsed();
    }
    const double rounds = double(state.iterations()) * kRounds;
    state.counters["message_us"] = double(messageNs) / 1e3 / rounds;
    state.counters["json_alone_us"] = double(jsonNs) / 1e3 / rounds;
    state.counters["ratio_to_baseline"] = double(messageNs) / double(jsonNs);
}
BENCHMARK(BM_ListMessageAgainstItsJson)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
