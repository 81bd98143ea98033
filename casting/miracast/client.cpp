#include "casting/miracast/client.h"

#include "casting/common/framehandover.h"
#include "casting/miracast/apvideosource.h"
#include "casting/miracast/customtolvaneconnectioninterface.h"

#include <QDebug>

namespace miracast {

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
        connection->decoder(), &mediaflux::QTMediafluxVideoDecoder::decodedVideoFrame, connection->decoder(),
        [handOver](const std::shared_ptr<mediaflux::VideoDataFrame>& frame) { handOver->deliver(frame); },
        Qt::DirectConnection);
    QMiraConnectionInterface* carrier = connection->signalCarrier();
    connect(carrier, &QMiraConnectionInterface::surfaceRenderingChanged, this, &Client::onSurfaceRenderingChanged);
    connect(carrier, &QMiraConnectionInterface::videoFrameDataReceived, this, &Client::onVideoFrameDataReceived);
    connect(carrier, &QMiraConnectionInterface::videoInitReceived, this, &Client::onVideoInitReceived);
    connect(carrier, &QMiraConnectionInterface::audioInitReceived, this, &Client::onAudioInitReceived);
    connect(carrier, &QMiraConnectionInterface::videoInitDone, this, &Client::onVideoInitDone);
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
        Q_EMIT source->frame(frame, rotation());
    });
}

void Client::applyMuted(bool muted)
{
    if (auto connection = m_connection.lock())
        connection->setMuted(muted);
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
