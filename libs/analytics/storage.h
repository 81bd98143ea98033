#pragma once

#include "libs/analytics/export.h"

#include <nlohmann/json.hpp>

#include <list>
#include <map>
#include <memory>
#include <string>

// Storage interfaces of the tracker: where payloads wait until the emitter has
// sent them, and where the client session survives a restart.
namespace snowplow {

using Payload = std::map<std::string, std::string>;

struct EventRow
{
    int id = -1;
    Payload event;
};

class QV_ANALYTICS_EXPORT EventStore
{
public:
    virtual ~EventStore() = default;
    virtual void add_event(const Payload& payload) = 0;
    // Appends up to n rows, oldest first.
    virtual void get_event_rows_batch(std::list<EventRow>* event_list, int number_to_get) = 0;
    // False when the rows could not be deleted (read-only file, full disk, a
    // lock held past the time-out); the failure is logged.
    [[nodiscard]] virtual bool delete_event_rows_with_ids(const std::list<int>& ids_to_delete) = 0;
};

class QV_ANALYTICS_EXPORT SessionStore
{
public:
    virtual ~SessionStore() = default;
    virtual std::unique_ptr<nlohmann::json> get_session() = 0;
    virtual void set_session(const nlohmann::json& session_data) = 0;
    virtual void delete_session() = 0;
};

} // namespace snowplow
