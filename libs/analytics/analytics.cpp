/*
 * Connects a Snowplow tracker to a SQLite event store and turns the caller's events and contexts
 * into self-describing JSON for it. init builds the whole chain and hands it to the members at the
 * end; track then checks the row limit, adds the global contexts and passes the event on. Until an
 * init has succeeded, track and set_is_background do nothing, while global contexts can already be
 * added.
 */
#include "libs/analytics/analytics.h"

#include "libs/analytics/qvsqlitestorage.h"
#include "libs/analytics/tracker.h"

#include <iostream>

namespace analytics {

namespace {
constexpr int kBatchSize = 500;
}

Analytics::Analytics() = default;

Analytics::~Analytics()
{
    // The sending thread is stopped first, while the tracker and its store still exist.
    deinit();
    m_tracker.reset();
}

bool Analytics::init(const AnalyticsConfig& config)
{
    try {
        snowplow::TrackerConfiguration trackerConfig(config.tracker_namespace, config.app_id);
        snowplow::NetworkConfiguration network(config.collector_url, snowplow::NetworkConfiguration::Method::Post);
        // Checked before the store opens, so an empty path creates no stray database.
        snowplow::SessionConfiguration session(config.db_path, config.foreground_timeout, config.background_timeout);
        auto store = std::make_shared<QVSqliteStorage>(config.db_path);
        snowplow::EmitterConfiguration emitter(store);
        emitter.batch_size = kBatchSize;
        auto tracker = snowplow::Tracker::create(trackerConfig, network, emitter, session, store);

        // Everything that reports failure by exception has run by now, so a failed step leaves the
        // members untouched.
        m_tracker = std::move(tracker);
        m_event_store = std::move(store);
        m_max_events = config.max_events;
        return true;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: Analytics init failed, events will not be sent: " << e.what() << std::endl;
        return false;
    }
}

void Analytics::deinit()
{
    // The contexts are dropped here, so a caller that runs init again has to add them again.
    m_global_contexts.clear();
    if (m_tracker)
        m_tracker->emitter().stop();
}

void Analytics::add_global_context(std::shared_ptr<contexts::BaseContext> context)
{
    m_global_contexts.push_back(std::move(context));
}

void Analytics::track(const events::BaseEvent& event)
{
    // A named vector is needed because the other overload appends to its argument through a
    // non-const reference.
    std::vector<std::shared_ptr<contexts::BaseContext>> none;
    track(event, none);
}

void Analytics::track(const events::BaseEvent& event, std::vector<std::shared_ptr<contexts::BaseContext>>& contexts)
{
    if (!m_tracker)
        return;
    try {
        if (m_max_events > 0) {
            // A count that cannot be read counts as full: the limit must hold.
            const int count = m_event_store->count_all_event_rows();
            // With a limit of 100, a count of 99 lets the event through and a count of 100 drops
            // it without a message.
            if (count < 0 || count >= m_max_events)
                return;
        }
        contexts.insert(contexts.end(), m_global_contexts.begin(), m_global_contexts.end());
        snowplow::SelfDescribingEvent sde(snowplow::SelfDescribingJson(event.schema(), event.to_json()));
        if (!contexts.empty())
            sde.contexts = contextsToSelfDescribingJsons(contexts);
        m_tracker->track(sde);
    } catch (const std::exception& e) {
        std::cerr << "ERROR: Analytics could not track an event: " << e.what() << std::endl;
    }
}

void Analytics::set_is_background(bool is_background)
{
    if (m_tracker)
        m_tracker->session().set_is_background(is_background);
}

std::vector<snowplow::SelfDescribingJson>
Analytics::contextsToSelfDescribingJsons(const std::vector<std::shared_ptr<contexts::BaseContext>>& contexts)
{
    std::vector<snowplow::SelfDescribingJson> out;
    out.reserve(contexts.size());
    for (const auto& c : contexts)
        out.emplace_back(c->schema(), c->to_json());
    return out;
}

} // namespace analytics
