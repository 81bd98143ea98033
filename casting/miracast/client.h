#pragma once

#include "casting/miracast/miracasttypes.h"
#include "platform/mediaflux/videoframe.h"

#include <QMetaObject>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

namespace casting {
class FrameHandOver;
}

namespace miracast {

class APVideoSource;

// One Miracast source on the adapter's thread: passes its decoded pictures to
// its video source, keeps its size, rotation, mute and surface-rendering state
// and its connection state. The connection is reached through a weak pointer,
// locked per use, since the library's drop may end it at any time.
class Client : public QObject {
    Q_OBJECT
public:
    enum ClientState {
        Connecting = 1,
        Connected = 3,
        Disconnected = 5,
    };
    Q_ENUM(ClientState)

    Client(const QString& clientId, const QString& name, const QString& ip, const ConnectionRef& connectionInterface,
           QObject* parent = nullptr);
    ~Client() override;

    // Any thread. Once this returns, no picture is handed to the source it replaced.
    void setVideoSource(APVideoSource* source);
    void setMuted(bool value);
    void setState(ClientState state);

    QString clientId() const { return m_clientId; }
    QString name() const { return m_name; }
    QString ip() const { return m_ip; }
    QString surfaceId() const { return m_surfaceId; }
    QSize size() const { return m_size; }
    int rotation() const { return m_rotation; }
    bool muted() const { return m_muted; }
    bool surfaceRendering() const { return m_surfaceRendering; }
    ClientState state() const { return m_state; }
    ConnectionRef connectionInterface() const { return m_connection; }

Q_SIGNALS:
    void mutedChanged();
    void sizeChanged();
    void rotationChanged();
    void surfaceRenderingChanged();
    void stateChanged();

public Q_SLOTS:
    void onVideoFrameDataReceived(uint frameWidth, uint frameHeight, uint frameRotation);
    void onDecodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame);
    void onSurfaceRenderingChanged(const bool& value);
    void onVideoInitReceived();
    void onAudioInitReceived();
    void onVideoInitDone(void* decoder);

private:
    const QString m_name;
    const QString m_clientId;
    const QString m_ip;
    QString m_surfaceId;
    QSize m_size;
    std::atomic<int> m_rotation{0};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_surfaceRendering{false};
    ClientState m_state = Disconnected;
    ConnectionRef m_connection;
    std::shared_ptr<casting::FrameHandOver> m_handOver;
    QMetaObject::Connection m_frameConnection;
};

} // namespace miracast
