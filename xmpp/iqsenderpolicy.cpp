/*
 * Decides from a stanza's sender whether an IQ of a given family is taken. Two families are
 * matched against a configured service address, and the other two pass with any sender.
 */
#include "xmpp/qxmppkeywords.h"
#include "xmpp/iqsenderpolicy.h"

#include <QXmppUtils.h>

namespace xmpp {
namespace {

// JIDs compare without regard to case here: the services' addresses are
// domains and plain node names.
bool isService(const QString& service, const QString& from)
{
    // Two empty strings would otherwise compare equal, and an unset service would match a stanza
    // without a sender.
    if (service.isEmpty() || from.isEmpty())
        return false;
    if (from.compare(service, Qt::CaseInsensitive) == 0)
        return true;
    // Service "a.example" takes "A.example/x", but service "a.example/x" does not take
    // "a.example/y".
    const bool serviceIsBare = QXmppUtils::jidToResource(service).isEmpty();
    return serviceIsBare && QXmppUtils::jidToBareJid(from).compare(service, Qt::CaseInsensitive) == 0;
}

} // namespace

IqSenderPolicy::IqSenderPolicy(const QString& meetingsService, const QString& deviceManager)
    : m_meetingsService(meetingsService)
    , m_deviceManager(deviceManager)
{
}

bool IqSenderPolicy::isAllowedSender(Family family, const QString& from) const
{
    switch (family) {
    case Family::Meetings:
        return isService(m_meetingsService, from);
    case Family::Commands:
        return isService(m_deviceManager, from);
    case Family::Media:
    case Family::MarquelSignaling:
        return true;
    }
    return false;
}

} // namespace xmpp
