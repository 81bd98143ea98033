#pragma once

#include "casting/googlecast/googlecasttypes.h"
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

namespace googlecast {

class APVideoSource;

// One connected Cast sender on the service thread: passes the pictures its
// library decoder produces to its video source and keeps its size, rotation,
// mute and surface-rendering state. The connection is reached through a weak
// pointer, locked per use, since the library's drop may end it at any time.
class Client : public QObject {
    Q_OBJECT
public:
    Client(const QString& clientId, const QString& name, const QString& ip, const ConnectionRef& connectionInterface,
           QObject* parent = nullptr);
    ~Client() override;

    // Any thread. Once this returns, no picture is handed to the source it replaced.
    void setVideoSource(APVideoSource* source);
    void setMuted(bool value);

    QString clientId() const { return m_clientId; }
    QString name() const { return m_name; }
    QString ip() const { return m_ip; }
    QString surfaceId() const { return m_surfaceId; }
    QSize size() const { return m_size; }
    int rotation() const { return m_rotation; }
    bool muted() const { return m_muted; }
    bool surfaceRendering() const { return m_surfaceRendering; }
    ConnectionRef connectionInterface() const { return m_connection; }

Q_SIGNALS:
    void mutedChanged();
    void sizeChanged();
    void rotationChanged();
    void surfaceRenderingChanged();
    void videoFrameReady(std::shared_ptr<mediaflux::VideoDataFrame> videoFrame, int rotation);

public Q_SLOTS:
    void onVideoFrameDataReceived(uint frameWidth, uint frameHeight, uint frameRotation);
    void onDecodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame);
    void onSurfaceRenderingChanged(const bool& value);

private:
    const QString m_name;
    const QString m_clientId;
    const QString m_ip;
    QString m_surfaceId;
    QSize m_size;
    std::atomic<int> m_rotation{0};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_surfaceRendering{false};
    ConnectionRef m_connection;
    std::shared_ptr<casting::FrameHandOver> m_handOver;
    QMetaObject::Connection m_frameConnection;
};

} // namespace googlecast
