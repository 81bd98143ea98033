/*
 * Defines the device-management requests, results and errors carried in the "commands" element.
 * Each ActionForm names an action tag and the attributes that belong to it, and the static checks
 * test a received element against such a form. What a form does not describe, the schedule and the
 * device info, is handled by readAction() and writeAction(). The error classes share one writer
 * and supply only their codes and their action element.
 */
#include "xmpp/briscaiqs.h"

#include "xmpp/iqnamespaces.h"

namespace xmpp::iq {
namespace {

using namespace attribute;

const ActionForm kAddDeviceRequest{"add-device-request", {required("code", Text), required("timeout", Unsigned)}};
// Request and result use the same tag with different attributes, so each has its own form.
const ActionForm kAddDeviceRequestResult{"add-device-request",
                                         {optional("name", Text), optional("receiver-platform", Text)}};
const ActionForm kAddDeviceConfirmation{"add-device-confirmation",
                                        {required("user-name", Text), required("account-name", Text)}};
const ActionForm kAddDeviceConfirmationResult{"add-device-confirmation", {}};
// The form lists no attributes, because whether "when" is needed depends on "immediate";
// isScheduledCommand() checks that pair.
const ActionForm kReboot{"reboot", {}};
const ActionForm kUpdate{"update", {}};
const ActionForm kGetDeviceInfo{"get-device-info", {}};
const ActionForm kSetDeviceInfo{"set-device-info", {}};

} // namespace

AddDeviceRequestIq::AddDeviceRequestIq() : ActionIq(kAddDeviceRequest) {}
bool AddDeviceRequestIq::isAddDeviceRequestIq(const QDomElement& iq) { return isKind(kAddDeviceRequest, iq); }

AddDeviceRequestIqResult::AddDeviceRequestIqResult() : ActionIq(kAddDeviceRequestResult, QXmppIq::Result) {}

AddDeviceConfirmationIq::AddDeviceConfirmationIq() : ActionIq(kAddDeviceConfirmation) {}
bool AddDeviceConfirmationIq::isAddDeviceConfirmationIq(const QDomElement& iq)
{
    return isKind(kAddDeviceConfirmation, iq);
}

AddDeviceConfirmationIqResult::AddDeviceConfirmationIqResult() : ActionIq(kAddDeviceConfirmationResult, QXmppIq::Result)
{
}

// Accepts immediate="true" alone, or another "immediate" value together with "when". So
// immediate="false" with when="5" passes, while immediate="false" alone, or "when" alone, does
// not. Only the presence of "when" is tested, not its number.
bool ScheduledCommandIq::isScheduledCommand(const ActionForm& form, const QDomElement& iq)
{
    if (!isKind(form, iq))
        return false;
    const QDomElement action = form::actionElement(iq, familyTag(), form.tagName());
    if (!action.hasAttribute(QStringLiteral("immediate")))
        return false;
    return action.attribute(QStringLiteral("immediate")) == QLatin1String("true")
        || action.hasAttribute(QStringLiteral("when"));
}

void ScheduledCommandIq::readAction(const QDomElement& action)
{
    // Everything but the exact text "false" counts as immediate, a missing attribute included;
    // m_when then keeps its value.
    m_immediate = action.attribute(QStringLiteral("immediate")) != QLatin1String("false");
    if (m_immediate)
        return;
    bool ok = false;
    const qint64 when = action.attribute(QStringLiteral("when")).toLongLong(&ok, 10);
    // Text that is empty, not decimal or too large for 64 bits gives 0: "1700" is read as 1700,
    // "12a" as 0.
    m_when = ok ? when : 0;
}

void ScheduledCommandIq::writeAction(QXmlStreamWriter* writer) const
{
    // A result carries the action element without a schedule.
    if (type() == QXmppIq::Result)
        return;
    writer->writeAttribute(QStringLiteral("immediate"), m_immediate ? QStringLiteral("true") : QStringLiteral("false"));
    // Written exactly when "immediate" is "false", the case in which isScheduledCommand() asks for
    // it.
    if (!m_immediate)
        writer->writeAttribute(QStringLiteral("when"), QString::number(m_when));
}

RebootIq::RebootIq() : ScheduledCommandIq(kReboot) {}
bool RebootIq::isRebootIq(const QDomElement& iq) { return isScheduledCommand(kReboot, iq); }

UpdateIq::UpdateIq() : ScheduledCommandIq(kUpdate) {}
bool UpdateIq::isUpdateIq(const QDomElement& iq) { return isScheduledCommand(kUpdate, iq); }

// Shares the tag of the request but derives from ActionIq directly, so it has no schedule to read
// or write.
UpdateIqResult::UpdateIqResult() : ActionIq(kUpdate, QXmppIq::Result) {}

GetDeviceInfoRequestIq::GetDeviceInfoRequestIq() : ActionIq(kGetDeviceInfo) {}
bool GetDeviceInfoRequestIq::isGetDeviceInfoRequestIq(const QDomElement& iq) { return isKind(kGetDeviceInfo, iq); }

// An empty value is ignored here and in the setters below, so it cannot overwrite one set earlier.
void GetDeviceInfoRequestIq::setDeviceName(const QString& value)
{
    if (!value.isEmpty())
        m_deviceInfo.setDeviceName(value);
}

void GetDeviceInfoRequestIq::setLockSettingsCode(const QString& value)
{
    if (!value.isEmpty())
        m_deviceInfo.setLockSettingsCode(value);
}

void GetDeviceInfoRequestIq::setBackgroundImageUrl(const QString& value)
{
    if (!value.isEmpty())
        m_deviceInfo.setBackgroundImageUrl(value);
}

void GetDeviceInfoRequestIq::setProxyType(const QString& value)
{
    if (!value.isEmpty())
        m_deviceInfo.setProxyType(value);
}

void GetDeviceInfoRequestIq::setProxyHost(const QString& value)
{
    if (!value.isEmpty())
        m_deviceInfo.setProxyHost(value);
}

void GetDeviceInfoRequestIq::setProxyUser(const QString& value)
{
    if (!value.isEmpty())
        m_deviceInfo.setProxyUser(value);
}

void GetDeviceInfoRequestIq::setProxyPassword(const QString& value)
{
    if (!value.isEmpty())
        m_deviceInfo.setProxyPassword(value);
}

void GetDeviceInfoRequestIq::setPacUrl(const QString& value)
{
    if (!value.isEmpty())
        m_deviceInfo.setPacUrl(value);
}

void GetDeviceInfoRequestIq::readAction(const QDomElement& action)
{
    m_deviceInfo.parse(action);
}

void GetDeviceInfoRequestIq::writeAction(QXmlStreamWriter* writer) const
{
    m_deviceInfo.toXml(writer);
}

SetDeviceInfoRequestIq::SetDeviceInfoRequestIq() : ActionIq(kSetDeviceInfo) {}
bool SetDeviceInfoRequestIq::isSetDeviceInfoRequestIq(const QDomElement& iq) { return isKind(kSetDeviceInfo, iq); }

void SetDeviceInfoRequestIq::readAction(const QDomElement& action)
{
    m_deviceInfo.parse(action);
}

void SetDeviceInfoRequestIq::writeAction(QXmlStreamWriter* writer) const
{
    // The device name decides whether any device info is written: without it the other fields are
    // left out too. GetDeviceInfoRequestIq writes its info unconditionally.
    if (!m_deviceInfo.deviceName().isEmpty())
        m_deviceInfo.toXml(writer);
}

BriscaIqError::BriscaIqError(const QDateTime& ts) : QXmppIq(QXmppIq::Error), m_ts(ts) {}

// The error element holds the condition first, then the "commands" element with the failed action
// inside. The wrapper is written here because this class derives from QXmppIq, not from BriscaIq.
void BriscaIqError::toXmlElementFromChild(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(QStringLiteral("error"));
    writer->writeAttribute(QStringLiteral("code"), QString::number(m_code));
    form::writeAttribute(writer, QStringLiteral("type"), m_errorType);
    // The condition serves as an element name, so it must be a valid XML name; the derived
    // constructors below set it. An empty element needs no matching end call.
    writer->writeEmptyElement(m_condition);
    writer->writeStartElement(BriscaIq::familyTag());
    writer->writeDefaultNamespace(FamilyNamespaces::commands());
    writer->writeAttribute(QStringLiteral("ts"), form::timestampText(m_ts));
    // Must close whatever it opens, since the two end calls after it are meant for "commands" and
    // then "error".
    writeErrorAction(writer);
    writer->writeEndElement();
    writer->writeEndElement();
}

UpdateIqError::UpdateIqError()
{
    setCode(400);
    // Tells the sender that it may try again later, unlike the "cancel" of the two error classes
    // below.
    setErrorType(QStringLiteral("wait"));
    setCondition(QStringLiteral("unexpected-request"));
}

void UpdateIqError::writeErrorAction(QXmlStreamWriter* writer) const
{
    writer->writeEmptyElement(kUpdate.tagName());
}

RebootIqError::RebootIqError()
{
    setCode(501);
    setErrorType(QStringLiteral("cancel"));
    setCondition(QStringLiteral("feature-not-implemented"));
}

void RebootIqError::writeErrorAction(QXmlStreamWriter* writer) const
{
    writer->writeEmptyElement(kReboot.tagName());
}

SetDeviceInfoIqError::SetDeviceInfoIqError()
{
    setCode(409);
    setErrorType(QStringLiteral("cancel"));
    setCondition(QStringLiteral("conflict"));
}

void SetDeviceInfoIqError::writeErrorAction(QXmlStreamWriter* writer) const
{
    // Opened as a full element rather than an empty one, because the error details go inside it.
    writer->writeStartElement(kSetDeviceInfo.tagName());
    m_errors.toXml(writer);
    writer->writeEndElement();
}

} // namespace xmpp::iq
