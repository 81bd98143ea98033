// Stored event rows as the emitter reads them back: whatever bytes a row holds,
// reading never crashes, an unreadable row is removed, and a readable one comes
// back as a payload.
#include "libs/analytics/qvsqlitestorage.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

struct Fixture
{
    Fixture()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qv-analytics-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        dir = tmpl;
        const std::string db = (dir / "events.db").string();
        store = std::make_unique<analytics::QVSqliteStorage>(db);
        sqlite3_open(db.c_str(), &raw);
        sqlite3_busy_timeout(raw, 5000);
        sqlite3_prepare_v2(raw, "INSERT INTO events(data) VALUES(?1);", -1, &insert, nullptr);
    }
    ~Fixture()
    {
        sqlite3_finalize(insert);
        sqlite3_close(raw);
        store.reset();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    std::unique_ptr<analytics::QVSqliteStorage> store;
    sqlite3* raw = nullptr; // a second writer, as another process would be
    sqlite3_stmt* insert = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture f;
    sqlite3_bind_text(f.insert, 1, reinterpret_cast<const char*>(data), static_cast<int>(size), SQLITE_TRANSIENT);
    sqlite3_step(f.insert);
    sqlite3_reset(f.insert);

    std::list<snowplow::EventRow> rows;
    f.store->get_event_rows_batch(&rows, 10);
    if (rows.empty() && f.store->count_all_event_rows() != 0)
        std::abort(); // an unreadable row stayed behind
    f.store->delete_all_event_rows();
    return 0;
}
