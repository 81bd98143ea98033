/*
 * Reads and writes the "commands" element that wraps a device-management action, with its
 * namespace and "ts" attribute. An action element belongs between writeFamilyStart() and
 * writeFamilyEnd(); used alone, the class writes the wrapper empty.
 */
#include "xmpp/briscaiq.h"

#include "xmpp/iqform.h"
#include "xmpp/iqnamespaces.h"

namespace xmpp::iq {

BriscaIq::BriscaIq(QXmppIq::Type type, const QDateTime& ts)
    : QXmppIq(type)
    , m_ts(ts)
{
}

QString BriscaIq::familyTag() { return QStringLiteral("commands"); }

bool BriscaIq::isBriscaIq(const QDomElement& iq)
{
    return form::isFamily(iq, familyTag(), FamilyNamespaces::commands(), {"ts"});
}

bool BriscaIq::readFamilyElement(const QDomElement& iq)
{
    const QDomElement family = form::familyElement(iq, familyTag());
    if (family.isNull())
        return false;
    m_ts = form::readTimestamp(family.attribute(QStringLiteral("ts")));
    return true;
}

void BriscaIq::writeFamilyStart(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(familyTag());
    // Namespace and attribute attach to the element just opened, so they must precede any child.
    writer->writeDefaultNamespace(FamilyNamespaces::commands());
    writer->writeAttribute(QStringLiteral("ts"), form::timestampText(m_ts));
}

void BriscaIq::writeFamilyEnd(QXmlStreamWriter* writer) const
{
    writer->writeEndElement();
}

void BriscaIq::parseElementFromChild(const QDomElement& element)
{
    // The result is not needed: without a family element, m_ts keeps the value it had.
    readFamilyElement(element);
}

void BriscaIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writeFamilyEnd(writer);
}

QStringList XMPPBriscaManager::discoveryFeatures() const
{
    return {FamilyNamespaces::commands()};
}

} // namespace xmpp::iq
