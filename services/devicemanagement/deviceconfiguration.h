#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace nuvel {

// The device configuration object that "getDeviceInfo" reports. It is built
// from what the settings hold, except the two secrets: only whether a proxy
// password or a settings lock is set goes in, so neither can reach the
// answer or its log line.
struct DeviceConfiguration
{
    QString background;
    bool cloudConnections = false;
    bool fileSharing = false;
    bool airPlay = false;
    bool pin = false;
    QString deviceName;
    bool lockSet = false;
    int proxyType = 0;
    QString proxyHost;
    QString proxyPort;
    QString proxyUser;
    bool proxyPasswordSet = false;
    QString pacUrl;
    QStringList cameras;
    QStringList inputs;
    QStringList outputs;
    QString camera;
    QString input;
    QString output;

    QJsonObject toJson() const;
    // "NO_PROXY" for 0 and any number without a name.
    static QString proxyTypeName(int type);
};

} // namespace nuvel
