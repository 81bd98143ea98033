/*
 * Carries a client record to and from XML through one constant attribute table. The table's order
 * is both the writing order and the source of the indexes 0 to 17 in the class's accessors, so an
 * entry inserted in the middle shifts all later ones.
 */
#include "xmpp/marquelclient.h"

#include "signaling/signalingvocabulary.h"

namespace xmpp::iq {
namespace {

using namespace attribute;
namespace Subject = nuvel::signaling::Subject;

// A missing attribute reads as empty, 0 or false; a missing label keeps its value.
const ActionForm kRecord{"marquel-client",
                         {optional("client-jid", Text),
                          optional("uid", Text),
                          optional("name", Text),
                          optional("width", Number, -1),
                          optional("height", Number, -1),
                          optional("device-type", Text),
                          optional("device-os", Text),
                          optional("receiver", Flag),
                          optional(Subject::ActiveDisplay, Flag),
                          ifPresent("screen-label", Text),
                          ifPresent("camera-label", Text),
                          ifPresent("audio-label", Text),
                          optional("rotate", Number),
                          optional("muted-screen", Flag),
                          optional("muted-mic", Flag, 1),
                          optional("touchback-control", Flag),
                          optional("teacher", Number),
                          optional("connection-status", Number)}};

} // namespace

// A new record starts with width and height at -1 and the microphone muted.
MarquelClient::MarquelClient() : m_values(kRecord) {}

void MarquelClient::fromXml(const QDomElement& element)
{
    // Reading a null element would count every attribute as missing and reset all but the three
    // labels.
    if (!element.isNull())
        m_values.read(element);
}

void MarquelClient::toXml(QXmlStreamWriter* writer, bool wrapped) const
{
    // Unwrapped, the attributes land on the element the caller has open, so this must run before
    // that element gets text or children.
    if (wrapped)
        writer->writeStartElement(kRecord.tagName());
    m_values.write(writer);
    if (wrapped)
        writer->writeEndElement();
}

} // namespace xmpp::iq
