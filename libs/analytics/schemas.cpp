/*
 * Builds the schema URI of a self-describing document and carries it over on assignment.
 */
#include "libs/analytics/schemas.h"

namespace schemas {

BaseSchema::BaseSchema(std::string vendor, std::string name, std::string version)
    : m_vendor(std::move(vendor))
    , m_name(std::move(name))
    , m_version(std::move(version))
{
    // Done in the body because m_schema is declared first: in the initializer list it would be
    // built from members not yet constructed.
    m_schema = m_prefix + ":" + m_vendor + "/" + m_name + "/" + m_format + "/" + m_version;
}

BaseSchema::~BaseSchema() = default;

BaseSchema& BaseSchema::operator=(const BaseSchema& other)
{
    m_vendor = other.m_vendor;
    m_name = other.m_name;
    m_version = other.m_version;
    m_schema = other.m_schema;
    return *this;
}

} // namespace schemas
