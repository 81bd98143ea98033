/*
 * Holds one set of proxy settings as notifying properties, and compares, copies and translates
 * them. The setters and assign() hand the field and its signal to platform::setAndNotify, so a
 * change made through assign() reaches listeners by the same signals as a direct set. The copy
 * constructor fills the fields directly and emits nothing.
 */
#include "rtc/proxyconfig.h"

#include "platform/notifyingsetter.h"

namespace qvrtc {

ProxyConfig::ProxyConfig(QObject* parent)
    : QObject(parent)
{
}

// QObject cannot be copied, so the base starts afresh: the connections and object name of other
// are not carried over, only the settings.
ProxyConfig::ProxyConfig(const ProxyConfig& other)
    : QObject(nullptr)
    , m_type(other.m_type)
    , m_ip(other.m_ip)
    , m_port(other.m_port)
    , m_username(other.m_username)
    , m_password(other.m_password)
    , m_autoConfigURL(other.m_autoConfigURL)
    , m_agent(other.m_agent)
{
}

void ProxyConfig::setType(int type) { platform::setAndNotify(this, m_type, type, &ProxyConfig::typeChanged); }
void ProxyConfig::setIp(const QString& ip) { platform::setAndNotify(this, m_ip, ip, &ProxyConfig::ipChanged); }
void ProxyConfig::setPort(int port) { platform::setAndNotify(this, m_port, port, &ProxyConfig::portChanged); }
void ProxyConfig::setUsername(const QString& username)
{
    platform::setAndNotify(this, m_username, username, &ProxyConfig::usernameChanged);
}
void ProxyConfig::setPassword(const QString& password)
{
    platform::setAndNotify(this, m_password, password, &ProxyConfig::passwordChanged);
}
void ProxyConfig::setAutoConfigURL(const QString& autoConfigURL)
{
    platform::setAndNotify(this, m_autoConfigURL, autoConfigURL, &ProxyConfig::autoConfigURLChanged);
}

bool ProxyConfig::operator!=(const ProxyConfig& other) const
{
    return m_type != other.m_type || m_ip != other.m_ip || m_port != other.m_port || m_username != other.m_username
           || m_password != other.m_password || m_autoConfigURL != other.m_autoConfigURL || m_agent != other.m_agent;
}

void ProxyConfig::assign(const ProxyConfig& other)
{
    setType(other.m_type);
    setIp(other.m_ip);
    setPort(other.m_port);
    setUsername(other.m_username);
    setPassword(other.m_password);
    setAutoConfigURL(other.m_autoConfigURL);
    // The agent has no setter of its own; after construction it changes only here.
    platform::setAndNotify(this, m_agent, other.m_agent, &ProxyConfig::agentChanged);
}

int ProxyConfig::webrtcProxyType() const
{
    // The two numberings differ: a stored 2 stays 2, but 3 and 4 give 1, and 5 gives 3.
    switch (m_type) {
    case 0:
        return PROXY_NONE;
    case 1:
    case 3:
    case 4:
        return PROXY_HTTPS;
    case 2:
        return PROXY_SOCKS5;
    case 5:
        return PROXY_UNKNOWN;
    default:
        return m_type;
    }
}

} // namespace qvrtc
