#pragma once

#include "libs/analytics/clientsession.h"
#include "libs/analytics/emitter.h"
#include "libs/analytics/selfdescribingjson.h"

#include <memory>
#include <string>
#include <vector>

namespace snowplow {

struct TrackerConfiguration
{
    TrackerConfiguration(std::string ns, std::string app)
        : name_space(std::move(ns))
        , app_id(std::move(app))
    {
    }

    std::string name_space;
    std::string app_id;
    std::string platform = "srv";
    bool use_base64 = true;
};

struct SelfDescribingEvent
{
    explicit SelfDescribingEvent(SelfDescribingJson sdj)
        : event(std::move(sdj))
    {
    }

    SelfDescribingJson event;
    std::vector<SelfDescribingJson> contexts;
};

// Turns events into collector payloads, stores them and keeps the emitter
// running. At most one tracker per namespace lives in a process.
class Tracker
{
public:
    // Throws std::runtime_error when a tracker with the same namespace exists.
    static std::shared_ptr<Tracker> create(const TrackerConfiguration& tracker, const NetworkConfiguration& network,
                                           const EmitterConfiguration& emitter, const SessionConfiguration& session,
                                           std::shared_ptr<SessionStore> session_store);
    ~Tracker();

    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // Stores the event in the caller's thread and wakes the emitter; returns the event id.
    std::string track(const SelfDescribingEvent& event);
    Emitter& emitter() { return m_emitter; }
    ClientSession& session() { return m_session; }

private:
    Tracker(const TrackerConfiguration& tracker, const NetworkConfiguration& network,
            const EmitterConfiguration& emitter, const SessionConfiguration& session,
            std::shared_ptr<SessionStore> session_store);

    TrackerConfiguration m_config;
    std::shared_ptr<EventStore> m_store;
    ClientSession m_session;
    Emitter m_emitter; // last: its thread stops before the rest goes
};

} // namespace snowplow
