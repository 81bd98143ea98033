// Events stored per second by the analytics event store, against a bare SQLite
// insert of the same rows in the same WAL-mode file layout: all rows in one
// transaction (the bulk baseline) and one autocommit statement per row.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target analytics_eventstore_bench
//   run: build/bench/bench/analytics/analytics_eventstore_bench
#include "libs/analytics/qvsqlitestorage.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Two benchmarks set the store's time against raw SQLite calls on the same generated payloads.
// Each iteration works in a fresh temporary directory, so no database file carries over from one
// iteration to the next. The timing helper returns the length of each side's work, the loops add
// these up per side, and the counters divide the totals after the last iteration. Only the store's
// time goes to the benchmark library as the iteration time; the bare side shows up through the
// counters.
class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qv-analytics-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs the string's own
        // writable buffer.
        if (!mkdtemp(tmpl.data()))
            std::abort();
        m_path = tmpl;
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string file(const char* name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// About 1 KB, shaped like a tracker payload.
snowplow::Payload payload(int i)
{
    // The index makes each eid distinct and keeps its UUID length: i = 7 ends in 100000000007,
    // twelve digits.
    return {{"e", "ue"},
            {"eid", "6f1c2a9e-0000-4000-8000-" + std::to_string(100000000000 + i)},
            {"dtm", std::to_string(1765000000000LL + i)},
            {"p", "srv"},
            {"aid", "ReceiverWindows"},
            {"tna", "bench"},
            {"tv", "qv-analytics-1.0.0"},
            {"ue_px", std::string(400, 'u')},
            {"cx", std::string(500, 'c')}};
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens and closes its own connection, so a caller that times this call also times the setup of
// the file and table.
void bareInsert(const std::string& path, const std::vector<std::string>& rows, bool oneTransaction)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, data STRING);", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events(data) values(?1);", -1, &stmt, nullptr);
    if (oneTransaction)
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    for (const auto& text : rows) {
        // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because rows
        // outlives every step and is not changed here.
        sqlite3_bind_text(stmt, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_step(stmt);
        // A stepped statement must be reset before the next bind, which SQLite would otherwise
        // refuse.
        sqlite3_reset(stmt);
    }
    if (oneTransaction)
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    // sqlite3_close refuses to close a connection that still has an unfinalized statement, so this
    // comes first.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void BM_EventStoreAddEvent(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<snowplow::Payload> payloads;
    std::vector<std::string> texts;
    // Built before any timing starts, so the bare inserts get ready JSON text and their figures
    // include no serialization.
    for (int i = 0; i < n; ++i) {
        payloads.push_back(payload(i));
        texts.push_back(nlohmann::json(payloads.back()).dump());
    }

    double storeSeconds = 0, bulkSeconds = 0, singleSeconds = 0;
    for (auto _ : state) {
        TempDir dir;
        bulkSeconds += seconds([&] { bareInsert(dir.file("bulk.db"), texts, true); });
        singleSeconds += seconds([&] { bareInsert(dir.file("single.db"), texts, false); });
        const double s = seconds([&] {
            // Constructed and destroyed inside the timed work, to match the open and close that
            // bareInsert is timed with.
            analytics::QVSqliteStorage store(dir.file("store.db"));
            for (const auto& p : payloads)
                store.add_event(p);
        });
        storeSeconds += s;
        state.SetIterationTime(s);
    }
    const double rows = double(n) * double(state.iterations());
    state.counters["events_per_s"] = rows / storeSeconds;
    state.counters["bulk_rows_per_s"] = rows / bulkSeconds;
    state.counters["single_rows_per_s"] = rows / singleSeconds;
    // Time over time, so higher is better for the store: 1 s for bulk and 2 s for the store give
    // 0.5, half the bulk speed.
    state.counters["ratio_to_bulk"] = bulkSeconds / storeSeconds;
    state.counters["ratio_to_single"] = singleSeconds / storeSeconds;
}
BENCHMARK(BM_EventStoreAddEvent)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One emitter round: read the 500 oldest rows and delete them, against the same
// SELECT and DELETE on a bare connection.
void BM_EventStoreBatchReadAndDelete(benchmark::State& state)
{
    constexpr int kBatch = 500;
    // 10000 rows, which 20 rounds of 500 use up exactly, so no round finds a short batch.
    const int rows = kBatch * 20;
    std::vector<std::string> texts;
    for (int i = 0; i < rows; ++i)
        texts.push_back(nlohmann::json(payload(i)).dump());

    double storeSeconds = 0, bareSeconds = 0;
    int rounds = 0;
    for (auto _ : state) {
        // Declared before the store, so it is destroyed after it and the directory goes once the
        // store is gone.
        TempDir dir;
        bareInsert(dir.file("bare.db"), texts, true);
        // The store later opens a file filled by the bare insert, so both sides start from equal
        // rows and the filling stays untimed.
        bareInsert(dir.file("store.db"), texts, true);
        sqlite3* db = nullptr;
        sqlite3_open(dir.file("bare.db").c_str(), &db);
        bareSeconds += seconds([&] {
            for (int r = 0; r < rows / kBatch; ++r) {
                sqlite3_stmt* stmt = nullptr;
                // The literal 500 has to stay equal to kBatch, or the two sides would read
                // different batch sizes.
                sqlite3_prepare_v2(db, "SELECT id, data FROM events ORDER BY id ASC LIMIT 500;", -1, &stmt, nullptr);
                int last = 0;
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    // Ids ascend, so the last one read is the batch's highest: the first round
                    // ends at 500 and the delete removes ids 1 to 500.
                    last = sqlite3_column_int(stmt, 0);
                    benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
                }
                sqlite3_finalize(stmt);
                sqlite3_exec(db, ("DELETE FROM events WHERE id <= " + std::to_string(last) + ";").c_str(), nullptr,
                             nullptr, nullptr);
            }
        });
        sqlite3_close(db);

        analytics::QVSqliteStorage store(dir.file("store.db"));
        const double s = seconds([&] {
            for (int r = 0; r < rows / kBatch; ++r) {
                std::list<snowplow::EventRow> batch;
                store.get_event_rows_batch(&batch, kBatch);
                std::list<int> ids;
                for (const auto& row : batch)
                    ids.push_back(row.id);
                // A failed delete would leave the same rows for the next round and spoil the
                // figures, so the run stops.
                if (!store.delete_event_rows_with_ids(ids))
                    std::abort();
            }
        });
        storeSeconds += s;
        // Adds 20 per iteration, 60 over the three registered below.
        rounds += rows / kBatch;
        state.SetIterationTime(s);
    }
    state.counters["batches_per_s"] = rounds / storeSeconds;
    state.counters["ratio_to_bare"] = bareSeconds / storeSeconds;
}
BENCHMARK(BM_EventStoreBatchReadAndDelete)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
