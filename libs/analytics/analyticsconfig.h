/*
 * Carries the settings that Analytics::init reads to build the tracker, its network and session
 * settings and the event store.
 */
#pragma once

#include "libs/analytics/export.h"

#include <cstdint>
#include <string>

namespace analytics {

class QV_ANALYTICS_EXPORT AnalyticsConfig
{
public:
    // Strings are taken by value and moved, so a caller can give up its own copies. Nothing is
    // validated here; init reports bad values.
    AnalyticsConfig(std::string collector_url, std::string app_id, std::string flavour, std::string tracker_namespace,
                    std::string db_path, int32_t max_events, uint64_t foreground_timeout,
                    uint64_t background_timeout)
        : collector_url(std::move(collector_url))
        , app_id(std::move(app_id))
        , flavour(std::move(flavour))
        , tracker_namespace(std::move(tracker_namespace))
        , db_path(std::move(db_path))
        , max_events(max_events)
        , foreground_timeout(foreground_timeout)
        , background_timeout(background_timeout)
    {
    }

    std::string collector_url;
    std::string app_id;
    std::string flavour; // the caller's edition word; the library does not use it
    std::string tracker_namespace;
    // Used for both the session configuration and the event store; an empty path makes init fail.
    std::string db_path;
    int32_t max_events;          // 0 or less: no limit
    uint64_t foreground_timeout; // milliseconds
    uint64_t background_timeout; // milliseconds
};

} // namespace analytics
