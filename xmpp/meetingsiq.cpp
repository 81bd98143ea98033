/*
 * Reads and writes the meetings wrapper element, whose one attribute is a timestamp, and
 * advertises its namespace. A meeting kind calls readFamilyElement() before it looks for its
 * action, and puts the action between writeFamilyStart() and writeFamilyEnd(). Used alone, the
 * class handles a wrapper without an action.
 */
#include "xmpp/meetingsiq.h"

#include "xmpp/iqform.h"
#include "xmpp/iqnamespaces.h"

namespace xmpp::iq {

MeetingsIq::MeetingsIq(QXmppIq::Type type, const QDateTime& ts)
    : QXmppIq(type)
    , m_ts(ts)
{
}

QString MeetingsIq::familyTag() { return QStringLiteral("meetings"); }

bool MeetingsIq::isMeetingsIq(const QDomElement& iq)
{
    return form::isFamily(iq, familyTag(), FamilyNamespaces::meetings(), {"ts"});
}

// The result tells a kind whether to go on to its action; on false the timestamp is unchanged.
bool MeetingsIq::readFamilyElement(const QDomElement& iq)
{
    const QDomElement family = form::familyElement(iq, familyTag());
    if (family.isNull())
        return false;
    m_ts = form::readTimestamp(family.attribute(QStringLiteral("ts")));
    return true;
}

void MeetingsIq::writeFamilyStart(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(familyTag());
    writer->writeDefaultNamespace(FamilyNamespaces::meetings());
    writer->writeAttribute(QStringLiteral("ts"), form::timestampText(m_ts));
}

void MeetingsIq::writeFamilyEnd(QXmlStreamWriter* writer) const
{
    writer->writeEndElement();
}

void MeetingsIq::parseElementFromChild(const QDomElement& element)
{
    readFamilyElement(element);
}

void MeetingsIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writeFamilyEnd(writer);
}

QStringList XMPPMeetingsManager::discoveryFeatures() const
{
    return {FamilyNamespaces::meetings()};
}

} // namespace xmpp::iq
