#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace snowplow {

// {"schema": <iglu URI>, "data": <body>}: how the collector receives events and contexts.
struct SelfDescribingJson
{
    SelfDescribingJson(std::string schema_uri, nlohmann::json body)
        : schema(std::move(schema_uri))
        , data(std::move(body))
    {
    }

    nlohmann::json to_json() const { return {{"schema", schema}, {"data", data}}; }

    std::string schema;
    nlohmann::json data;
};

} // namespace snowplow
