/*
 * Stores one credentials answer and sorts its URIs by prefix into the STUN and TURN entries of an
 * ICE server list.
 */
#include "services/stunturnmodel.h"

namespace nuvel {
namespace stunturn {

void StunTurnModel::setUris(const QStringList& uris)
{
    // Tests for the same shared data, not for equal content; equal lists held separately are
    // simply assigned.
    if (m_uris.isSharedWith(uris))
        return;
    m_uris = uris;
}

qvrtc::IceServers StunTurnModel::toIceServers() const
{
    qvrtc::IceServers servers;
    servers.username = m_username;
    servers.password = m_password;
    QStringList stun;
    QStringList turn;
    for (const QString& uri : m_uris) {
        // The prefix test is case-sensitive and also takes in stuns: and turns: URIs.
        if (uri.startsWith(QLatin1String("stun")))
            stun.append(uri);
        else if (uri.startsWith(QLatin1String("turn")))
            turn.append(uri);
    }
    if (!stun.isEmpty())
        servers.addStunServer(stun);
    if (!turn.isEmpty())
        servers.addTurnServer(turn);
    return servers;
}

} // namespace stunturn
} // namespace nuvel
