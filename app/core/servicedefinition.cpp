/*
 * Builds service descriptions from text or typed values and compares them by name, address and
 * port together.
 */
#include "app/core/servicedefinition.h"

namespace nuvel {

ServiceDefinition::ServiceDefinition(const QString& name, const QString& host, const QString& port)
    : m_name(name)
    , m_host(host)
{
    bool ok = false;
    const ushort value = port.toUShort(&ok, 10);
    // "7000" gives 7000; "70000" exceeds 65535, so the port becomes 0.
    m_port = ok ? value : 0;
}

ServiceDefinition::ServiceDefinition(const QString& name, const QHostAddress& host, quint16 port)
    : m_name(name)
    , m_host(host)
    , m_port(port)
{
}

bool ServiceDefinition::operator==(const ServiceDefinition& other) const
{
    return m_name == other.m_name && m_host == other.m_host && m_port == other.m_port;
}

} // namespace nuvel
