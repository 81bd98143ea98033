/*
 * Recognises, reads and writes the outer element of the four IQ families, driven by one constant
 * table entry for each. The static test decides from the raw XML whether a stanza belongs to a
 * family; reading then fills the time stamp and texts, and writing puts them back in table order
 * around what the caller adds between start and end. The subclasses bind a table entry to the
 * shared code, and the managers advertise the same URIs that the test demands.
 */
#include "xmpp/iqfamilies.h"

#include "xmpp/iqform.h"
#include "xmpp/iqnamespaces.h"

namespace xmpp::iq {
namespace {

// The namespace is stored as a function and called at each use, so setting up these constants does
// not ask for the configured hosts.
const FamilyForm kMeetings{"meetings", &FamilyNamespaces::meetings, 0, {}};
const FamilyForm kCommands{"commands", &FamilyNamespaces::commands, 0, {}};
const FamilyForm kMedia{"media", &FamilyNamespaces::media, 2, {"from", "to"}};
// The position of a name is its index in m_texts, so "source" is text(2) in the accessors. The
// count must match the names given, and a fourth name would need both three-entry arrays enlarged.
const FamilyForm kSignaling{"marquel-signaling", &FamilyNamespaces::marquelSignaling, 3, {"from", "to", "source"}};

} // namespace

// The form is kept by address and must outlive the IQ; the constants above last as long as the
// program.
FamilyIq::FamilyIq(const FamilyForm& form, QXmppIq::Type type, const QDateTime& ts)
    : QXmppIq(type)
    , m_form(&form)
    , m_ts(ts)
{
}

bool FamilyIq::isFamily(const FamilyForm& form, const QDomElement& iq)
{
    const QDomElement family = form::familyElement(iq, QLatin1String(form.tag));
    // Only the presence of "ts" counts: an empty or malformed one passes here and is later read as
    // the epoch.
    if (family.isNull() || family.namespaceURI() != form.namespaceUri()
        || !family.hasAttribute(QStringLiteral("ts")))
        return false;
    for (int i = 0; i < form.textCount; ++i) {
        // An empty attribute passes, a missing one does not. As writing leaves out empty texts, a
        // sender must set them all for its element to pass this same test.
        if (!family.hasAttribute(QLatin1String(form.texts[i])))
            return false;
    }
    return true;
}

// Looks for the tag name alone; namespace and required attributes are left to isFamily, which has
// to run first. A missing text attribute replaces the old value with an empty string.
bool FamilyIq::readFamilyElement(const QDomElement& iq)
{
    const QDomElement family = form::familyElement(iq, QLatin1String(m_form->tag));
    if (family.isNull())
        return false;
    m_ts = form::readTimestamp(family.attribute(QStringLiteral("ts")));
    for (int i = 0; i < m_form->textCount; ++i)
        m_texts[i] = family.attribute(QLatin1String(m_form->texts[i]));
    return true;
}

void FamilyIq::writeFamilyStart(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(QLatin1String(m_form->tag));
    // Declared as the default namespace, so an action element written inside without a prefix
    // belongs to it too.
    writer->writeDefaultNamespace(m_form->namespaceUri());
    writer->writeAttribute(QStringLiteral("ts"), form::timestampText(m_ts));
    for (int i = 0; i < m_form->textCount; ++i)
        form::writeAttribute(writer, QLatin1String(m_form->texts[i]), m_texts[i]);
}

void FamilyIq::writeFamilyEnd(QXmlStreamWriter* writer) const
{
    writer->writeEndElement();
}

// The result can be ignored because nothing else is read here. ActionIq overrides this and stops
// when it is false.
void FamilyIq::parseElementFromChild(const QDomElement& element)
{
    readFamilyElement(element);
}

void FamilyIq::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writeFamilyStart(writer);
    writeFamilyEnd(writer);
}

MeetingsIq::MeetingsIq(QXmppIq::Type type, const QDateTime& ts) : FamilyIq(kMeetings, type, ts) {}
bool MeetingsIq::isMeetingsIq(const QDomElement& iq) { return isFamily(kMeetings, iq); }
QString MeetingsIq::familyTag() { return QLatin1String(kMeetings.tag); }

BriscaIq::BriscaIq(QXmppIq::Type type, const QDateTime& ts) : FamilyIq(kCommands, type, ts) {}
bool BriscaIq::isBriscaIq(const QDomElement& iq) { return isFamily(kCommands, iq); }
QString BriscaIq::familyTag() { return QLatin1String(kCommands.tag); }

MediaIq::MediaIq(QXmppIq::Type type, const QDateTime& ts) : FamilyIq(kMedia, type, ts) {}
bool MediaIq::isMediaIq(const QDomElement& iq) { return isFamily(kMedia, iq); }
QString MediaIq::familyTag() { return QLatin1String(kMedia.tag); }

MarquelSignalingIq::MarquelSignalingIq(QXmppIq::Type type, const QDateTime& ts) : FamilyIq(kSignaling, type, ts) {}
bool MarquelSignalingIq::isMarquelSignalingIq(const QDomElement& iq) { return isFamily(kSignaling, iq); }
QString MarquelSignalingIq::familyTag() { return QLatin1String(kSignaling.tag); }

QString MarquelSignalingIq::typeToString() const
{
    switch (type()) {
    case QXmppIq::Error:
        return QStringLiteral("error");
    case QXmppIq::Get:
        return QStringLiteral("get");
    case QXmppIq::Set:
        return QStringLiteral("set");
    case QXmppIq::Result:
        return QStringLiteral("result");
    }
    return QStringLiteral("Undefined");
}

QStringList XMPPMeetingsManager::discoveryFeatures() const { return {FamilyNamespaces::meetings()}; }
QStringList XMPPBriscaManager::discoveryFeatures() const { return {FamilyNamespaces::commands()}; }
QStringList XMPPMediaManager::discoveryFeatures() const { return {FamilyNamespaces::media()}; }
QStringList XMPPMarquelSignalingManager::discoveryFeatures() const { return {FamilyNamespaces::marquelSignaling()}; }

} // namespace xmpp::iq
