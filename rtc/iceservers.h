#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace qvrtc {

// One ICE server entry as peer connections take it: URLs in order, and the
// credentials a TURN entry needs (empty for STUN).
struct IceServer
{
    std::vector<std::string> urls;
    std::string username;
    std::string password;

    bool operator==(const IceServer& other) const
    {
        return urls == other.urls && username == other.username && password == other.password;
    }
};

// The ICE servers of one credential fetch: at most a STUN entry and a TURN
// entry. A plain value that travels by copy, queued signals included.
class IceServers
{
public:
    // Appends one entry for urls, without credentials.
    void addStunServer(const QStringList& urls);
    // Appends one entry for urls with username and password.
    void addTurnServer(const QStringList& urls);

    std::vector<IceServer> servers;
    QString username;
    QString password;
};

} // namespace qvrtc

Q_DECLARE_METATYPE(qvrtc::IceServers)
