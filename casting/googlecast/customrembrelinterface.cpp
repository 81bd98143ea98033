/*
 * Turns the library's join and drop callbacks into connection objects and signals. A join creates
 * a connection, has the registry hold it and announces it; a drop takes it out of the registry and
 * announces that. Receivers get a reference that does not keep the connection alive.
 */
#include "casting/googlecast/customrembrelinterface.h"

#include "casting/googlecast/customrembrelconnectioninterface.h"

#include <QDebug>

using namespace orvanti::rembrel::sdk;

namespace googlecast {

CustomRembrelInterface::CustomRembrelInterface(QObject* parent)
    : QRembrelInterface(parent)
{
    qDebug() << Q_FUNC_INFO;
    m_api = std::make_unique<RembrelApi>();
}

CustomRembrelInterface::~CustomRembrelInterface()
{
    qDebug() << Q_FUNC_INFO;
    // Closes the server; the drops it reports arrive before this returns.
    m_api.reset();
    // Stops connections that no drop has removed. This follows the API's end, so that no further
    // join can add one.
    m_connections.stopAll();
}

RembrelConnectionInterface* CustomRembrelInterface::CBClientJoin(const std::string& deviceId,
                                                                 const std::wstring& name, const std::string& ip)
{
    const casting::Sender s = casting::senderOf(deviceId, name, ip);
    qDebug() << Q_FUNC_INFO << "Client " << s.name << " With Device ID: " << s.id << " And IP Address: " << s.ip;
    auto connection = std::make_shared<CustomRembrelConnectionInterface>(this, deviceId, ip, s.name.toStdWString());
    qDebug() << Q_FUNC_INFO << "Google Cast Client: " << s.name << " With Device ID: " << s.id
             << " And IP Address: " << s.ip << "CONNECTED";
    // Held before the signal goes out: the registry's share keeps the reference usable for a
    // queued receiver once the local pointer is gone.
    RembrelConnectionInterface* base = m_connections.hold(connection);
    Q_EMIT clientConnected(s.id, s.name, s.ip, ConnectionRef(connection));
    return base;
}

void CustomRembrelInterface::CBClientDrop(RembrelConnectionInterface* connection)
{
    qDebug() << Q_FUNC_INFO;
    // The identity is copied while the connection still exists, so the signal can name the sender
    // after the object is gone.
    const bool held = m_connections.drop(connection, [this](const CustomRembrelConnectionInterface& dropped) {
        return [this, s = dropped.identity()](const ConnectionRef& ref) {
            Q_EMIT clientDisconnected(s.id, s.name, s.ip, ref);
        };
    });
    // A pointer the registry does not hold leads only to this warning; no clientDisconnected is
    // sent.
    if (!held)
        qWarning() << Q_FUNC_INFO << "The object who emited the signal is null!!";
}

} // namespace googlecast
