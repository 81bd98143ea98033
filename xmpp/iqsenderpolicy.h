#pragma once

#include <QString>

namespace xmpp {

// Which stanza senders the client takes service IQs from: meetings IQs only
// from the meetings service, device-management IQs only from the configured
// device-management service. Media and signalling IQs are passed on; the
// messenger checks them against the sender it recorded for the client.
class IqSenderPolicy
{
public:
    enum class Family { Media, Commands, Meetings, MarquelSignaling };

    IqSenderPolicy(const QString& meetingsService = QString(), const QString& deviceManager = QString());

    void setMeetingsService(const QString& address) { m_meetingsService = address; }
    QString meetingsService() const { return m_meetingsService; }
    QString deviceManager() const { return m_deviceManager; }

    // from is the stanza's JID. A bare service address accepts any resource
    // of it; an empty service address accepts nobody.
    bool isAllowedSender(Family family, const QString& from) const;

private:
    QString m_meetingsService;
    QString m_deviceManager;
};

} // namespace xmpp
