/*
 * Ties one connected sender to its library connection, held by a weak reference that does not keep
 * the connection alive. The constructor links the connection's pictures, type changes and media
 * progress to this client, and the base classes do the rest. Muting is refused once the connection
 * has gone.
 */
#include "casting/airplay/client.h"

#include "casting/airplay/custompelorusconnectioninterface.h"

#include <QDebug>

namespace airplay {

Client::Client(const QString& clientId, const QString& name, const QString& ip,
               const ConnectionRef& connectionInterface, QObject* parent)
    : casting::ConnectedClient<CustomPelorusConnectionInterface>(clientId, name, ip, connectionInterface, parent,
                                                                 QSize(0, 0))
{
    // The locked pointer keeps the connection alive until all the links are made. If it has
    // already gone, the client still exists but relays nothing from it.
    auto connection = m_connection.lock();
    if (!connection)
        return;
    relayPictures(connection.get(), &CustomPelorusConnectionInterface::videoFrameReady);
    QAirConnectionInterface* carrier = connection->signalCarrier();
    connect(carrier, &QAirConnectionInterface::connectionTypeChanged, this, &Client::connectionTypeChanged);
    connect(carrier, &QAirConnectionInterface::mediaProgress, this, &Client::mediaProgress);
}

void Client::setSurfaceRendering(bool value)
{
    onSurfaceRenderingChanged(value);
}

void Client::setMuted(bool value)
{
    if (m_connection.expired()) {
        qDebug() << "Can't access audio player!!!";
        return;
    }
    casting::CastClient::setMuted(value);
}

} // namespace airplay
