#pragma once

#include "rtc/proxyconfig.h"

#include <QObject>

namespace qvrtc {

// The proxy settings every new peer connection reads once, when it is made.
// Lives for the whole process; its signals repeat those of the held settings.
class Proxy : public QObject
{
    Q_OBJECT

public:
    static Proxy* instance();

    ProxyConfig config() const { return ProxyConfig(m_config); }
    // Takes only the fields that differ, so only those announce a change.
    void setConfig(const ProxyConfig& config);

Q_SIGNALS:
    void typeChanged();
    void ipChanged();
    void portChanged();
    void usernameChanged();
    void passwordChanged();
    void autoConfigURLChanged();
    void agentChanged();

private:
    Proxy();

    ProxyConfig m_config;
};

} // namespace qvrtc
