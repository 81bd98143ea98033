/*
 * Turns the library's join and drop callbacks into Qt signals and keeps a source's connection
 * object alive between the two. A join builds the object, puts it in the registry and returns its
 * base pointer to the library; a drop hands that pointer back to find the entry. Receivers of the
 * signals get a weak reference and must lock it before use.
 */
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
    // Comes after the API object is gone, for connections whose drop was not reported.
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
    const casting::Sender s = casting::senderOf(deviceId, name, ip);
    auto connection = std::make_shared<CustomTolvaneConnectionInterface>(this, deviceId, ip, s.name.toStdWString());
    qDebug() << Q_FUNC_INFO << "MiraCast Client: " << s.name << " With Device ID: " << s.id
             << " and IP Address: " << s.ip << "JOINED";
    TolvaneConnectionInterface* base = m_connections.hold(connection);
    // Emitted once the registry holds the object: the local shared pointer ends with this call.
    Q_EMIT clientJoined(s.id, s.name, s.ip, ConnectionRef(connection));
    return base;
}

void CustomTolvaneInterface::CBClientDrop(TolvaneConnectionInterface* connection)
{
    qDebug() << Q_FUNC_INFO;
    const bool held = m_connections.drop(connection, [this](const CustomTolvaneConnectionInterface& dropped) {
        // The identity is copied, so the signal can be emitted without touching the dropped
        // object.
        return [this, s = dropped.identity()](const ConnectionRef& ref) { Q_EMIT clientDropped(s.id, s.name, s.ip, ref); };
    });
    if (!held)
        qWarning() << Q_FUNC_INFO << "The object who emited the signal is null!!";
}

void CustomTolvaneInterface::CBNotify(TolvaneIntefaceNotifyType_ type)
{
    qDebug() << Q_FUNC_INFO << "Notify type" << int(type);
}

} // namespace miracast
