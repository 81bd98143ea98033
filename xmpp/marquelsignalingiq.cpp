/*
 * Reads and writes the marquel-signaling element that wraps the content of an iq stanza. The
 * static check recognises the wrapper, readFamilyElement() copies its attributes into the members,
 * and the start and end writers put them back, with the element left open in between. The two
 * QXmpp hooks combine these steps for a wrapper without content.
 */
#include "xmpp/marquelsignalingiq.h"

#include "xmpp/iqform.h"
#include "xmpp/iqnamespaces.h"

namespace xmpp::iq {

MarquelSignalingIq::MarquelSignalingIq(QXmppIq::Type type, const QDateTime& ts)
    : QXmppIq(type)
    , m_ts(ts)
{
}

QString MarquelSignalingIq::familyTag() { return QStringLiteral("marquel-signaling"); }

bool MarquelSignalingIq::isMarquelSignalingIq(const QDomElement& iq)
{
    return form::isFamily(iq, familyTag(), FamilyNamespaces::marquelSignaling(), {"ts", "from", "to", "source"});
}

// Returns before touching a member when the element is absent, so earlier values survive a failed
// read. An absent from, to or source attribute becomes a null string.
bool MarquelSignalingIq::readFamilyElement(const QDomElement& iq)
{
    const QDomElement family = form::familyElement(iq, familyTag());
    if (family.isNull())
        return false;
    m_ts = form::readTimestamp(family.attribute(QStringLiteral("ts")));
    m_from = family.attribute(QStringLiteral("from"));
    m_to = family.attribute(QStringLiteral("to"));
    m_source = family.attribute(QStringLiteral("source"));
    return true;
}

void MarquelSignalingIq::writeFamilyStart(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(familyTag());
    // Has to follow writeStartElement(): Qt then declares the namespace on this element and not on
    // the next child.
    writer->writeDefaultNamespace(FamilyNamespaces::marquelSignaling());
    writer->writeAttribute(QStringLiteral("ts"), form::timestampText(m_ts));
    form::writeAttribute(writer, QStringLiteral("from"), m_from);
    form::writeAttribute(writer, QStringLiteral("to"), m_to);
    form::writeAttribute(writer, QStringLiteral("source"), m_source);
}

void MarquelSignalingIq::writeFamilyEnd(QXmlStreamWriter* writer) const
{
    writer->writeEndElement();
}

void MarquelSignalingIq::parseElementFromChild(const QDomElement& element)
{
    readFamilyElement(element);
}

void MarquelSignalingIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writeFamilyEnd(writer);
}

QStringList XMPPMarquelSignalingManager::discoveryFeatures() const
{
    return {FamilyNamespaces::marquelSignaling()};
}

} // namespace xmpp::iq
