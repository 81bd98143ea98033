#pragma once

#include <QJsonObject>
#include <QString>

namespace nuvel {

// What a remote proxy change asks the proxy settings to apply, worked out
// from the request and the stored settings. Stored credentials never go to a
// proxy the request newly names: then every field comes from the request
// alone. For the stored proxy, as on the settings page, a value left empty
// (or a password given as the placeholder the device configuration shows)
// keeps the stored one.
struct RemoteProxyChange
{
    // The stored "proxy-type" numbers, and 5 for a type without a name.
    int type = 0;
    QString host;
    QString port;
    QString user;
    QString password;
    QString pac;

    // requested: the "proxy" object of a settings change; stored: the settings now.
    static RemoteProxyChange from(const QJsonObject& requested, const RemoteProxyChange& stored);
    // The number of a type name; 5 for any other text.
    static int typeNumber(const QString& name);
    // A JSON number, or a text of decimal digits; any other value reads as "0".
    static QString portText(const QJsonValue& port);
};

} // namespace nuvel
