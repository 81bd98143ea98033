/*
 * Keeps one process-wide set of proxy settings, created on the first instance() call, and relays
 * its change signals to listeners of the singleton.
 */
#include "rtc/proxy.h"

namespace qvrtc {

Proxy* Proxy::instance()
{
    static Proxy proxy;
    return &proxy;
}

Proxy::Proxy()
{
    // Signal-to-signal connections, made before any setConfig call can reach m_config, so no
    // change goes unannounced.
    connect(&m_config, &ProxyConfig::typeChanged, this, &Proxy::typeChanged);
    connect(&m_config, &ProxyConfig::ipChanged, this, &Proxy::ipChanged);
    connect(&m_config, &ProxyConfig::portChanged, this, &Proxy::portChanged);
    connect(&m_config, &ProxyConfig::usernameChanged, this, &Proxy::usernameChanged);
    connect(&m_config, &ProxyConfig::passwordChanged, this, &Proxy::passwordChanged);
    connect(&m_config, &ProxyConfig::autoConfigURLChanged, this, &Proxy::autoConfigURLChanged);
    connect(&m_config, &ProxyConfig::agentChanged, this, &Proxy::agentChanged);
}

void Proxy::setConfig(const ProxyConfig& config)
{
    if (m_config != config)
        m_config.assign(config);
}

} // namespace qvrtc
