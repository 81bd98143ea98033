#include "xmpp/marquelclient.h"

namespace xmpp::iq {
namespace {

const ActionForm kRecord{"marquel-client", {{"client-jid", ActionAttribute::Text, false, false, 0}, {"uid", ActionAttribute::Text, false, false, 0}, {"name", ActionAttribute::Text, false, false, 0}, {"width", ActionAttribute::Number, false, false, -1}, {"height", ActionAttribute::Number, false, false, -1}, {"device-type", ActionAttribute::Text, false, false, 0}, {"device-os", ActionAttribute::Text, false, false, 0}, {"receiver", ActionAttribute::Flag, false, false, 0}, {"active-display", ActionAttribute::Flag, false, false, 0}, {"screen-label", ActionAttribute::Text, false, true, 0}, {"camera-label", ActionAttribute::Text, false, true, 0}, {"audio-label", ActionAttribute::Text, false, true, 0}, {"rotate", ActionAttribute::Number, false, false, 0}, {"muted-screen", ActionAttribute::Flag, false, false, 0}, {"muted-mic", ActionAttribute::Flag, false, false, 1}, {"touchback-control", ActionAttribute::Flag, false, false, 0}, {"teacher", ActionAttribute::Number, false, false, 0}, {"connection-status", ActionAttribute::Number, false, false, 0}}};

} // namespace

MarquelClient::MarquelClient() : m_values(kRecord) {}

void MarquelClient::fromXml(const QDomElement& element)
{
    if (!element.isNull())
        m_values.read(element);
}

void MarquelClient::toXml(QXmlStreamWriter* writer, bool wrapped) const
{
    if (wrapped)
        writer->writeStartElement(kRecord.tagName());
    m_values.write(writer);
    if (wrapped)
        writer->writeEndElement();
}

} // namespace xmpp::iq
