#pragma once

#include "libs/analytics/analyticsconfig.h"
#include "libs/analytics/contexts.h"
#include "libs/analytics/events.h"
#include "libs/analytics/export.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace snowplow {
class Tracker;
struct SelfDescribingJson;
} // namespace snowplow

namespace analytics {

class QVSqliteStorage;

// The library's one entry point: events tracked here are stored in the caller's
// thread and sent to the collector from the tracker's own thread. Errors of the
// store or the tracker are written to stderr and never thrown: after a failed
// init the facade stores and sends nothing. Call everything from one thread.
class QV_ANALYTICS_EXPORT Analytics
{
public:
    Analytics();
    ~Analytics();

    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // Returns false (and leaves the facade as it was) when the store or the tracker could not be set up.
    bool init(const AnalyticsConfig& config);
    // Stops and joins the sending thread; stored events stay for the next run.
    void deinit();

    void add_global_context(std::shared_ptr<contexts::BaseContext> context);
    void track(const events::BaseEvent& event);
    // The global contexts are appended to `contexts` in place, after the caller's.
    void track(const events::BaseEvent& event, std::vector<std::shared_ptr<contexts::BaseContext>>& contexts);
    void set_is_background(bool is_background);

private:
    std::vector<snowplow::SelfDescribingJson>
    contextsToSelfDescribingJsons(const std::vector<std::shared_ptr<contexts::BaseContext>>& contexts);

    std::vector<std::shared_ptr<contexts::BaseContext>> m_global_contexts;
    int32_t m_max_events = 0;
    std::shared_ptr<QVSqliteStorage> m_event_store; // shared with the tracker's emitter
    std::shared_ptr<snowplow::Tracker> m_tracker;
};

} // namespace analytics
