#pragma once

#include "rtc/iceservers.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

namespace nuvel {
namespace stunturn {

// One answer of the STUN/TURN credentials service, valid until its expiry.
class StunTurnModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString username() const { return m_username; }
    void setUsername(const QString& username) { m_username = username; }
    QString password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    QStringList uris() const { return m_uris; }
    void setUris(const QStringList& uris);
    QDateTime expiry() const { return m_expiry; }
    void setExpiry(const QDateTime& expiry) { m_expiry = expiry; }
    int ttl() const { return m_ttl; }
    void setTtl(int ttl) { m_ttl = ttl; }

    // One STUN entry with the stun URIs and one TURN entry with the turn URIs,
    // each in order; other URIs are dropped.
    qvrtc::IceServers toIceServers() const;

private:
    QString m_username;
    QString m_password;
    QStringList m_uris;
    QDateTime m_expiry;
    int m_ttl = 0;
};

} // namespace stunturn
} // namespace nuvel
