#include "casting/airplay/client.h"

#include "casting/airplay/apvideosource.h"
#include "casting/airplay/custompelorusconnectioninterface.h"

#include <QDebug>

#include <mutex>

namespace airplay {

// At most one picture waits for the service thread; a newer one replaces it.
// The source pointer lives under the same lock, so a detached source never
// receives a picture after setVideoSource returns.
struct Client::FrameSlot {
    std::mutex mutex;
    Client* client = nullptr; // null once the Client is going
    std::shared_ptr<mediaflux::VideoDataFrame> waiting;
    APVideoSource* source = nullptr;
    int dropped = 0; // pictures replaced in the current burst
};

Client::Client(const QString& clientId, const QString& name, const QString& ip,
               const ConnectionRef& connectionInterface, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_clientId(clientId)
    , m_ip(ip)
    , m_connection(connectionInterface)
    , m_slot(std::make_shared<FrameSlot>())
{
    qDebug() << Q_FUNC_INFO;
    m_slot->client = this;
    auto connection = m_connection.lock();
    if (!connection)
        return;
    setSurfaceRendering(connection->surfaceRendering());
    m_surfaceId = connection->surfaceId();
    // The decoder thread only parks the picture; the service thread hands it on.
    std::shared_ptr<FrameSlot> slot = m_slot;
    m_frameConnection = connect(
        connection.get(), &CustomPelorusConnectionInterface::videoFrameReady, connection.get(),
        [slot](std::shared_ptr<mediaflux::VideoDataFrame> frame) {
            std::lock_guard<std::mutex> lock(slot->mutex);
            if (!slot->client)
                return;
            const bool wasEmpty = !slot->waiting;
            slot->waiting = std::move(frame);
            if (wasEmpty) {
                Client* client = slot->client;
                QMetaObject::invokeMethod(client, [client] { client->deliverWaitingFrame(); }, Qt::QueuedConnection);
            } else if (slot->dropped++ == 0) {
                qDebug() << "airplay::Client: pictures arrive faster than they are shown; the older ones are dropped";
            }
        },
        Qt::DirectConnection);
    QAirConnectionInterface* carrier = connection->signalCarrier();
    connect(carrier, &QAirConnectionInterface::surfaceRenderingChanged, this, &Client::onSurfaceRenderingChanged);
    connect(carrier, &QAirConnectionInterface::connectionTypeChanged, this, &Client::connectionTypeChanged);
}

Client::~Client()
{
    qDebug() << Q_FUNC_INFO;
    disconnect();
    QObject::disconnect(m_frameConnection);
    std::lock_guard<std::mutex> lock(m_slot->mutex);
    m_slot->client = nullptr;
    m_slot->waiting.reset();
    m_slot->source = nullptr;
}

void Client::setVideoSource(APVideoSource* source)
{
    std::lock_guard<std::mutex> lock(m_slot->mutex);
    m_slot->source = source;
}

void Client::deliverWaitingFrame()
{
    std::shared_ptr<mediaflux::VideoDataFrame> frame;
    {
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        frame = std::move(m_slot->waiting);
        m_slot->waiting.reset();
        m_slot->dropped = 0;
    }
    if (frame)
        onDecodedVideoFrame(std::move(frame));
}

void Client::onDecodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame)
{
    std::lock_guard<std::mutex> lock(m_slot->mutex);
    if (m_slot->source)
        Q_EMIT m_slot->source->frame(frame, m_rotation);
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
