// Lobby meetings hold a hundred rows and more, and every status or name change
// reaches each filter attached to the sessions model (the teacher filter
// checks the changed row, the split-view filters sort by name). Each case
// applies the same updates to a model with all the meeting's filters attached
// and, alternated with it (A B B A), to a bare model (the baseline); reports
// the ratio and each side's cost per update (us_per_update, bare_...), which
// stays flat from 100 to 500 rows when an update touches only its own row.
// Log output is dropped (a session logs each status change), so where stderr
// goes does not weigh on the figures.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target meeting_sessionsmodel_bench
//   run: build/bench/bench/meeting/meeting_sessionsmodel_bench
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"
#include "meeting/splitviewmanager.h"
#include "meeting/teacherfilterproxymodel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonObject>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void fill(nuvel::SessionsModel& model, int rows)
{
    for (int i = 0; i < rows; ++i)
        model.addSession(new nuvel::Session(QJsonObject{{"uid", QString::number(i)},
                                                        {"name", QStringLiteral("client %1").arg(i)},
                                                        {"webSocket", i % 2 == 0}}));
}

constexpr int kUpdates = 1000;

// 1,000 updates: names and statuses alternate over the rows.
void update(nuvel::SessionsModel& model, int round)
{
    const int rows = model.rowCount();
    for (int i = 0; i < kUpdates; ++i) {
        nuvel::Session* session = model.sessionAt(i % rows);
        if (i % 2 == 0)
            session->setName(QStringLiteral("client %1.%2").arg(i).arg(round));
        else
            session->setStatus(session->status() == nuvel::Session::SessionIdle ? nuvel::Session::SessionInitialized
                                                                                : nuvel::Session::SessionIdle);
    }
}

void BM_UpdatesWithAllFilters(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "meeting_sessionsmodel_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);

    const int rows = int(state.range(0));
    nuvel::SessionsModel filtered;
    fill(filtered, rows);
    nuvel::splitview::SplitViewManager splitView(&filtered);
    splitView.setSortByName(true);
    nuvel::teacher::TeacherFilterProxyModel teachers;
    teachers.setSourceModel(&filtered);
    teachers.setFilterRole(nuvel::SessionsModel::TeacherStatusRole);
    teachers.setFilterValue(nuvel::Session::TeacherStatusActive);

    nuvel::SessionsModel bare;
    fill(bare, rows);

    Clock::duration ours{};
    Clock::duration baseline{};
    int round = 0;
    const auto timed = [&round](nuvel::SessionsModel& model, Clock::duration& total) {
        const auto start = Clock::now();
        update(model, round);
        total += Clock::now() - start;
    };
    for (auto _ : state) {
        ++round;
        // A B B A: a change of the machine's load weighs on both.
        if (round % 2 != 0) {
            timed(filtered, ours);
            timed(bare, baseline);
        } else {
            timed(bare, baseline);
            timed(filtered, ours);
        }
    }
    const double updates = double(kUpdates) * double(state.iterations());
    const auto usPerUpdate = [updates](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / updates;
    };
    state.counters["us_per_update"] = usPerUpdate(ours);
    state.counters["bare_us_per_update"] = usPerUpdate(baseline);
    state.counters["ratio_to_bare_model"] = static_cast<double>(ours.count()) / static_cast<double>(baseline.count());
}

BENCHMARK(BM_UpdatesWithAllFilters)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
