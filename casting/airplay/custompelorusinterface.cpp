#include "casting/airplay/custompelorusinterface.h"

#include "casting/airplay/custompelorusconnectioninterface.h"

#include <QDebug>

using namespace orvanti::pelorus::sdk;

namespace airplay {

namespace {

QString fromLibrary(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

} // namespace

CustomPelorusInterface::CustomPelorusInterface(QObject* parent)
    : QPelorusInterface(parent)
{
    qDebug() << Q_FUNC_INFO;
    m_api = std::make_unique<PelorusApi>();
}

CustomPelorusInterface::~CustomPelorusInterface()
{
    qDebug() << Q_FUNC_INFO;
    // Closes the server; the drops it reports arrive here, on this thread.
    m_api.reset();
    std::map<PelorusConnectionInterface*, std::shared_ptr<CustomPelorusConnectionInterface>> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        left.swap(m_connections);
    }
    for (auto& entry : left)
        entry.second->stop();
}

void CustomPelorusInterface::setHardwareDecoding(bool value)
{
    qDebug() << "CustomPelorusInterface::setHardwareDecoding" << value;
    m_hardwareDecoding = value;
}

PelorusConnectionInterface* CustomPelorusInterface::CBClientJoin(const std::string& deviceId,
                                                                 const std::wstring& name, const std::string& ip,
                                                                 const std::string& model)
{
    const QString id = fromLibrary(deviceId);
    const QString address = fromLibrary(ip);
    const QString device = fromLibrary(model);
    const QString sender = QString::fromWCharArray(name.c_str());
    auto connection = std::make_shared<CustomPelorusConnectionInterface>(this, id, address, sender, device);
    qDebug() << Q_FUNC_INFO << "Airplay Client: " << sender << " With Device ID: " << id
             << " IP Address: " << address << " Device Model: " << device << "CONNECTED";
    PelorusConnectionInterface* base = connection.get();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections[base] = connection;
    }
    Q_EMIT clientConnected(id, sender, address, ConnectionRef(connection));
    return base;
}

void CustomPelorusInterface::CBClientDrop(PelorusConnectionInterface* connection)
{
    qDebug() << Q_FUNC_INFO;
    std::shared_ptr<CustomPelorusConnectionInterface> dropped;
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
    const QString id = dropped->deviceId();
    const QString name = dropped->name();
    const QString ip = dropped->ip();
    dropped->stop();
    dropped->releaseConnection();
    const ConnectionRef ref(dropped);
    // A Client using it right now keeps it alive until it lets go.
    dropped.reset();
    Q_EMIT clientDisconnected(id, name, ip, ref);
}

void CustomPelorusInterface::CBUnAuthorizedClient(const std::string& deviceId, const std::wstring& name,
                                                  const std::string& ip)
{
    qDebug() << Q_FUNC_INFO << "Id:" << fromLibrary(deviceId) << "Name:" << QString::fromWCharArray(name.c_str())
             << "Ip:" << fromLibrary(ip);
}

} // namespace airplay
