/*
 * Hosts the library's API object and turns its join and drop callbacks into Qt signals. A join
 * creates a connection object, puts it in m_connections and returns it to the library, which then
 * delivers that sender's streams to it; a drop removes it and announces the departure.
 */
#include "casting/airplay/custompelorusinterface.h"

#include "casting/airplay/custompelorusconnectioninterface.h"

#include <QDebug>

using namespace orvanti::pelorus::sdk;

namespace airplay {

namespace {

// Reads the text as UTF-8 up to the first null character.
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
    m_connections.stopAll();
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
    // The registry must hold the connection before it is announced and returned, since the local
    // shared pointer ends with this method and the library keeps a plain pointer.
    PelorusConnectionInterface* base = m_connections.hold(connection);
    Q_EMIT clientConnected(id, sender, address, ConnectionRef(connection));
    return base;
}

void CustomPelorusInterface::CBClientDrop(PelorusConnectionInterface* connection)
{
    qDebug() << Q_FUNC_INFO;
    // The outer function copies the id, name and address out of the connection, and the inner one
    // carries those copies, so the signal does not depend on the object still existing.
    const bool held = m_connections.drop(connection, [this](const CustomPelorusConnectionInterface& dropped) {
        return [this, id = dropped.deviceId(), name = dropped.name(), ip = dropped.ip()](const ConnectionRef& ref) {
            Q_EMIT clientDisconnected(id, name, ip, ref);
        };
    });
    // A pointer the registry does not hold leads to this warning and no disconnect signal.
    if (!held)
        qWarning() << Q_FUNC_INFO << "The object who emited the signal is null!!";
}

void CustomPelorusInterface::CBUnAuthorizedClient(const std::string& deviceId, const std::wstring& name,
                                                  const std::string& ip)
{
    qDebug() << Q_FUNC_INFO << "Id:" << fromLibrary(deviceId) << "Name:" << QString::fromWCharArray(name.c_str())
             << "Ip:" << fromLibrary(ip);
}

} // namespace airplay
