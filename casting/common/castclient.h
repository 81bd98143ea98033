#pragma once

#include "casting/common/framehandover.h"
#include "platform/mediaflux/videoframe.h"

#include <QMetaObject>

#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

namespace casting {

class CastVideoSource;

// What a connected sender's Client keeps whichever library decodes for it: its
// identity, the picture size and rotation its connection reports, its mute and
// surface-rendering state, and the hand-over that brings its decoded pictures
// to its video source. A kind adds its connection and its video source.
class CastClient : public QObject {
    Q_OBJECT
public:
    ~CastClient() override;

    // Any thread. Once this returns, no picture is handed to the source it replaced.
    void setVideoSource(CastVideoSource* source);
    void setMuted(bool value);

    QString clientId() const { return m_clientId; }
    QString name() const { return m_name; }
    QString ip() const { return m_ip; }
    QString surfaceId() const { return m_surfaceId; }
    QSize size() const { return m_size; }
    int rotation() const { return m_rotation; }
    bool muted() const { return m_muted; }
    bool surfaceRendering() const { return m_surfaceRendering; }

Q_SIGNALS:
    void mutedChanged();
    void sizeChanged();
    void rotationChanged();
    void surfaceRenderingChanged();

public Q_SLOTS:
    void onVideoFrameDataReceived(uint frameWidth, uint frameHeight, uint frameRotation);
    void onDecodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame);
    void onSurfaceRenderingChanged(const bool& value);

protected:
    CastClient(const QString& clientId, const QString& name, const QString& ip, QObject* parent = nullptr,
               QSize initialSize = QSize());

    // The connection's mute switch; false when the connection has gone.
    virtual void applyMuted(bool muted) = 0;
    // The connection's initial state, from a kind's constructor.
    void takeConnectionState(bool surfaceRendering, const QString& surfaceId);
    // Pictures that `signal` of `sender` carries go straight from the decoder
    // thread to the video source, which wakes the view.
    template <class Sender, class Signal>
    void relayPictures(Sender* sender, Signal signal)
    {
        std::shared_ptr<FrameHandOver> handOver = m_handOver;
        m_frameConnection = QObject::connect(
            sender, signal, sender,
            [handOver](const std::shared_ptr<mediaflux::VideoDataFrame>& frame) { handOver->deliver(frame); },
            Qt::DirectConnection);
    }
    // On the decoder thread, after the source was handed a picture.
    virtual void pictureDelivered(const std::shared_ptr<mediaflux::VideoDataFrame>& frame, int rotation);
    // Stops the pictures before a kind that hears of them goes.
    void closeHandOver() { m_handOver->close(); }

    // Shared with the decoder thread's connection, which may outlive this object.
    const std::shared_ptr<FrameHandOver> m_handOver;

private:
    const QString m_name;
    const QString m_clientId;
    const QString m_ip;
    QString m_surfaceId;
    QSize m_size;
    QMetaObject::Connection m_frameConnection;
    std::atomic<int> m_rotation{0};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_surfaceRendering{false};
};

// A CastClient over a library connection, reached through a weak pointer
// locked per use, since the library's drop may end it at any time.
template <class Connection>
class ConnectedClient : public CastClient {
public:
    std::weak_ptr<Connection> connectionInterface() const { return m_connection; }

protected:
    ConnectedClient(const QString& clientId, const QString& name, const QString& ip,
                    const std::weak_ptr<Connection>& connection, QObject* parent, QSize initialSize = QSize())
        : CastClient(clientId, name, ip, parent, initialSize)
        , m_connection(connection)
    {
        auto locked = m_connection.lock();
        if (!locked)
            return;
        takeConnectionState(locked->surfaceRendering(), locked->surfaceId());
        auto* carrier = locked->signalCarrier();
        using Carrier = std::remove_pointer_t<decltype(carrier)>;
        QObject::connect(carrier, &Carrier::surfaceRenderingChanged, this, &CastClient::onSurfaceRenderingChanged);
    }

    void applyMuted(bool muted) override
    {
        if (auto locked = m_connection.lock())
            locked->setMuted(muted);
    }

    const std::weak_ptr<Connection> m_connection;
};

} // namespace casting
