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
    std::map<RembrelConnectionInterface*, std::shared_ptr<CustomRembrelConnectionInterface>> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        left.swap(m_connections);
    }
    for (auto& entry : left)
        entry.second->stop();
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections[base] = connection;
    }
    Q_EMIT clientConnected(id, sender, address, ConnectionRef(connection));
    return base;
}

void CustomRembrelInterface::CBClientDrop(RembrelConnectionInterface* connection)
{
    qDebug() << Q_FUNC_INFO;
    std::shared_ptr<CustomRembrelConnectionInterface> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_connections.find(connection);
        if (found != m_connections.end()) {
            dropped = std::move(found->second);
            m_connections.erase(found);
        }
    }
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
