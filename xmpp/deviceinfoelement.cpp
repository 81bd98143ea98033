/*
 * Converts the receiver's configuration between its fields and a "device-info" XML element.
 * Reading and writing both go section by section and share one table of element names and one rule
 * for which proxy attributes belong to which type. The m_present marks tie it together: parse and
 * the setters raise them, and toXml writes only the sections that are marked. The error element
 * reuses the same names but writes a reason for each failed section instead of its values.
 */
#include "xmpp/deviceinfoelement.h"

#include "xmpp/iqform.h"

namespace xmpp::iq {
namespace {

using Section = DeviceInfoElement::Section;

// Media devices read from one element.
const form::ListBound kMediaDeviceBound{256, "media devices"};

// Element names, by section.
const char* const kSectionNames[DeviceInfoElement::SectionCount] = {
    "device", "net-interfaces", "cloud-connections", "file-sharing", "share-internet", "pin",
    "airplay", "lock-settings", "background-image", "proxy", "media-devices"};

// Indexes the table by the enum value, so the table must keep the enum's order: Pin is 5 and finds
// "pin". A section added in the middle of one must go to the same place in the other, and
// SectionCount itself is past the end.
QString sectionName(Section section)
{
    return QLatin1String(kSectionNames[section]);
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Strict on purpose of one spelling: "TRUE", "1", an empty text and a missing attribute are all
// read as false.
bool readFlag(const QDomElement& element, const char* name)
{
    return element.attribute(QLatin1String(name)) == QLatin1String("true");
}

// Lets call sites pass plain literals. Flags and the port bypass it and go straight to the writer,
// so they are written whatever their value.
void writeText(QXmlStreamWriter* writer, const char* name, const QString& value)
{
    form::writeAttribute(writer, QLatin1String(name), value);
}

// Which proxy attributes go with a type: by the exact type text.
enum class ProxyKind { None, System, Pac, Manual };

// Anything not matched exactly is manual, including an empty type and a "pac" in lower case. Both
// parse and toXml decide by this function, so the attributes read for a type are the ones written
// for it.
ProxyKind proxyKind(const QString& type)
{
    if (type == QLatin1String("NO_PROXY"))
        return ProxyKind::None;
    if (type == QLatin1String("SYSTEM"))
        return ProxyKind::System;
    if (type == QLatin1String("PAC"))
        return ProxyKind::Pac;
    return ProxyKind::Manual;
}

// Fills only the fields common to both interface kinds; the caller reads the kind's own ones. A
// missing attribute gives an empty text.
void readInterface(DeviceInfoElement::NetInterface& record, const QDomElement& element)
{
    record.name = element.attribute(QStringLiteral("name"));
    record.address = element.attribute(QStringLiteral("address"));
    record.mac = element.attribute(QStringLiteral("mac"));
    record.netmask = element.attribute(QStringLiteral("netmask"));
    record.gateway = element.attribute(QStringLiteral("gateway"));
    record.dns1 = element.attribute(QStringLiteral("dns1"));
    record.dns2 = element.attribute(QStringLiteral("dns2"));
}

} // namespace

void DeviceInfoElement::WifiInterface::toXml(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(QStringLiteral("wifi"));
    writeText(writer, "name", name);
    writeText(writer, "address", address);
    writeText(writer, "mac", mac);
    writeText(writer, "netmask", netmask);
    writeText(writer, "gateway", gateway);
    writeText(writer, "password", password);
    writeText(writer, "channel", channel);
    writeText(writer, "band", band);
    writeText(writer, "dns1", dns1);
    writeText(writer, "dns2", dns2);
    writer->writeEndElement();
}

// The wired element has "dynamic" where the wifi one has password, channel and band, and it is
// present even when false.
void DeviceInfoElement::WiredInterface::toXml(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(QStringLiteral("wired"));
    writeText(writer, "name", name);
    writeText(writer, "address", address);
    writeText(writer, "mac", mac);
    writeText(writer, "netmask", netmask);
    writer->writeAttribute(QStringLiteral("dynamic"), flagText(dynamic));
    writeText(writer, "gateway", gateway);
    writeText(writer, "dns1", dns1);
    writeText(writer, "dns2", dns2);
    writer->writeEndElement();
}

DeviceInfoElement::DeviceInfoElement() = default;

// Merges into the current state and does not reset it: a section missing from the XML keeps its
// earlier value and mark, and without a "device-info" child nothing changes. Use a new object to
// get only what the XML holds.
void DeviceInfoElement::parse(const QDomElement& parent)
{
    const QDomElement info = parent.firstChildElement(QStringLiteral("device-info"));
    if (info.isNull())
        return;
    // Finds a section and, as a side effect, marks it as present; an absent one comes back as a
    // null element and stays as it was.
    auto section = [&](Section which) {
        const QDomElement element = info.firstChildElement(sectionName(which));
        if (!element.isNull())
            m_present[which] = true;
        return element;
    };

    const QDomElement device = section(Device);
    if (!device.isNull())
        m_deviceName = device.attribute(QStringLiteral("name"));

    const QDomElement interfaces = section(NetInterfaces);
    // With no such section the element is null, its first child is null too, and the loop does not
    // run.
    for (QDomElement child = interfaces.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        QSharedPointer<NetInterface> record;
        if (child.tagName() == QLatin1String("wifi")) {
            auto wifi = QSharedPointer<WifiInterface>::create();
            wifi->password = child.attribute(QStringLiteral("password"));
            wifi->channel = child.attribute(QStringLiteral("channel"));
            wifi->band = child.attribute(QStringLiteral("band"));
            record = wifi;
        } else if (child.tagName() == QLatin1String("wired")) {
            auto wired = QSharedPointer<WiredInterface>::create();
            wired->dynamic = readFlag(child, "dynamic");
            record = wired;
        } else {
            // An unknown kind has no record to fill, so it must be skipped before the dereference
            // below.
            continue;
        }
        readInterface(*record, child);
        // One record per element name: the last one wins.
        m_netInterfaces.insert(child.tagName(), record);
    }

    // Pairs each on/off section with the member it fills, so one loop serves all five.
    const std::array<std::pair<Section, bool*>, 5> flags = {{{CloudConnections, &m_cloudConnections},
                                                             {FileSharing, &m_fileSharing},
                                                             {ShareInternet, &m_shareInternet},
                                                             {Pin, &m_pin},
                                                             {Airplay, &m_airplay}}};
    for (const auto& [which, field] : flags) {
        const QDomElement element = section(which);
        // The check keeps the old value when the section is absent; a section that is there
        // without "enabled" becomes false.
        if (!element.isNull())
            *field = readFlag(element, "enabled");
    }

    const QDomElement lock = section(LockSettings);
    if (!lock.isNull()) {
        // Both values are replaced together, so a section without "code" clears a code held
        // before.
        m_lockSettings = readFlag(lock, "enabled");
        m_lockSettingsCode = lock.attribute(QStringLiteral("code"));
    }

    const QDomElement background = section(BackgroundImage);
    // The initial "default" survives only if the section is absent; a section without "url"
    // empties it.
    if (!background.isNull())
        m_backgroundImageUrl = background.attribute(QStringLiteral("url"));

    const QDomElement proxy = section(Proxy);
    if (!proxy.isNull()) {
        m_proxyType = proxy.attribute(QStringLiteral("type"));
        // The type must be read first, as it selects the rest. "PAC" reads pac-url, user and
        // password; "SYSTEM" only user and password; "NO_PROXY" nothing more; any other type host,
        // port, user and password. Fields not selected keep their earlier values.
        const ProxyKind kind = proxyKind(m_proxyType);
        if (kind == ProxyKind::Pac)
            m_pacUrl = proxy.attribute(QStringLiteral("pac-url"));
        if (kind == ProxyKind::Manual) {
            m_proxyHost = proxy.attribute(QStringLiteral("host"));
            m_proxyPort = form::readNumber(proxy.attribute(QStringLiteral("port")));
        }
        if (kind != ProxyKind::None) {
            m_proxyUser = proxy.attribute(QStringLiteral("user"));
            m_proxyPassword = proxy.attribute(QStringLiteral("password"));
        }
    }

    const QDomElement devices = section(MediaDevices);
    for (QDomElement child = devices.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // Tests the length of the whole list, so devices held before this call count towards the
        // bound as well.
        if (!kMediaDeviceBound.admits(m_mediaDevices.size()))
            break;
        auto record = QSharedPointer<MediaDevice>::create();
        // The tag name becomes two flags, of which at most one is true. A child with another tag
        // is still stored and counted, with both false, and toXml later passes over it.
        record->audio = child.tagName() == QLatin1String("audio");
        record->video = child.tagName() == QLatin1String("video");
        record->type = child.attribute(QStringLiteral("type"));
        record->id = child.attribute(QStringLiteral("id"));
        record->name = child.attribute(QStringLiteral("name"));
        record->selected = readFlag(child, "selected");
        m_mediaDevices.append(record);
    }
}

// Writes sections in the order of the enum. With none marked, the result is an empty "device-info"
// element.
void DeviceInfoElement::toXml(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(QStringLiteral("device-info"));
    // Starts the element only for a marked section. Each caller that gets true must write the end
    // element itself, or everything after it would be nested inside.
    auto open = [&](Section which) {
        if (!m_present[which])
            return false;
        writer->writeStartElement(sectionName(which));
        return true;
    };
    if (open(Device)) {
        writeText(writer, "name", m_deviceName);
        writer->writeEndElement();
    }
    if (open(NetInterfaces)) {
        // QMap iterates in key order, so "wifi" comes before "wired" whatever order they were read
        // in.
        for (const QSharedPointer<NetInterface>& record : m_netInterfaces)
            record->toXml(writer);
        writer->writeEndElement();
    }
    const std::array<std::pair<Section, bool>, 5> flags = {{{CloudConnections, m_cloudConnections},
                                                            {FileSharing, m_fileSharing},
                                                            {ShareInternet, m_shareInternet},
                                                            {Pin, m_pin},
                                                            {Airplay, m_airplay}}};
    for (const auto& [which, value] : flags) {
        if (open(which)) {
            writer->writeAttribute(QStringLiteral("enabled"), flagText(value));
            writer->writeEndElement();
        }
    }
    if (open(LockSettings)) {
        writer->writeAttribute(QStringLiteral("enabled"), flagText(m_lockSettings));
        writeText(writer, "code", m_lockSettingsCode);
        writer->writeEndElement();
    }
    if (open(BackgroundImage)) {
        writeText(writer, "url", m_backgroundImageUrl);
        writer->writeEndElement();
    }
    if (open(Proxy)) {
        writeText(writer, "type", m_proxyType);
        // Decides by the type at the time of writing, not by which setters were called: a pac-url
        // is left out unless the type is exactly "PAC", and a host set under "NO_PROXY" is kept
        // but not written.
        const ProxyKind kind = proxyKind(m_proxyType);
        if (kind == ProxyKind::Pac)
            writeText(writer, "pac-url", m_pacUrl);
        if (kind == ProxyKind::Manual) {
            writeText(writer, "host", m_proxyHost);
            writer->writeAttribute(QStringLiteral("port"), QString::number(m_proxyPort));
        }
        if (kind != ProxyKind::None) {
            writeText(writer, "user", m_proxyUser);
            writeText(writer, "password", m_proxyPassword);
        }
        writer->writeEndElement();
    }
    if (open(MediaDevices)) {
        for (const QSharedPointer<MediaDevice>& device : m_mediaDevices) {
            // The element name comes from the flags, so a device with neither has no name to be
            // written under. If both are set, video wins.
            if (!device->audio && !device->video)
                continue;
            writer->writeStartElement(device->video ? QStringLiteral("video") : QStringLiteral("audio"));
            writeText(writer, "type", device->type);
            writeText(writer, "id", device->id);
            writeText(writer, "name", device->name);
            writer->writeAttribute(QStringLiteral("selected"), flagText(device->selected));
            writer->writeEndElement();
        }
        writer->writeEndElement();
    }
    writer->writeEndElement();
}

// Like each setter below, it marks its section even when the value is empty or unchanged, and no
// setter takes a mark back.
void DeviceInfoElement::setDeviceName(const QString& value)
{
    m_deviceName = value;
    m_present[Device] = true;
}

void DeviceInfoElement::setCloudConnections(bool value)
{
    m_cloudConnections = value;
    m_present[CloudConnections] = true;
}

void DeviceInfoElement::setFileSharing(bool value)
{
    m_fileSharing = value;
    m_present[FileSharing] = true;
}

void DeviceInfoElement::setPin(bool value)
{
    m_pin = value;
    m_present[Pin] = true;
}

void DeviceInfoElement::setAirplay(bool value)
{
    m_airplay = value;
    m_present[Airplay] = true;
}

void DeviceInfoElement::setLockSettings(bool value)
{
    m_lockSettings = value;
    m_present[LockSettings] = true;
}

// Shares its section with setLockSettings. Setting only the code still writes enabled="false",
// because the flag is written with the section.
void DeviceInfoElement::setLockSettingsCode(const QString& value)
{
    m_lockSettingsCode = value;
    m_present[LockSettings] = true;
}

void DeviceInfoElement::setBackgroundImageUrl(const QString& value)
{
    m_backgroundImageUrl = value;
    m_present[BackgroundImage] = true;
}

// Each proxy setter marks the one shared section, but only this one decides which of the others'
// values are written.
void DeviceInfoElement::setProxyType(const QString& value)
{
    m_proxyType = value;
    m_present[Proxy] = true;
}

void DeviceInfoElement::setProxyHost(const QString& value)
{
    m_proxyHost = value;
    m_present[Proxy] = true;
}

void DeviceInfoElement::setProxyPort(int value)
{
    m_proxyPort = value;
    m_present[Proxy] = true;
}

void DeviceInfoElement::setProxyUser(const QString& value)
{
    m_proxyUser = value;
    m_present[Proxy] = true;
}

void DeviceInfoElement::setProxyPassword(const QString& value)
{
    m_proxyPassword = value;
    m_present[Proxy] = true;
}

void DeviceInfoElement::setPacUrl(const QString& value)
{
    m_pacUrl = value;
    m_present[Proxy] = true;
}

// Appends without checking for duplicates and without the bound that parse applies. The record is
// shared with the caller and must not be null.
void DeviceInfoElement::addMediaDevice(const QSharedPointer<MediaDevice>& device)
{
    m_mediaDevices.append(device);
    m_present[MediaDevices] = true;
}

// The order is spelled out here, so a new section must be added to this list too or its failure
// would not be written.
void DeviceInfoErrorElement::toXml(QXmlStreamWriter* writer) const
{
    // Net interfaces come last here, unlike in the element itself.
    static const Section order[] = {DeviceInfoElement::Device,          DeviceInfoElement::CloudConnections,
                                    DeviceInfoElement::FileSharing,     DeviceInfoElement::ShareInternet,
                                    DeviceInfoElement::Pin,             DeviceInfoElement::Airplay,
                                    DeviceInfoElement::LockSettings,    DeviceInfoElement::BackgroundImage,
                                    DeviceInfoElement::Proxy,           DeviceInfoElement::MediaDevices,
                                    DeviceInfoElement::NetInterfaces};
    writer->writeStartElement(QStringLiteral("device-info"));
    for (Section section : order) {
        // The flag alone decides: a reason stored for a section that is not flagged is passed
        // over.
        if (!m_failed[section])
            continue;
        writer->writeStartElement(sectionName(section));
        writeText(writer, "reason", m_reasons[section]);
        writer->writeEndElement();
    }
    writer->writeEndElement();
}

} // namespace xmpp::iq
