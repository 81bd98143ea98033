#include "casting/miracast/customtolvaneinterface.h"

#include "casting/miracast/customtolvaneconnectioninterface.h"

#include <QDebug>

using namespace orvanti::tolvane::sdk;

namespace miracast {

CustomTolvaneInterface::CustomTolvaneInterface(QObject* parent)
    : QTolvaneInterface(parent)
{
    qDebug() << Q_FUNC_INFO;
    m_api = std::make_unique<TolvaneApi>();
}

CustomTolvaneInterface::~CustomTolvaneInterface()
{
    qDebug() << Q_FUNC_INFO;
    // Closes the server; the drops it reports arrive before this returns.
    m_api.reset();
    m_connections.stopAll();
}

void CustomTolvaneInterface::setHardwareDecoding(bool value)
{
    qDebug() << "CustomTolvaneInterface::setHardwareDecoding" << value;
    m_hardwareDecoding = value;
}

TolvaneConnectionInterface* CustomTolvaneInterface::CBClientJoin(const std::string& deviceId,
                                                                 const std::wstring& name, const std::string& ip)
{
    const QString id = QString::fromUtf8(deviceId.c_str());
    const QString address = QString::fromUtf8(ip.c_str());
    const QString sender = QString::fromWCharArray(name.c_str());
    auto connection = std::make_shared<CustomTolvaneConnectionInterface>(this, deviceId, ip, sender.toStdWString());
    qDebug() << Q_FUNC_INFO << "MiraCast Client: " << sender << " With Device ID: " << id
             << " and IP Address: " << address << "JOINED";
    TolvaneConnectionInterface* base = connection.get();
    m_connections.add(base, connection);
    Q_EMIT clientJoined(id, sender, address, ConnectionRef(connection));
    return base;
}

void CustomTolvaneInterface::CBClientDrop(TolvaneConnectionInterface* connection)
{
    qDebug() << Q_FUNC_INFO;
    std::shared_ptr<CustomTolvaneConnectionInterface> dropped = m_connections.take(connection);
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
    Q_EMIT clientDropped(id, name, ip, ref);
}

void CustomTolvaneInterface::CBNotify(TolvaneIntefaceNotifyType_ type)
{
    qDebug() << Q_FUNC_INFO << "Notify type" << int(type);
}

} // namespace miracast
