/*
 * Holds a device configuration as optional sections, together with a companion that lists the
 * sections that failed. Values and presence are kept apart: each section has its fields and one
 * mark in m_present, both set by parse or a setter, and toXml consults the mark. The failure list
 * uses the same Section values to index its flags and reasons. Interfaces and media devices are
 * held through shared pointers, the interfaces as a base type that writes itself.
 */
#pragma once

#include <QDomElement>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QXmlStreamWriter>

#include <array>

namespace xmpp::iq {

// The receiver's configuration as the device-management service sees it.
// Every section is optional: only the sections set or read are written, and
// values are written as given (hiding secrets is the sender's business).
// Copies share the interface and device records.
class DeviceInfoElement
{
public:
    // The values index the arrays below and the table of element names, so they must stay
    // contiguous from 0 with SectionCount last.
    enum Section {
        Device,
        NetInterfaces,
        CloudConnections,
        FileSharing,
        ShareInternet,
        Pin,
        Airplay,
        LockSettings,
        BackgroundImage,
        Proxy,
        MediaDevices,
        SectionCount
    };

    // Abstract, so that toXml on the configuration can write each record without knowing its kind.
    struct NetInterface
    {
        virtual ~NetInterface() = default;
        virtual void toXml(QXmlStreamWriter* writer) const = 0;

        QString name;
        QString address;
        QString mac;
        QString netmask;
        QString gateway;
        QString dns1;
        QString dns2;
    };

    struct WifiInterface : NetInterface
    {
        void toXml(QXmlStreamWriter* writer) const override;

        QString password;
        QString channel;
        QString band;
    };

    struct WiredInterface : NetInterface
    {
        void toXml(QXmlStreamWriter* writer) const override;

        // Read as true only from the exact text "true".
        bool dynamic = false;
    };

    // After reading, at most one of audio and video is true. Set one of them on a record built by
    // hand, or it is not written.
    struct MediaDevice
    {
        bool audio = false;
        bool video = false;
        // "input" or "output".
        QString type;
        QString id;
        QString name;
        bool selected = false;
    };

    DeviceInfoElement();

    // Reads the "device-info" child of parent, if any.
    void parse(const QDomElement& parent);
    void toXml(QXmlStreamWriter* writer) const;

    // Tells an absent section from one holding its initial value, such as a pin that is false. The
    // index is not checked, so SectionCount must not be passed.
    bool hasSection(Section section) const { return m_present[section]; }

    QString deviceName() const { return m_deviceName; }
    // Keyed by element name, "wifi" or "wired", so there is at most one record of each. The map is
    // a copy but its records are shared.
    QMap<QString, QSharedPointer<NetInterface>> netInterfaces() const { return m_netInterfaces; }
    bool cloudConnections() const { return m_cloudConnections; }
    bool fileSharing() const { return m_fileSharing; }
    bool shareInternet() const { return m_shareInternet; }
    bool pin() const { return m_pin; }
    bool airplay() const { return m_airplay; }
    bool lockSettings() const { return m_lockSettings; }
    QString lockSettingsCode() const { return m_lockSettingsCode; }
    QString backgroundImageUrl() const { return m_backgroundImageUrl; }
    QString proxyType() const { return m_proxyType; }
    QString proxyHost() const { return m_proxyHost; }
    int proxyPort() const { return m_proxyPort; }
    QString proxyUser() const { return m_proxyUser; }
    QString proxyPassword() const { return m_proxyPassword; }
    QString pacUrl() const { return m_pacUrl; }
    QList<QSharedPointer<MediaDevice>> mediaDevices() const { return m_mediaDevices; }

    void setDeviceName(const QString& value);
    void setCloudConnections(bool value);
    void setFileSharing(bool value);
    void setPin(bool value);
    void setAirplay(bool value);
    void setLockSettings(bool value);
    void setLockSettingsCode(const QString& value);
    void setBackgroundImageUrl(const QString& value);
    void setProxyType(const QString& value);
    void setProxyHost(const QString& value);
    void setProxyPort(int value);
    void setProxyUser(const QString& value);
    void setProxyPassword(const QString& value);
    void setPacUrl(const QString& value);
    void addMediaDevice(const QSharedPointer<MediaDevice>& device);

private:
    QString m_deviceName;
    // Filled only by parse, as is m_shareInternet; neither has a setter.
    QMap<QString, QSharedPointer<NetInterface>> m_netInterfaces;
    bool m_cloudConnections = false;
    bool m_fileSharing = false;
    bool m_shareInternet = false;
    bool m_pin = false;
    bool m_airplay = false;
    bool m_lockSettings = false;
    QString m_lockSettingsCode;
    // Returned by the getter even while the section is absent, and written only once the section
    // is marked.
    QString m_backgroundImageUrl = QStringLiteral("default");
    QString m_proxyType;
    QString m_proxyHost;
    int m_proxyPort = 0;
    QString m_proxyUser;
    QString m_proxyPassword;
    QString m_pacUrl;
    QList<QSharedPointer<MediaDevice>> m_mediaDevices;
    // The braces start every mark as false, so a new object writes no section.
    std::array<bool, SectionCount> m_present{};
};

// The sections of a device-info that could not be applied, each with its
// reason, as the set-device-info error answer lists them.
class DeviceInfoErrorElement
{
public:
    // Flag and reason are stored separately and can be set in either order; clearing the flag
    // leaves the reason in place.
    void setFailed(DeviceInfoElement::Section section, bool failed) { m_failed[section] = failed; }
    void setReason(DeviceInfoElement::Section section, const QString& reason) { m_reasons[section] = reason; }
    bool failed(DeviceInfoElement::Section section) const { return m_failed[section]; }
    QString reason(DeviceInfoElement::Section section) const { return m_reasons[section]; }

    void toXml(QXmlStreamWriter* writer) const;

private:
    std::array<bool, DeviceInfoElement::SectionCount> m_failed{};
    std::array<QString, DeviceInfoElement::SectionCount> m_reasons;
};

} // namespace xmpp::iq
