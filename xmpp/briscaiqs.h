/*
 * Models device-management commands and their answers as typed iq objects, so that callers work
 * with named fields and not with XML. The plain kinds keep their fields in the numbered slots of
 * values(), while the scheduled commands and the two device-info kinds hold members of their own
 * and override readAction and writeAction for them. Refusals derive from QXmppIq instead: the
 * shared base keeps code, type and condition, and each subclass supplies the refused action.
 */
#pragma once

#include "xmpp/deviceinfoelement.h"
#include "xmpp/iqaction.h"

namespace xmpp::iq {

// The device-management family: commands of the cloud's device-management
// service and the receiver's answers. Answers of type Result carry the
// request's stanza id; refusals use the error form of BriscaIqError.

class AddDeviceRequestIq : public ActionIq<BriscaIq>
{
public:
    AddDeviceRequestIq();
    static bool isAddDeviceRequestIq(const QDomElement& iq);

    // The pairing code shown to the user, valid for timeout seconds.
    QString code() const { return values().text(0); }
    // The slot number is the only link between a getter and its setter: here 0 is the code and 1
    // the timeout, so both sides of a pair must change together.
    void setCode(const QString& value) { values().setText(0, value); }
    quint32 timeout() const { return values().unsignedNumber(1); }
    // The argument is unsigned, so a negative value wraps on the way in: -1 would become
    // 4294967295 seconds.
    void setTimeout(quint32 value) { values().setUnsignedNumber(1, value); }
};

// Slots are numbered per class: 0 and 1 are name and platform here but code and timeout in the
// request, so an index means nothing outside its own class.
class AddDeviceRequestIqResult : public ActionIq<BriscaIq>
{
public:
    AddDeviceRequestIqResult();

    QString name() const { return values().text(0); }
    void setName(const QString& value) { values().setText(0, value); }
    QString receiverPlatform() const { return values().text(1); }
    void setReceiverPlatform(const QString& value) { values().setText(1, value); }
};

class AddDeviceConfirmationIq : public ActionIq<BriscaIq>
{
public:
    AddDeviceConfirmationIq();
    static bool isAddDeviceConfirmationIq(const QDomElement& iq);

    QString userName() const { return values().text(0); }
    void setUserName(const QString& value) { values().setText(0, value); }
    QString accountName() const { return values().text(1); }
    void setAccountName(const QString& value) { values().setText(1, value); }
};

// Adds no fields; only the constructor is declared here.
class AddDeviceConfirmationIqResult : public ActionIq<BriscaIq>
{
public:
    AddDeviceConfirmationIqResult();
};

// Reboot and update: now, or at "when" (milliseconds since the epoch).
// The test lets anything but exactly "true" ask for "when", while reading
// takes anything but exactly "false" as now.
class ScheduledCommandIq : public ActionIq<BriscaIq>
{
public:
    bool immediate() const { return m_immediate; }
    // Leaves m_when alone, so a time set earlier stays behind an immediate command. Look at
    // immediate() first and at when() only if it is false.
    void setImmediate(bool value) { m_immediate = value; }
    qint64 when() const { return m_when; }
    // Needs 64 bits: a signed 32-bit count of milliseconds runs out after about 24.8 days.
    void setWhen(qint64 value) { m_when = value; }

protected:
    using ActionIq<BriscaIq>::ActionIq;
    static bool isScheduledCommand(const ActionForm& form, const QDomElement& iq);
    // Overridden because the two values are members and not slots of values(). A new member needs
    // its place both here and in writeAction.
    void readAction(const QDomElement& action) override;
    void writeAction(QXmlStreamWriter* writer) const override;

private:
    // A new command starts out as not immediate with time 0, which is the epoch itself, so a
    // sender has to set one or the other.
    bool m_immediate = false;
    qint64 m_when = 0;
};

class RebootIq : public ScheduledCommandIq
{
public:
    RebootIq();
    static bool isRebootIq(const QDomElement& iq);
};

class UpdateIq : public ScheduledCommandIq
{
public:
    UpdateIq();
    static bool isUpdateIq(const QDomElement& iq);
};

class UpdateIqResult : public ActionIq<BriscaIq>
{
public:
    UpdateIqResult();
};

// The request for the receiver's device-info, and the answer carrying it.
class GetDeviceInfoRequestIq : public ActionIq<BriscaIq>
{
public:
    GetDeviceInfoRequestIq();
    static bool isGetDeviceInfoRequestIq(const QDomElement& iq);

    // Returns a copy. Setting a section on it does not reach this iq, but its interface and media
    // device records are the same objects, so editing one of those does.
    DeviceInfoElement deviceInfo() const { return m_deviceInfo; }
    // Replaces everything, presence marks included, so call it before the field setters below and
    // not after them.
    void setDeviceInfo(const DeviceInfoElement& value) { m_deviceInfo = value; }

    // Filling the answer field by field: an empty text leaves its field and
    // section as they were.
    void setDeviceName(const QString& value);
    // Unlike an empty text, false is a real value: it marks the section as present, and the
    // section is then written with enabled="false". Call the flag setters only for what should be
    // reported.
    void setCloudConnections(bool value) { m_deviceInfo.setCloudConnections(value); }
    void setFileSharing(bool value) { m_deviceInfo.setFileSharing(value); }
    void setPin(bool value) { m_deviceInfo.setPin(value); }
    void setAirplay(bool value) { m_deviceInfo.setAirplay(value); }
    void setLockSettings(bool value) { m_deviceInfo.setLockSettings(value); }
    void setLockSettingsCode(const QString& value);
    void setBackgroundImageUrl(const QString& value);
    void setProxyType(const QString& value);
    void setProxyHost(const QString& value);
    // Marks the proxy section as present even for port 0.
    void setProxyPort(int value) { m_deviceInfo.setProxyPort(value); }
    void setProxyUser(const QString& value);
    void setProxyPassword(const QString& value);
    void setPacUrl(const QString& value);
    void addMediaDevice(const QSharedPointer<DeviceInfoElement::MediaDevice>& device)
    {
        // Keeps the pointer and not a copy, so later changes by the caller show up in what is
        // written. It must not be null, since writing dereferences it.
        m_deviceInfo.addMediaDevice(device);
    }

protected:
    void readAction(const QDomElement& action) override;
    void writeAction(QXmlStreamWriter* writer) const override;

private:
    DeviceInfoElement m_deviceInfo;
};

// The device-info to apply; its positive answer is a default one (empty).
class SetDeviceInfoRequestIq : public ActionIq<BriscaIq>
{
public:
    SetDeviceInfoRequestIq();
    static bool isSetDeviceInfoRequestIq(const QDomElement& iq);

    // Ask hasSection() on the result before applying a value: an absent flag section reads as
    // false, just like one that was switched off.
    DeviceInfoElement deviceInfo() const { return m_deviceInfo; }
    void setDeviceInfo(const DeviceInfoElement& value) { m_deviceInfo = value; }

protected:
    void readAction(const QDomElement& action) override;
    void writeAction(QXmlStreamWriter* writer) const override;

private:
    DeviceInfoElement m_deviceInfo;
};

// A refusal: the stanza error, followed inside it by the family element
// holding the refused action.
class BriscaIqError : public QXmppIq
{
public:
    // The default argument is evaluated at each construction, so it is the current UTC time then
    // and not one fixed at program start.
    explicit BriscaIqError(const QDateTime& ts = QDateTime::currentDateTimeUtc());

    int code() const { return m_code; }
    void setCode(int value) { m_code = value; }
    QString errorType() const { return m_errorType; }
    void setErrorType(const QString& value) { m_errorType = value; }
    QString condition() const { return m_condition; }
    void setCondition(const QString& value) { m_condition = value; }
    QDateTime ts() const { return m_ts; }
    void setTs(const QDateTime& value) { m_ts = value; }

protected:
    // The refused action element, inside the family element.
    virtual void writeErrorAction(QXmlStreamWriter* writer) const = 0;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    // Starts at 0, with type and condition empty, so the subclass or its user has to fill in all
    // three.
    int m_code = 0;
    QString m_errorType;
    QString m_condition;
    QDateTime m_ts;
};

class UpdateIqError : public BriscaIqError
{
public:
    UpdateIqError();

protected:
    void writeErrorAction(QXmlStreamWriter* writer) const override;
};

// Remote reboots are not carried out; a reboot command is refused this way.
class RebootIqError : public BriscaIqError
{
public:
    RebootIqError();

protected:
    void writeErrorAction(QXmlStreamWriter* writer) const override;
};

// Each reportable section has a pair of setters, a flag and a reason, stored under the same
// Section index. Device, FileSharing and ShareInternet have no pair here, so this error cannot
// list them.
class SetDeviceInfoIqError : public BriscaIqError
{
public:
    SetDeviceInfoIqError();

    // The flag decides whether the section is listed at all; passing false takes it out again but
    // keeps its reason.
    void setCloudConnectionsError(bool failed) { m_errors.setFailed(DeviceInfoElement::CloudConnections, failed); }
    // A reason alone lists nothing: it is written only if the matching flag is also true, in
    // whichever order the two were set.
    void setCloudConnectionsErrorReason(const QString& reason)
    {
        m_errors.setReason(DeviceInfoElement::CloudConnections, reason);
    }
    void setPinError(bool failed) { m_errors.setFailed(DeviceInfoElement::Pin, failed); }
    void setPinErrorReason(const QString& reason) { m_errors.setReason(DeviceInfoElement::Pin, reason); }
    void setAirplayError(bool failed) { m_errors.setFailed(DeviceInfoElement::Airplay, failed); }
    void setAirplayErrorReason(const QString& reason) { m_errors.setReason(DeviceInfoElement::Airplay, reason); }
    void setLockSettingsError(bool failed) { m_errors.setFailed(DeviceInfoElement::LockSettings, failed); }
    void setLockSettingsErrorReason(const QString& reason)
    {
        m_errors.setReason(DeviceInfoElement::LockSettings, reason);
    }
    void setBackgroundImageError(bool failed) { m_errors.setFailed(DeviceInfoElement::BackgroundImage, failed); }
    void setBackgroundImageErrorReason(const QString& reason)
    {
        m_errors.setReason(DeviceInfoElement::BackgroundImage, reason);
    }
    void setProxyError(bool failed) { m_errors.setFailed(DeviceInfoElement::Proxy, failed); }
    void setProxyErrorReason(const QString& reason) { m_errors.setReason(DeviceInfoElement::Proxy, reason); }
    void setMediaDevicesError(bool failed) { m_errors.setFailed(DeviceInfoElement::MediaDevices, failed); }
    void setMediaDevicesErrorReason(const QString& reason)
    {
        m_errors.setReason(DeviceInfoElement::MediaDevices, reason);
    }
    void setNetInterfacesError(bool failed) { m_errors.setFailed(DeviceInfoElement::NetInterfaces, failed); }
    void setNetInterfacesErrorReason(const QString& reason)
    {
        m_errors.setReason(DeviceInfoElement::NetInterfaces, reason);
    }

protected:
    void writeErrorAction(QXmlStreamWriter* writer) const override;

private:
    // Starts with no section failed, so without any setter call its device-info element has no
    // children.
    DeviceInfoErrorElement m_errors;
};

} // namespace xmpp::iq
