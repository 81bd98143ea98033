#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QThread>

#include <chrono>

namespace nuvel {

class WebProxyServer;

// The web engine's one way to the network: an HTTP proxy (CONNECT and
// absolute-URI requests) on 127.0.0.1 that only sockets of this process may
// use. It resolves each request's host once, refuses it unless
// RemoteTargetPolicy allows every address of that answer, and connects to
// exactly that address, through the configured proxy when there is one; so a
// name whose answer changes between lookups never reaches this machine's own
// services. Runs on a thread of its own.
class WebProxy : public QObject
{
    Q_OBJECT
public:
    // Connections at once (the oldest idle one goes for a new one), bytes of a
    // request head, and how long a head, a connect or a quiet connection may take.
    static constexpr int kMaxConnections = 96;
    static constexpr int kMaxHeadBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds kHeadTimeout {10000};
    static constexpr std::chrono::milliseconds kConnectTimeout {15000};
    static constexpr std::chrono::milliseconds kIdleTimeout {120000};

    explicit WebProxy(QObject* parent = nullptr);
    ~WebProxy() override;

    // HTTP proxy 127.0.0.1 on its port; NoProxy when it could not listen.
    QNetworkProxy proxy() const { return m_proxy; }

private:
    QThread m_thread;
    WebProxyServer* m_server = nullptr;
    QNetworkProxy m_proxy {QNetworkProxy::NoProxy};
};

} // namespace nuvel
