#include "services/devicemanagement/deviceconfiguration.h"

#include "services/proxyutils.h"
#include "signaling/signalingvocabulary.h"

#include <QJsonArray>

namespace nuvel {

using namespace signaling;

namespace {

// One entry per device; empty when there are none.
QJsonArray deviceList(const QStringList& names, const QString& selected, const char* type)
{
    QJsonArray list;
    for (const QString& name : names)
        list.append(QJsonObject {
            {Key::Id, name}, {Key::Name, name}, {Key::Type, type}, {Key::Selected, name == selected}});
    return list;
}

void insertIfNotEmpty(QJsonObject& object, const char* key, const QJsonArray& value)
{
    if (!value.isEmpty())
        object.insert(QLatin1String(key), value);
}

void insertIfNotEmpty(QJsonObject& object, const char* key, const QJsonObject& value)
{
    if (!value.isEmpty())
        object.insert(QLatin1String(key), value);
}

} // namespace

QString DeviceConfiguration::proxyTypeName(int type)
{
    switch (type) {
    case ProxyUtils::HttpProxy:
        return QLatin1String(Value::ProxyHttp);
    case ProxyUtils::Socks5Proxy:
        return QLatin1String(Value::ProxySocks5);
    case ProxyUtils::ProxyAutoConfiguration:
        return QLatin1String(Value::ProxyPac);
    case ProxyUtils::SystemProxy:
        return QLatin1String(Value::ProxySystem);
    default:
        return QLatin1String(Value::ProxyNone);
    }
}

QJsonObject DeviceConfiguration::toJson() const
{
    QJsonObject audio;
    insertIfNotEmpty(audio, Key::Input, deviceList(inputs, input, Key::Input));
    insertIfNotEmpty(audio, Key::Output, deviceList(outputs, output, Key::Output));
    QJsonObject video;
    insertIfNotEmpty(video, Key::Input, deviceList(cameras, camera, Key::Input));
    QJsonObject mediaDevices;
    insertIfNotEmpty(mediaDevices, Key::Audio, audio);
    insertIfNotEmpty(mediaDevices, Key::Video, video);

    const QString password = proxyPasswordSet ? QLatin1String(Value::PasswordSet) : QString();
    QJsonObject configuration {
        {Key::Background, background},
        {Key::CloudConnections, cloudConnections},
        {Key::FileSharing, fileSharing},
        {Key::AirPlay, airPlay},
        {Key::Pin, pin},
        {Key::DeviceName, deviceName},
        {Key::LockSettings, lockSet},
        {Key::LockSettingsCode, QLatin1String(lockSet ? Value::LockCodeSet : Value::LockCodeNone)},
        {Key::Proxy, QJsonObject {{Key::Type, proxyTypeName(proxyType)},
                                  {Key::Host, proxyHost},
                                  {Key::Port, proxyPort},
                                  {Key::User, proxyUser},
                                  {Key::Password, password},
                                  {Key::PacUrl, pacUrl}}},
    };
    insertIfNotEmpty(configuration, Key::MediaDevices, mediaDevices);
    return configuration;
}

} // namespace nuvel
