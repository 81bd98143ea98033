/*
 * Creates trackers, at most one per namespace in the process, and turns events into flat key/value
 * payloads. create() reserves the namespace, builds the tracker and starts its emitter; the
 * destructor stops the emitter and gives the name back. track() wraps the event and its contexts
 * in their outer schemas, writes the payload to the store in the calling thread and wakes the
 * emitter, which shares that store. The set of names in use is guarded by a mutex of its own.
 */
#include "libs/analytics/tracker.h"

#include "libs/analytics/trackerutils.h"

#include <mutex>
#include <set>
#include <stdexcept>

namespace snowplow {

namespace {

const char* const kTrackerVersion = "qv-analytics-1.0.0";
const char* const kEventSchema = "iglu:com.snowplowanalytics.snowplow/unstruct_event/jsonschema/1-0-0";
const char* const kContextsSchema = "iglu:com.snowplowanalytics.snowplow/contexts/jsonschema/1-0-1";

// Never destroyed: a tracker held by a static object leaves the registry during
// static destruction, which may run after the registry's own.
std::mutex& registryMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

std::set<std::string>& liveNamespaces()
{
    static auto* names = new std::set<std::string>;
    return *names;
}

} // namespace

std::shared_ptr<Tracker> Tracker::create(const TrackerConfiguration& tracker, const NetworkConfiguration& network,
                                         const EmitterConfiguration& emitter, const SessionConfiguration& session,
                                         std::shared_ptr<SessionStore> session_store)
{
    {
        // The name is reserved before the tracker is built, so of two threads creating the same
        // namespace one gets the exception. The lock ends with this block, because ~Tracker()
        // takes the same mutex and would deadlock if start() threw while it was held.
        std::lock_guard<std::mutex> lock(registryMutex());
        if (!liveNamespaces().insert(tracker.name_space).second)
            throw std::runtime_error("a tracker with namespace \"" + tracker.name_space + "\" already exists");
    }
    try {
        // Uses new because the constructor is private and std::make_shared cannot reach it.
        std::shared_ptr<Tracker> t(new Tracker(tracker, network, emitter, session, std::move(session_store)));
        t->m_emitter.start();
        return t;
    } catch (...) {
        // If the constructor throws, ~Tracker() does not run, and without this the name would stay
        // taken until the process ends.
        std::lock_guard<std::mutex> lock(registryMutex());
        liveNamespaces().erase(tracker.name_space);
        throw;
    }
}

Tracker::Tracker(const TrackerConfiguration& tracker, const NetworkConfiguration& network,
                 const EmitterConfiguration& emitter, const SessionConfiguration& session,
                 std::shared_ptr<SessionStore> session_store)
    : m_config(tracker)
    , m_store(emitter.store)
    , m_session(std::move(session_store), session.foreground_timeout, session.background_timeout)
    , m_emitter(network, emitter)
{
}

Tracker::~Tracker()
{
    // Comes before the name is released, so that a new tracker with this namespace cannot appear
    // while the old thread runs, and before the lock, so that other trackers do not wait for the
    // join.
    m_emitter.stop();
    std::lock_guard<std::mutex> lock(registryMutex());
    liveNamespaces().erase(m_config.name_space);
}

std::string Tracker::track(const SelfDescribingEvent& event)
{
    const std::string eid = random_uuid();
    Payload p;
    p["e"] = "ue";
    p["eid"] = eid;
    p["dtm"] = std::to_string(now_ms());
    p["p"] = m_config.platform;
    p["aid"] = m_config.app_id;
    p["tna"] = m_config.name_space;
    p["tv"] = kTrackerVersion;

    // Two layers: the outer schema says that an event of the caller's own type follows, and data
    // holds that event with its own schema and body.
    const nlohmann::json ue = {{"schema", kEventSchema}, {"data", event.event.to_json()}};
    nlohmann::json contexts = nlohmann::json::array();
    for (const auto& c : event.contexts)
        contexts.push_back(c.to_json());
    // The session context is added to each event, after the caller's contexts, so the array is
    // never empty.
    contexts.push_back(m_session.update_and_get_session_context(eid).to_json());
    const nlohmann::json cx = {{"schema", kContextsSchema}, {"data", contexts}};

    // The key tells how the value is encoded: ue_px and cx hold base64url text, ue_pr and co plain
    // JSON. One pair is set, not both.
    if (m_config.use_base64) {
        p["ue_px"] = base64url_encode(compact_json(ue));
        p["cx"] = base64url_encode(compact_json(cx));
    } else {
        p["ue_pr"] = compact_json(ue);
        p["co"] = compact_json(cx);
    }
    // Stored before the notify, so that the woken emitter thread finds the row.
    m_store->add_event(p);
    m_emitter.notify();
    return eid;
}

} // namespace snowplow
