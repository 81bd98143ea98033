#pragma once

#include <QObject>
#include <QString>

namespace qvrtc {

// Proxy kinds of the media library's port allocator.
enum RtcProxyType { PROXY_NONE = 0, PROXY_HTTPS = 1, PROXY_SOCKS5 = 2, PROXY_UNKNOWN = 3 };

// The proxy settings the real-time engine takes from the network services.
// type: 0 none, 1 HTTP, 2 SOCKS5, 5 another kind the system reported (3 and 4
// count as HTTP). The password is plain text and is never logged.
class ProxyConfig : public QObject
{
    Q_OBJECT

public:
    explicit ProxyConfig(QObject* parent = nullptr);
    // A copy has no parent: a parent would delete copies that live on the stack.
    ProxyConfig(const ProxyConfig& other);

    int type() const { return m_type; }
    QString ip() const { return m_ip; }
    int port() const { return m_port; }
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    QString autoConfigURL() const { return m_autoConfigURL; }
    QString agent() const { return m_agent; }

    void setType(int type);
    void setIp(const QString& ip);
    void setPort(int port);
    void setUsername(const QString& username);
    void setPassword(const QString& password);
    void setAutoConfigURL(const QString& autoConfigURL);

    bool operator!=(const ProxyConfig& other) const;
    bool operator==(const ProxyConfig& other) const { return !(*this != other); }

    // Takes every field of other that differs, announcing each in field order.
    void assign(const ProxyConfig& other);

    // The port allocator's kind for type; unknown values pass unchanged.
    int webrtcProxyType() const;

Q_SIGNALS:
    void typeChanged();
    void ipChanged();
    void portChanged();
    void usernameChanged();
    void passwordChanged();
    void autoConfigURLChanged();
    void agentChanged();

private:
    int m_type = 0;
    QString m_ip;
    int m_port = 0;
    QString m_username;
    QString m_password;
    QString m_autoConfigURL;
    QString m_agent;
};

} // namespace qvrtc
