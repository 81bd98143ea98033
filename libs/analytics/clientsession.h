#pragma once

#include "libs/analytics/selfdescribingjson.h"
#include "libs/analytics/storage.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace snowplow {

struct SessionConfiguration
{
    // Throws std::invalid_argument for an empty database path.
    SessionConfiguration(std::string db_path, uint64_t foreground_timeout_ms, uint64_t background_timeout_ms);

    std::string db_path;
    uint64_t foreground_timeout;
    uint64_t background_timeout;
};

// The client session sent with every event: a session ends after a timeout
// without events (the background timeout while the program is in the background),
// and its identity survives restarts in the session store.
class ClientSession
{
public:
    ClientSession(std::shared_ptr<SessionStore> store, uint64_t foreground_timeout_ms, uint64_t background_timeout_ms);
    ~ClientSession();

    // Starts a new session when the current one timed out; returns the session context.
    SelfDescribingJson update_and_get_session_context(const std::string& event_id);
    void set_is_background(bool is_background);

private:
    nlohmann::json stateJson() const;

    std::shared_ptr<SessionStore> m_store;
    uint64_t m_foreground_timeout;
    uint64_t m_background_timeout;

    std::mutex m_mutex;
    bool m_is_background = false;
    std::string m_user_id;
    std::string m_session_id;
    std::string m_previous_session_id;
    std::string m_first_event_id;
    int64_t m_session_index = 0;
    int64_t m_last_activity_ms = 0;
};

} // namespace snowplow
