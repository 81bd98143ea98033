#pragma once

#include "casting/airplay/airplaytypes.h"
#include "platform/mediaflux/videoframe.h"

#include <QMetaObject>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

namespace casting {
class FrameHandOver;
}

namespace airplay {

class APVideoSource;

// One connected sender on the service thread: passes its decoded pictures to
// its video source and keeps its size, rotation, mute and surface-rendering
// state. The connection is reached through a weak pointer, locked per use,
// since the library's drop may end it at any time.
class Client : public QObject {
    Q_OBJECT
public:
    Client(const QString& clientId, const QString& name, const QString& ip, const ConnectionRef& connectionInterface,
           QObject* parent = nullptr);
    ~Client() override;

    // Any thread. Once this returns, no picture is handed to the source it replaced.
    void setVideoSource(APVideoSource* source);
    void setMuted(bool value);
    void setSurfaceRendering(bool value);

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
    void connectionTypeChanged(bool isMirror);
    void mediaProgress(int progress);

public Q_SLOTS:
    void onVideoFrameDataReceived(uint frameWidth, uint frameHeight, uint frameRotation);
    void onDecodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame);
    void onSurfaceRenderingChanged(const bool& value);

private:
    void storeSurfaceRendering(bool value);

    const QString m_name;
    const QString m_clientId;
    const QString m_ip;
    QString m_surfaceId;
    QSize m_size{0, 0};
    std::atomic<int> m_rotation{0};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_surfaceRendering{false};
    ConnectionRef m_connection;
    // Shared with the decoder thread's connection, which may outlive this object.
    std::shared_ptr<casting::FrameHandOver> m_handOver;
    QMetaObject::Connection m_frameConnection;
};

} // namespace airplay
