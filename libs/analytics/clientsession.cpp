/*
 * Keeps the identity of the user and of the running session, and decides for each event whether a
 * new session begins. The constructor restores the state from the session store, every event
 * passes through update_and_get_session_context, and the destructor saves the state again. One
 * mutex guards the state against concurrent calls.
 */
#include "libs/analytics/clientsession.h"

#include "libs/analytics/trackerutils.h"

#include <stdexcept>

namespace snowplow {

namespace {
const char* const kSessionSchema = "iglu:com.snowplowanalytics.snowplow/client_session/jsonschema/1-0-1";

std::string textOf(const nlohmann::json& j, const char* key)
{
    // A missing key or a value of another type gives an empty string, so damaged saved state does
    // not throw.
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t numberOf(const nlohmann::json& j, const char* key)
{
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}
} // namespace

SessionConfiguration::SessionConfiguration(std::string path, uint64_t foreground_timeout_ms,
                                           uint64_t background_timeout_ms)
    : db_path(std::move(path))
    , foreground_timeout(foreground_timeout_ms)
    , background_timeout(background_timeout_ms)
{
    if (db_path.empty())
        throw std::invalid_argument("session database path is empty");
}

ClientSession::ClientSession(std::shared_ptr<SessionStore> store, uint64_t foreground_timeout_ms,
                             uint64_t background_timeout_ms)
    : m_store(std::move(store))
    , m_foreground_timeout(foreground_timeout_ms)
    , m_background_timeout(background_timeout_ms)
{
    if (auto saved = m_store->get_session(); saved && saved->is_object()) {
        m_user_id = textOf(*saved, "userId");
        m_session_id = textOf(*saved, "sessionId");
        m_previous_session_id = textOf(*saved, "previousSessionId");
        m_first_event_id = textOf(*saved, "firstEventId");
        m_session_index = numberOf(*saved, "sessionIndex");
        m_last_activity_ms = numberOf(*saved, "lastActivity");
    }
    // The first run, or unusable saved state, gets a new user id; it is stored with the session
    // state.
    if (m_user_id.empty())
        m_user_id = random_uuid();
}

ClientSession::~ClientSession()
{
    // Keeps the session going across a quick restart.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_session_id.empty())
        m_store->set_session(stateJson());
}

nlohmann::json ClientSession::stateJson() const
{
    // The keys must match those the constructor reads. Callers hold m_mutex.
    return {{"userId", m_user_id},
            {"sessionId", m_session_id},
            {"previousSessionId", m_previous_session_id},
            {"firstEventId", m_first_event_id},
            {"sessionIndex", m_session_index},
            {"lastActivity", m_last_activity_ms}};
}

SelfDescribingJson ClientSession::update_and_get_session_context(const std::string& event_id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int64_t now = now_ms();
    const uint64_t timeout = m_is_background ? m_background_timeout : m_foreground_timeout;
    // With a timeout of 30000 and the last event at 1000, an event at 30999 stays in the session
    // and one at 31000 starts a new one. A clock that was set back also starts one.
    if (m_session_id.empty() || now < m_last_activity_ms || uint64_t(now - m_last_activity_ms) >= timeout) {
        m_previous_session_id = m_session_id;
        m_session_id = random_uuid();
        m_first_event_id = event_id;
        ++m_session_index;
        // Set before saving, so that the stored state carries the time of this event.
        m_last_activity_ms = now;
        m_store->set_session(stateJson());
    }
    // Within a running session the time changes in memory only; the destructor or the next new
    // session writes it.
    m_last_activity_ms = now;

    nlohmann::json data = {{"userId", m_user_id},
                           {"sessionId", m_session_id},
                           {"sessionIndex", m_session_index},
                           {"storageMechanism", "SQLITE"},
                           {"firstEventId", m_first_event_id}};
    // The first session has no predecessor and sends JSON null, not an empty string.
    data["previousSessionId"] = m_previous_session_id.empty() ? nlohmann::json() : nlohmann::json(m_previous_session_id);
    return SelfDescribingJson(kSessionSchema, std::move(data));
}

void ClientSession::set_is_background(bool is_background)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_is_background = is_background;
}

} // namespace snowplow
