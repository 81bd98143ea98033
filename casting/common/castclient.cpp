/*
 * Keeps a sender's reported state and routes its decoded pictures to a video source. Pictures
 * enter through the hand-over, whose target emits the source's frame signal and then calls
 * pictureDelivered, all on the delivering thread. State setters compare with the stored value
 * first, so a repeated report emits nothing.
 */
#include "casting/common/castclient.h"

#include "casting/common/castvideosource.h"

#include <QDebug>

namespace casting {

CastClient::CastClient(const QString& clientId, const QString& name, const QString& ip, QObject* parent,
                       QSize initialSize)
    : QObject(parent)
    , m_handOver(std::make_shared<FrameHandOver>())
    , m_name(name)
    , m_clientId(clientId)
    , m_ip(ip)
    , m_size(initialSize)
{
    qDebug() << Q_FUNC_INFO;
}

CastClient::~CastClient()
{
    qDebug() << Q_FUNC_INFO;
    disconnect();
    // This connection has the sender as its context object, so destroying the client would not end
    // it.
    QObject::disconnect(m_frameConnection);
    // The target captures this, so it is cleared while the members it reads still exist.
    m_handOver->close();
}

void CastClient::setVideoSource(CastVideoSource* source)
{
    if (!source) {
        m_handOver->setTarget(nullptr);
        return;
    }
    m_handOver->setTarget([this, source](const std::shared_ptr<mediaflux::VideoDataFrame>& frame) {
        // Read once, so the source and pictureDelivered get the same rotation even if a report
        // changes it in between.
        const int orientation = m_rotation;
        Q_EMIT source->frame(frame, orientation);
        pictureDelivered(frame, orientation);
    });
}

void CastClient::pictureDelivered(const std::shared_ptr<mediaflux::VideoDataFrame>&, int) {}

void CastClient::takeConnectionState(bool surfaceRendering, const QString& surfaceId)
{
    m_surfaceId = surfaceId;
    // The flag starts false, so only true is a change worth signalling.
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
    // The exchange stores and compares in one step: of two threads setting the same new value, one
    // reaches applyMuted.
    if (m_muted.exchange(value) == value)
        return;
    applyMuted(value);
    Q_EMIT mutedChanged();
}

} // namespace casting
