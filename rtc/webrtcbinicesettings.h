#pragma once

#include "rtc/iceservers.h"
#include "rtc/proxyconfig.h"

#include <QString>
#include <QStringList>

namespace qvrtc {

// What one webrtcbin takes of the ICE servers and the proxy: one STUN URI,
// TURN URIs with their credentials inside, and an HTTP proxy that carries
// TURN over TCP. The URIs hold credentials and must never be logged; notes
// are the log lines that explain what was dropped, free of credentials.
struct WebrtcbinIceSettings
{
    QString stunServer;
    QStringList turnServers;
    QString httpProxy;
    QStringList notes;

    static WebrtcbinIceSettings from(const std::vector<IceServer>& servers, const ProxyConfig& proxy);
};

} // namespace qvrtc
