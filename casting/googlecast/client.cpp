/*
 * Joins one sender's connection to its client. Pictures decoded by the sink enter through
 * relayPictures and leave as videoFrameReady, while frame data reports from the signal carrier go
 * to onVideoFrameDataReceived.
 */
#include "casting/googlecast/client.h"

#include "casting/googlecast/customrembrelconnectioninterface.h"

namespace googlecast {

Client::Client(const QString& clientId, const QString& name, const QString& ip,
               const ConnectionRef& connectionInterface, QObject* parent)
    : casting::ConnectedClient<CustomRembrelConnectionInterface>(clientId, name, ip, connectionInterface, parent)
{
    // The client does not own the connection, which may have gone already; the client then stays
    // without pictures. The lock keeps it alive during the connects.
    auto connection = m_connection.lock();
    if (!connection)
        return;
    relayPictures(&connection->decoderSink(), &CustomDecoderImp::decodedVideoFrame);
    connect(connection->signalCarrier(), &QGoogleConnectionInterface::videoFrameDataReceived, this,
            &Client::onVideoFrameDataReceived);
}

Client::~Client()
{
    // No picture reaches pictureDelivered once this object is half gone.
    closeHandOver();
}

void Client::pictureDelivered(const std::shared_ptr<mediaflux::VideoDataFrame>& frame, int rotation)
{
    Q_EMIT videoFrameReady(frame, rotation);
}

} // namespace googlecast
