#pragma once

#include "libs/analytics/storage.h"

#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace analytics {

// The SQLite file that holds unsent payloads ("events") and the client session
// ("sessions"). One connection serves both, so the tracker never waits on itself;
// every operation holds the object's mutex, so the tracking thread and the
// emitter thread may call in at the same time.
class QV_ANALYTICS_EXPORT QVSqliteStorage : public snowplow::EventStore, public snowplow::SessionStore
{
public:
    // Throws std::runtime_error when the file cannot be opened or prepared.
    explicit QVSqliteStorage(const std::string& db_path);
    ~QVSqliteStorage() override;

    QVSqliteStorage(const QVSqliteStorage&) = delete;
    QVSqliteStorage& operator=(const QVSqliteStorage&) = delete;

    void add_event(const snowplow::Payload& payload) override;
    // Rows whose data no longer parses are deleted (when the file allows) and never returned.
    void get_event_rows_batch(std::list<snowplow::EventRow>* event_list, int number_to_get) override;
    [[nodiscard]] bool delete_event_rows_with_ids(const std::list<int>& ids_to_delete) override;

    std::unique_ptr<nlohmann::json> get_session() override;
    void set_session(const nlohmann::json& session_data) override;
    void delete_session() override;

    // The number of event rows, or -1 when it cannot be read.
    int count_all_event_rows();
    void delete_all_event_rows();
    void get_all_event_rows(std::list<snowplow::EventRow>* event_list);

    const std::string& db_path() const { return m_db_path; }

private:
    // Runs one event-row query; returns false when SQLite failed (already reported).
    bool selectEventRows(const std::string& query, const char* what, std::list<snowplow::EventRow>* out,
                         std::list<int>* unreadable);
    bool exec(const std::string& query, const char* what);
    bool dropUnreadable(const std::list<int>& ids);

    std::string m_db_path;
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_add_stmt = nullptr;
};

} // namespace analytics
