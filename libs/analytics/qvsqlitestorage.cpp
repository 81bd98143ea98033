/*
 * Keeps event payloads and the client session as JSON text in a SQLite file. add_event() inserts
 * through a statement prepared once; a batch read hands rows out in id order but leaves the
 * readable ones in place until delete_event_rows_with_ids() removes them, so an unsent event
 * survives a restart. Operations that touch the database lock m_mutex and then call exec(),
 * selectEventRows() or dropUnreadable(), which expect it to be held and must not lock it again.
 * SQLite failures after construction are written to stderr, not thrown.
 */
#include "libs/analytics/qvsqlitestorage.h"

#include "libs/analytics/trackerutils.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace analytics {

namespace {

// A lock held by another process (or a backup tool) is waited for, not turned into a lost event.
constexpr int kBusyTimeoutMs = 5000;
// Queries that refill a batch past unreadable rows; each reads further on.
constexpr int kMaxRefills = 8;

// Makes the text for an IN (...) list: 3, 5, 9 gives "3,5,9". The values are ints, so they need no
// quoting. Callers deal with an empty list before they get here.
std::string idList(const std::list<int>& ids)
{
    std::string out;
    for (int id : ids) {
        if (!out.empty())
            out += ",";
        out += std::to_string(id);
    }
    return out;
}

// Carries two output lists through the single void* that sqlite3_exec() hands to its callback. It
// owns neither; both must outlive the query.
struct RowCollector
{
    std::list<snowplow::EventRow>* rows;
    std::list<int>* unreadable;
};

// Runs once per result row. It returns 0 even for a bad row, because another value would abort the
// query and lose the rows after it. Columns are found by name, so their order in SELECT * does not
// matter.
int collectEventRow(void* arg, int columns, char** values, char** names)
{
    auto* c = static_cast<RowCollector*>(arg);
    snowplow::EventRow row;
    const char* data = nullptr;
    for (int i = 0; i < columns; ++i) {
        if (std::strcmp(names[i], "id") == 0)
            row.id = static_cast<int>(std::strtol(values[i] ? values[i] : "-1", nullptr, 10));
        else if (std::strcmp(names[i], "data") == 0)
            data = values[i];
    }
    // The catch keeps parse errors from unwinding through SQLite's C code. A NULL column is parsed
    // as "", which fails and puts the row among the unreadable ones.
    try {
        nlohmann::json j = nlohmann::json::parse(data ? data : "");
        if (!j.is_object())
            throw std::invalid_argument("not a JSON object");
        // Strings are taken without their quotes, other values as JSON text: {"e":"ue","n":5}
        // gives e = ue and n = 5.
        for (auto it = j.begin(); it != j.end(); ++it)
            row.event[it.key()] = it->is_string() ? it->get<std::string>() : snowplow::compact_json(*it);
    } catch (const std::exception& e) {
        std::cerr << "ERROR: Dropping unreadable event row " << row.id << ": " << e.what() << std::endl;
        c->unreadable->push_back(row.id);
        return 0;
    }
    c->rows->push_back(std::move(row));
    return 0;
}

// An unreadable session is logged and skipped but not deleted; the next set_session() overwrites
// it.
int collectSession(void* arg, int columns, char** values, char** names)
{
    auto* sessions = static_cast<std::list<nlohmann::json>*>(arg);
    for (int i = 0; i < columns; ++i) {
        if (std::strcmp(names[i], "data") != 0)
            continue;
        try {
            sessions->push_back(nlohmann::json::parse(values[i] ? values[i] : ""));
        } catch (const std::exception& e) {
            std::cerr << "ERROR: Ignoring unreadable session row: " << e.what() << std::endl;
        }
    }
    return 0;
}

int readCount(void* arg, int columns, char** values, char**)
{
    if (columns > 0 && values[0])
        *static_cast<int*>(arg) = static_cast<int>(std::strtol(values[0], nullptr, 10));
    return 0;
}

} // namespace

QVSqliteStorage::QVSqliteStorage(const std::string& db_path)
    : m_db_path(db_path)
{
    // A constructor that throws gets no destructor call, so statement and connection are released
    // here. Both SQLite calls accept null, which lets this run at any stage. It always throws, so
    // code after a fail() call is not reached.
    auto fail = [this](const std::string& message) {
        sqlite3_finalize(m_add_stmt);
        sqlite3_close(m_db);
        m_add_stmt = nullptr;
        m_db = nullptr;
        throw std::runtime_error(message);
    };

    if (sqlite3_open(m_db_path.c_str(), &m_db) != SQLITE_OK)
        fail(std::string("FATAL: Cannot open database: ") + (m_db ? sqlite3_errmsg(m_db) : "out of memory"));
    // Set before the first statement, since switching the journal mode may itself meet a lock.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);

    char* err = nullptr;
    auto take = [&err]() {
        std::string s = err ? err : "";
        sqlite3_free(err);
        err = nullptr;
        return s;
    };
    if (sqlite3_exec(m_db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, &err) != SQLITE_OK)
        fail("FATAL: Cannot enable WAL: " + take());
    // STRING is not a type SQLite knows, so the column gets numeric affinity. JSON text that
    // starts with a brace does not look like a number and is stored unchanged.
    if (sqlite3_exec(m_db, "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, data STRING);", nullptr,
                     nullptr, &err) != SQLITE_OK) {
        const std::string message = "FATAL: Cannot create events table: " + take();
        std::cerr << message << std::endl;
        fail(message);
    }
    if (sqlite3_exec(m_db, "CREATE TABLE IF NOT EXISTS sessions(id INTEGER PRIMARY KEY, data STRING);", nullptr,
                     nullptr, &err) != SQLITE_OK) {
        const std::string message = "FATAL: Cannot create sessions table: " + take();
        std::cerr << message << std::endl;
        fail(message);
    }
    // Prepared after the tables exist, because preparing looks up the table. It lives as long as
    // the object, so inserts do not parse the SQL again.
    const int rc = sqlite3_prepare_v2(m_db, "INSERT INTO events(data) values(?1);", -1, &m_add_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail("FATAL: Cannot prepare event insert statement: " + std::to_string(rc));
}

QVSqliteStorage::~QVSqliteStorage()
{
    sqlite3_finalize(m_add_stmt);
    sqlite3_close(m_db);
}

// The caller holds m_mutex. The text in what serves the log message alone.
bool QVSqliteStorage::exec(const std::string& query, const char* what)
{
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, query.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::cerr << "ERROR: Failed to execute " << what << ": " << rc << "; " << (err ? err : "") << std::endl;
        sqlite3_free(err);
        return false;
    }
    return true;
}

// The caller holds m_mutex. Rows collected before a failure stay in the lists, so a caller that
// wants nothing on failure passes temporary ones.
bool QVSqliteStorage::selectEventRows(const std::string& query, const char* what,
                                      std::list<snowplow::EventRow>* out, std::list<int>* unreadable)
{
    RowCollector collector{out, unreadable};
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, query.c_str(), collectEventRow, &collector, &err);
    if (rc != SQLITE_OK) {
        std::cerr << "ERROR: Failed to execute " << what << ": " << rc << "; " << (err ? err : "") << std::endl;
        sqlite3_free(err);
        return false;
    }
    return true;
}

bool QVSqliteStorage::dropUnreadable(const std::list<int>& ids)
{
    // A row left in place would come back at the head of every batch.
    if (ids.empty())
        return true;
    return exec("DELETE FROM events WHERE id in (" + idList(ids) + ");", "delete_range_query");
}

void QVSqliteStorage::add_event(const snowplow::Payload& payload)
{
    // Serialized before the lock is taken, so other threads wait for the insert alone.
    const std::string text = snowplow::compact_json(nlohmann::json(payload));
    std::lock_guard<std::mutex> lock(m_mutex);
    bool stepped = false;
    int rc = sqlite3_bind_text(m_add_stmt, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        std::cerr << "ERROR: Failed to bind payload to statement: " << rc << std::endl;
    } else if ((rc = sqlite3_step(m_add_stmt)) != SQLITE_DONE) {
        std::cerr << "ERROR: Failed to execute add_stmt: " << rc << std::endl;
    } else {
        stepped = true;
    }
    // After a failed step, reset repeats that step's error, which is already reported.
    rc = sqlite3_reset(m_add_stmt);
    if (rc != SQLITE_OK && stepped)
        std::cerr << "ERROR: Failed to reset add_stmt after insert: " << rc << std::endl;
    // Reset keeps bound values; clearing them frees SQLite's copy of the payload instead of
    // holding it until the next insert.
    sqlite3_clear_bindings(m_add_stmt);
}

// Example: 3 rows are wanted and row 2 of 1, 2, 3 is unreadable. The first query gives 1 and 3,
// last becomes 3 and one row is missing, so a refill asks for ids above 3 with LIMIT 1 and adds
// row 4. Row 2 is then deleted and the caller gets 1, 3, 4.
void QVSqliteStorage::get_event_rows_batch(std::list<snowplow::EventRow>* event_list, int number_to_get)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept apart from the caller's list, so that a failed first query leaves that list unchanged.
    std::list<snowplow::EventRow> rows;
    std::list<int> unreadable;
    if (!selectEventRows("SELECT * FROM events ORDER BY id ASC LIMIT " + std::to_string(number_to_get) + ";",
                         "select_range_query", &rows, &unreadable))
        return;
    // Unreadable rows are refilled from further on, so that a bad row does not
    // shorten the batch; each query starts past the last row seen, and their
    // number is bounded, so this ends even when the bad rows cannot be deleted.
    int last = -1;
    for (const auto& row : rows)
        last = std::max(last, row.id);
    for (int id : unreadable)
        last = std::max(last, id);
    for (int refill = 0; refill < kMaxRefills && !unreadable.empty(); ++refill) {
        const int missing = number_to_get - static_cast<int>(rows.size());
        // SQLite takes a negative LIMIT as no limit, so such a value must not reach the refill
        // query.
        if (missing <= 0)
            break;
        std::list<snowplow::EventRow> more;
        std::list<int> moreUnreadable;
        if (!selectEventRows("SELECT * FROM events WHERE id > " + std::to_string(last) + " ORDER BY id ASC LIMIT "
                                 + std::to_string(missing) + ";",
                             "select_range_query", &more, &moreUnreadable)
            || (more.empty() && moreUnreadable.empty()))
            break;
        for (const auto& row : more)
            last = std::max(last, row.id);
        for (int id : moreUnreadable)
            last = std::max(last, id);
        rows.splice(rows.end(), more);
        // A refill without bad rows has either filled the batch or reached the end of the table,
        // so another query would bring nothing.
        const bool again = !moreUnreadable.empty();
        unreadable.splice(unreadable.end(), moreUnreadable);
        if (!again)
            break;
    }
    // The result is not needed: rows that could not be deleted are found unreadable again by a
    // later read. A failed refill also ends up here, and the rows read so far are still handed
    // out.
    dropUnreadable(unreadable);
    event_list->splice(event_list->end(), rows);
}

// Ids that have no row are not an error, as DELETE then matches nothing; true means that the
// statement ran.
bool QVSqliteStorage::delete_event_rows_with_ids(const std::list<int>& ids_to_delete)
{
    if (ids_to_delete.empty())
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    return exec("DELETE FROM events WHERE id in (" + idList(ids_to_delete) + ");", "delete_range_query");
}

// Null stands alike for no stored session, an unreadable one and a failed query; the last two are
// logged.
std::unique_ptr<nlohmann::json> QVSqliteStorage::get_session()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::list<nlohmann::json> sessions;
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, "SELECT * FROM sessions WHERE id = 1;", collectSession, &sessions, &err);
    if (rc != SQLITE_OK) {
        std::cerr << "ERROR: Failed to execute select_all_query: " << rc << "; " << (err ? err : "") << std::endl;
        sqlite3_free(err);
    }
    if (sessions.empty())
        return nullptr;
    return std::make_unique<nlohmann::json>(sessions.front());
}

// The session lives in the row with id 1, the one get_session() reads, so REPLACE overwrites it
// and the table does not grow.
void QVSqliteStorage::set_session(const nlohmann::json& session_data)
{
    const std::string text = snowplow::compact_json(session_data);
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO sessions(id,data) values(?1, ?2);", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        std::cerr << "ERROR: Cannot prepare session insert statement: " << rc << std::endl;
        sqlite3_finalize(stmt);
        return;
    }
    if ((rc = sqlite3_bind_int(stmt, 1, 1)) != SQLITE_OK) {
        std::cerr << "ERROR: Failed to bind id to statement: " << rc << std::endl;
    } else if ((rc = sqlite3_bind_text(stmt, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT))
               != SQLITE_OK) {
        std::cerr << "ERROR: Failed to bind data to statement: " << rc << std::endl;
    } else if ((rc = sqlite3_step(stmt)) != SQLITE_DONE) {
        std::cerr << "ERROR: Failed to execute insert_stmt: " << rc << std::endl;
    } else if ((rc = sqlite3_reset(stmt)) != SQLITE_OK) {
        std::cerr << "ERROR: Failed to reset insert_stmt after insert: " << rc << std::endl;
    }
    // Reached after a failed bind or step too. A statement left open would keep sqlite3_close()
    // from closing the connection.
    sqlite3_finalize(stmt);
}

void QVSqliteStorage::delete_session()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    exec("DELETE FROM sessions;", "delete_all_query");
}

int QVSqliteStorage::count_all_event_rows()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stays -1 if no value arrives, which keeps "not read" apart from an empty table's 0.
    int count = -1;
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, "SELECT COUNT(*) FROM events;", readCount, &count, &err);
    if (rc != SQLITE_OK) {
        std::cerr << "ERROR: Failed to execute count_query: " << rc << "; " << (err ? err : "") << std::endl;
        sqlite3_free(err);
        return -1;
    }
    return count;
}

void QVSqliteStorage::delete_all_event_rows()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    exec("DELETE FROM events;", "delete_all_query");
}

// Appends straight to the caller's list, so rows read before an SQLite error remain there. The
// query has no ORDER BY, so callers must not count on an order.
void QVSqliteStorage::get_all_event_rows(std::list<snowplow::EventRow>* event_list)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::list<int> unreadable;
    selectEventRows("SELECT * FROM events;", "select_all_query", event_list, &unreadable);
    dropUnreadable(unreadable);
}

} // namespace analytics
