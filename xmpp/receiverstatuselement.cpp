/*
 * Keeps the status fields given at construction and turns them into a receiver-status element when
 * build() is called; until then the element has neither a tag name nor attributes.
 */
#include "xmpp/receiverstatuselement.h"

#include "xmpp/iqnamespaces.h"

namespace xmpp {

ReceiverStatusElement::ReceiverStatusElement(const QString& versionTag, const QString& status,
                                             const QString& receiverPlatform, int attendantsConnected)
    : m_versionTag(versionTag)
    , m_status(status)
    , m_receiverPlatform(receiverPlatform)
    , m_attendantsConnected(attendantsConnected)
{
}

void ReceiverStatusElement::build()
{
    setTagName(QStringLiteral("receiver-status"));
    setAttribute(QStringLiteral("xmlns"), iq::FamilyNamespaces::commands());
    setAttribute(QStringLiteral("version-tag"), m_versionTag);
    setAttribute(QStringLiteral("status"), m_status);
    setAttribute(QStringLiteral("receiver-platform"), m_receiverPlatform);
    // A count of 0 is still written under "in-use", as "0"; under another status the attribute is
    // absent.
    if (m_status == QLatin1String("in-use"))
        setAttribute(QStringLiteral("attendants-connected"), QString::number(m_attendantsConnected));
}

} // namespace xmpp
