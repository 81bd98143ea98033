#include "casting/common/castclient.h"

#include "casting/common/framehandover.h"

#include <QDebug>

namespace casting {

CastClient::CastClient(const QString& clientId, const QString& name, const QString& ip, QObject* parent)
    : QObject(parent)
    , m_handOver(std::make_shared<FrameHandOver>())
    , m_name(name)
    , m_clientId(clientId)
    , m_ip(ip)
{
}

CastClient::~CastClient()
{
    m_handOver->close();
}

void CastClient::takeConnectionState(bool surfaceRendering, const QString& surfaceId)
{
    m_surfaceId = surfaceId;
    if (surfaceRendering) {
        m_surfaceRendering = true;
        Q_EMIT surfaceRenderingChanged();
    }
}

void CastClient::onDecodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame)
{
    m_handOver->deliver(frame);
}

void CastClient::onVideoFrameDataReceived(uint frameWidth, uint frameHeight, uint frameRotation)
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

void CastClient::onSurfaceRenderingChanged(const bool& value)
{
    qDebug() << Q_FUNC_INFO << value;
    if (m_surfaceRendering.exchange(value) != value)
        Q_EMIT surfaceRenderingChanged();
}

void CastClient::setMuted(bool value)
{
    if (m_muted.exchange(value) == value)
        return;
    applyMuted(value);
    Q_EMIT mutedChanged();
}

} // namespace casting
