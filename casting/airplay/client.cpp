#include "casting/airplay/client.h"

#include "casting/airplay/apvideosource.h"
#include "casting/airplay/custompelorusconnectioninterface.h"
#include "casting/common/framehandover.h"

#include <QDebug>

namespace airplay {

Client::Client(const QString& clientId, const QString& name, const QString& ip,
               const ConnectionRef& connectionInterface, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_clientId(clientId)
    , m_ip(ip)
    , m_connection(connectionInterface)
    , m_handOver(std::make_shared<casting::FrameHandOver>())
{
    qDebug() << Q_FUNC_INFO;
    auto connection = m_connection.lock();
    if (!connection)
        return;
    setSurfaceRendering(connection->surfaceRendering());
    m_surfaceId = connection->surfaceId();
    // Straight from the decoder thread to the video source, which wakes the view.
    std::shared_ptr<casting::FrameHandOver> handOver = m_handOver;
    m_frameConnection = connect(
        connection.get(), &CustomPelorusConnectionInterface::videoFrameReady, connection.get(),
        [handOver](const std::shared_ptr<mediaflux::VideoDataFrame>& frame) { handOver->deliver(frame); },
        Qt::DirectConnection);
    QAirConnectionInterface* carrier = connection->signalCarrier();
    connect(carrier, &QAirConnectionInterface::surfaceRenderingChanged, this, &Client::onSurfaceRenderingChanged);
    connect(carrier, &QAirConnectionInterface::connectionTypeChanged, this, &Client::connectionTypeChanged);
    connect(carrier, &QAirConnectionInterface::mediaProgress, this, &Client::mediaProgress);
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
        Q_EMIT source->frame(frame, m_rotation);
    });
}

void Client::onDecodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame)
{
    m_handOver->deliver(frame);
}

void Client::onVideoFrameDataReceived(uint frameWidth, uint frameHeight, uint frameRotation)
{
    const QSize size{int(frameWidth), int(frameHeight)};
    if (size != m_size) {
        m_size = size;
        qDebug() << "new size value: " << m_size;
        Q_EMIT sizeChanged();
    }
    if (int(frameRotation) != m_rotation) {
        m_rotation = int(frameRotation);
        qDebug() << "new rotation value: " << m_rotation.load();
        Q_EMIT rotationChanged();
    }
}

void Client::onSurfaceRenderingChanged(const bool& value)
{
    qDebug() << Q_FUNC_INFO << value;
    storeSurfaceRendering(value);
}

void Client::setSurfaceRendering(bool value)
{
    qDebug() << Q_FUNC_INFO << value;
    storeSurfaceRendering(value);
}

void Client::storeSurfaceRendering(bool value)
{
    if (m_surfaceRendering.exchange(value) != value)
        Q_EMIT surfaceRenderingChanged();
}

void Client::setMuted(bool value)
{
    auto connection = m_connection.lock();
    if (!connection) {
        qDebug() << "Can't access audio player!!!";
        return;
    }
    if (m_muted.exchange(value) == value)
        return;
    connection->setMuted(value);
    Q_EMIT mutedChanged();
}

} // namespace airplay
