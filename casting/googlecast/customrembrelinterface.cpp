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
    m_connections.stopAll();
}

RembrelConnectionInterface* CustomRembrelInterface::CBClientJoin(const std::string& deviceId,
                                                                 const std::wstring& name, const std::string& ip)
{
    const QString id = QString::fromUtf8(deviceId.c_str());
    const QString address = QString::fromUtf8(ip.c_str());
    const QString sender = QString::fromWCharArray(name.c_str());
    qDebug() << Q_FUNC_INFO << "Client " << sender << " With Device ID: " << id << " And IP Address: " << address;
    auto connection = std::make_shared<CustomRembrelConnectionInterface>(this, deviceId, ip,
                                                                         sender.toStdWString());
    qDebug() << Q_FUNC_INFO << "Google Cast Client: " << sender << " With Device ID: " << id
             << " And IP Address: " << address << "CONNECTED";
    RembrelConnectionInterface* base = connection.get();
    m_connections.add(base, connection);
    Q_EMIT clientConnected(id, sender, address, ConnectionRef(connection));
    return base;
}

void CustomRembrelInterface::CBClientDrop(RembrelConnectionInterface* connection)
{
    qDebug() << Q_FUNC_INFO;
    std::shared_ptr<CustomRembrelConnectionInterface> dropped = m_connections.take(connection);
    if (!dropped) {
        qWarning() << Q_FUNC_INFO << "The object who emited the signal is null!!";
        return;
    }
    const QString id = QString::fromUtf8(dropped->deviceId().c_str());
    const QString name = QString::fromWCharArray(dropped->name().c_str());
    const QString ip = QString::fromUtf8(dropped->ip().c_str());
    dropped->stop();
    dropped->releaseConnection();
    const ConnectionRef ref(dropped);
    // A Client using it right now keeps it alive until it lets go.
    dropped.reset();
    Q_EMIT clientDisconnected(id, name, ip, ref);
}

} // namespace googlecast
