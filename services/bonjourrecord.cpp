/*
 * Builds records from Qt strings or from UTF-8 C strings, as the dns_sd callback delivers them,
 * and compares them by all four fields, TXT entries included.
 */
#include "services/bonjourrecord.h"

namespace qtbonjour {

BonjourRecord::BonjourRecord(const QString& serviceName, const QString& registeredType, const QString& replyDomain)
    : m_serviceName(serviceName)
    , m_registeredType(registeredType)
    , m_replyDomain(replyDomain)
{
}

// A null pointer gives a null QString, since QString::fromUtf8 accepts null.
BonjourRecord::BonjourRecord(const char* serviceName, const char* registeredType, const char* replyDomain)
    : m_serviceName(QString::fromUtf8(serviceName))
    , m_registeredType(QString::fromUtf8(registeredType))
    , m_replyDomain(QString::fromUtf8(replyDomain))
{
}

bool BonjourRecord::operator==(const BonjourRecord& other) const
{
    return m_serviceName == other.m_serviceName && m_registeredType == other.m_registeredType
        && m_replyDomain == other.m_replyDomain && m_txtEntries == other.m_txtEntries;
}

} // namespace qtbonjour
