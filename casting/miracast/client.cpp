/*
 * Wires a source's connection to its client and tracks its state. The first video or audio set-up
 * moves the state to Connected; later ones change nothing, since setState emits only on a change.
 * If the connection has already gone, the constructor wires nothing and the state stays
 * Disconnected.
 */
#include "casting/miracast/client.h"

#include "casting/miracast/customtolvaneconnectioninterface.h"

#include <QDebug>

namespace miracast {

Client::Client(const QString& clientId, const QString& name, const QString& ip,
               const ConnectionRef& connectionInterface, QObject* parent)
    : casting::ConnectedClient<CustomTolvaneConnectionInterface>(clientId, name, ip, connectionInterface, parent)
{
    auto connection = m_connection.lock();
    if (!connection)
        return;
    // The decoder belongs to the connection and is reused when video is set up again, so wiring it
    // once is enough.
    relayPictures(connection->decoder(), &mediaflux::QTMediafluxVideoDecoder::decodedVideoFrame);
    QMiraConnectionInterface* carrier = connection->signalCarrier();
    connect(carrier, &QMiraConnectionInterface::videoFrameDataReceived, this, &Client::onVideoFrameDataReceived);
    connect(carrier, &QMiraConnectionInterface::videoInitReceived, this, &Client::onVideoInitReceived);
    connect(carrier, &QMiraConnectionInterface::audioInitReceived, this, &Client::onAudioInitReceived);
    connect(carrier, &QMiraConnectionInterface::videoInitDone, this, &Client::onVideoInitDone);
}

void Client::setState(ClientState state)
{
    qDebug() << Q_FUNC_INFO << m_state << state;
    if (state == m_state)
        return;
    qDebug() << Q_FUNC_INFO;
    m_state = state;
    Q_EMIT stateChanged();
}

void Client::onVideoInitReceived()
{
    qDebug() << Q_FUNC_INFO;
    setState(Connected);
}

void Client::onAudioInitReceived()
{
    qDebug() << Q_FUNC_INFO;
    setState(Connected);
}

void Client::onVideoInitDone(void*) {}

} // namespace miracast
