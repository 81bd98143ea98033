/*
 * Base for documents that name their own schema: the URI is put together from vendor, name and
 * version, and derived classes supply the body.
 */
#pragma once

#include "libs/analytics/export.h"

#include <nlohmann/json.hpp>

#include <string>

namespace schemas {

// A self-describing document: an iglu schema URI plus the JSON body of to_json().
class QV_ANALYTICS_EXPORT BaseSchema
{
public:
    BaseSchema(std::string vendor, std::string name, std::string version);
    BaseSchema(const BaseSchema&) = default;
    virtual ~BaseSchema();

    virtual nlohmann::json to_json() const = 0;

    const std::string& schema() const { return m_schema; }
    const std::string& vendor() const { return m_vendor; }
    const std::string& name() const { return m_name; }
    const std::string& version() const { return m_version; }

protected:
    // Protected, so outside code cannot assign through a base reference, which would change the
    // URI but not the derived fields.
    BaseSchema& operator=(const BaseSchema& other);

private:
    // For example iglu:com.quorvel.common/duration/jsonschema/1-0-0.
    std::string m_schema;
    std::string m_vendor;
    std::string m_name;
    std::string m_version;
    std::string m_prefix = "iglu";
    std::string m_format = "jsonschema";
};

} // namespace schemas
