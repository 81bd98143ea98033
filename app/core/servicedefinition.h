#pragma once

#include <QHostAddress>
#include <QMetaType>
#include <QString>

namespace nuvel {

// One network service of the receiver (name, address, port), as the local
// server and the XMPP side describe it when a meeting is created. A value
// type: kept in lists and copied across threads.
class ServiceDefinition
{
    Q_GADGET
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QHostAddress host READ host)
    Q_PROPERTY(quint16 port READ port)

public:
    ServiceDefinition() = default;
    // port is read as a decimal unsigned 16-bit number; 0 when it is not one.
    ServiceDefinition(const QString& name, const QString& host, const QString& port);
    ServiceDefinition(const QString& name, const QHostAddress& host, quint16 port);

    QString name() const { return m_name; }
    QHostAddress host() const { return m_host; }
    quint16 port() const { return m_port; }

    bool operator==(const ServiceDefinition& other) const;
    bool operator!=(const ServiceDefinition& other) const { return !(*this == other); }

private:
    QString m_name;
    QHostAddress m_host;
    quint16 m_port = 0;
};

} // namespace nuvel

Q_DECLARE_METATYPE(nuvel::ServiceDefinition)
