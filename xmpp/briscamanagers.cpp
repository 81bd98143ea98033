/*
 * Connects incoming stanzas to typed signals for the six received kinds. Each handler passes
 * acceptStanza the kind's own test, an empty iq and a lambda that emits the signal, then returns
 * its result unchanged.
 */
#include "xmpp/briscamanagers.h"

#include "xmpp/iqform.h"

namespace xmpp::iq {

// The empty iq is built anew on each call, so no field carries over from one stanza to the next.
bool AddDeviceRequestManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &AddDeviceRequestIq::isAddDeviceRequestIq, AddDeviceRequestIq(),
                              [this](const AddDeviceRequestIq& parsed) { Q_EMIT addDeviceRequestIqReceived(parsed); });
}

bool AddDeviceConfirmationManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &AddDeviceConfirmationIq::isAddDeviceConfirmationIq, AddDeviceConfirmationIq(),
                              [this](const AddDeviceConfirmationIq& parsed) { Q_EMIT addDeviceConfirmationIqReceived(parsed); });
}

// The signal reports the command only; acting on it or refusing it is left to the receiver of the
// signal.
bool RebootManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &RebootIq::isRebootIq, RebootIq(),
                              [this](const RebootIq& parsed) { Q_EMIT rebootIqReceived(parsed); });
}

bool UpdateManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &UpdateIq::isUpdateIq, UpdateIq(),
                              [this](const UpdateIq& parsed) { Q_EMIT updateIqReceived(parsed); });
}

bool GetDeviceInfoRequestManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &GetDeviceInfoRequestIq::isGetDeviceInfoRequestIq, GetDeviceInfoRequestIq(),
                              [this](const GetDeviceInfoRequestIq& parsed) { Q_EMIT getDeviceInfoRequestIqReceived(parsed); });
}

// The signal passes a const reference, so a directly connected slot must copy the iq to keep it
// after returning.
bool SetDeviceInfoRequestManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &SetDeviceInfoRequestIq::isSetDeviceInfoRequestIq, SetDeviceInfoRequestIq(),
                              [this](const SetDeviceInfoRequestIq& parsed) { Q_EMIT setDeviceInfoRequestIqReceived(parsed); });
}

} // namespace xmpp::iq
