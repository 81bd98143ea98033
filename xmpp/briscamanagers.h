#pragma once

#include "xmpp/briscaiqs.h"

#include <QObject>

namespace xmpp::iq {

// One manager per received kind of the device-management kinds: it takes the "iq" stanzas of its
// kind, whatever their type, and hands each on, parsed, as its one signal.

class AddDeviceRequestManager : public XMPPBriscaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void addDeviceRequestIqReceived(const xmpp::iq::AddDeviceRequestIq& iq);
};

class AddDeviceConfirmationManager : public XMPPBriscaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void addDeviceConfirmationIqReceived(const xmpp::iq::AddDeviceConfirmationIq& iq);
};

class RebootManager : public XMPPBriscaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void rebootIqReceived(const xmpp::iq::RebootIq& iq);
};

class UpdateManager : public XMPPBriscaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void updateIqReceived(const xmpp::iq::UpdateIq& iq);
};

class GetDeviceInfoRequestManager : public XMPPBriscaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void getDeviceInfoRequestIqReceived(const xmpp::iq::GetDeviceInfoRequestIq& iq);
};

class SetDeviceInfoRequestManager : public XMPPBriscaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void setDeviceInfoRequestIqReceived(const xmpp::iq::SetDeviceInfoRequestIq& iq);
};

} // namespace xmpp::iq
