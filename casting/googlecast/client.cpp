#include "casting/googlecast/client.h"

#include "casting/common/framehandover.h"
#include "casting/googlecast/apvideosource.h"
#include "casting/googlecast/customrembrelconnectioninterface.h"

#include <QDebug>

namespace googlecast {

Client::Client(const QString& clientId, const QString& name, const QString& ip,
               const ConnectionRef& connectionInterface, QObject* parent)
    : casting::CastClient(clientId, name, ip, parent)
    , m_connection(connectionInterface)
{
    qDebug() << Q_FUNC_INFO;
    auto connection = m_connection.lock();
    if (!connection)
        return;
    takeConnectionState(connection->surfaceRendering(), connection->surfaceId());
    // Straight from the decoder thread to the video source, which wakes the view.
    std::shared_ptr<casting::FrameHandOver> handOver = m_handOver;
    m_frameConnection = connect(
        &connection->decoderSink(), &CustomDecoderImp::decodedVideoFrame, &connection->decoderSink(),
        [handOver](const std::shared_ptr<mediaflux::VideoDataFrame>& frame) { handOver->deliver(frame); },
        Qt::DirectConnection);
    QGoogleConnectionInterface* carrier = connection->signalCarrier();
    connect(carrier, &QGoogleConnectionInterface::surfaceRenderingChanged, this, &Client::onSurfaceRenderingChanged);
    connect(carrier, &QGoogleConnectionInterface::videoFrameDataReceived, this, &Client::onVideoFrameDataReceived);
}

Client::~Client()
{
    qDebug() << Q_FUNC_INFO;
    disconnect();
    QObject::disconnect(m_frameConnection);
    m_handOver->close();
}

void Client::setVideoSource(APVideoSource* source)
{
    if (!source) {
        m_handOver->setTarget(nullptr);
        return;
    }
    m_handOver->setTarget([this, source](const std::shared_ptr<mediaflux::VideoDataFrame>& frame) {
        const int orientation = rotation();
        Q_EMIT source->frame(frame, orientation);
        Q_EMIT videoFrameReady(frame, orientation);
    });
}

void Client::applyMuted(bool muted)
{
    if (auto connection = m_connection.lock())
        connection->setMuted(muted);
}

} // namespace googlecast
