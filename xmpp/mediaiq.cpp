/*
 * Implements the media wrapper element around an action, and the manager base that advertises its
 * namespace. Reading fills the timestamp and the two addresses from attributes; writing is split
 * in two so that a kind can put its action between start and end. The check, the writer and the
 * advertised feature take the namespace from one function and so agree.
 */
#include "xmpp/mediaiq.h"

#include "xmpp/iqform.h"
#include "xmpp/iqnamespaces.h"

namespace xmpp::iq {

MediaIq::MediaIq(QXmppIq::Type type, const QDateTime& ts)
    : QXmppIq(type)
    , m_ts(ts)
{
}

QString MediaIq::familyTag() { return QStringLiteral("media"); }

bool MediaIq::isMediaIq(const QDomElement& iq)
{
    return form::isFamily(iq, familyTag(), FamilyNamespaces::media(), {"ts", "from", "to"});
}

bool MediaIq::readFamilyElement(const QDomElement& iq)
{
    const QDomElement family = form::familyElement(iq, familyTag());
    if (family.isNull())
        return false;
    m_ts = form::readTimestamp(family.attribute(QStringLiteral("ts")));
    m_from = family.attribute(QStringLiteral("from"));
    m_to = family.attribute(QStringLiteral("to"));
    return true;
}

// Leaves the element open: one writeFamilyEnd() has to follow once the content is written.
void MediaIq::writeFamilyStart(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(familyTag());
    writer->writeDefaultNamespace(FamilyNamespaces::media());
    writer->writeAttribute(QStringLiteral("ts"), form::timestampText(m_ts));
    form::writeAttribute(writer, QStringLiteral("from"), m_from);
    form::writeAttribute(writer, QStringLiteral("to"), m_to);
}

void MediaIq::writeFamilyEnd(QXmlStreamWriter* writer) const
{
    writer->writeEndElement();
}

void MediaIq::parseElementFromChild(const QDomElement& element)
{
    readFamilyElement(element);
}

void MediaIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writeFamilyEnd(writer);
}

QStringList XMPPMediaManager::discoveryFeatures() const
{
    return {FamilyNamespaces::media()};
}

} // namespace xmpp::iq
