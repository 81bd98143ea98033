#pragma once

#include "platform/mediaflux/videoframe.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

namespace casting {

class FrameHandOver;

// What a connected sender's Client keeps whichever library decodes for it: its
// identity, the picture size and rotation its connection reports, its mute and
// surface-rendering state, and the hand-over that brings its decoded pictures
// to its video source. A kind adds its connection and its video source.
class CastClient : public QObject {
    Q_OBJECT
public:
    ~CastClient() override;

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
    CastClient(const QString& clientId, const QString& name, const QString& ip, QObject* parent = nullptr);

    // The connection's mute switch; false when the connection has gone.
    virtual void applyMuted(bool muted) = 0;
    // The connection's initial state, from a kind's constructor.
    void takeConnectionState(bool surfaceRendering, const QString& surfaceId);

    const std::shared_ptr<FrameHandOver> m_handOver;

private:
    const QString m_name;
    const QString m_clientId;
    const QString m_ip;
    QString m_surfaceId;
    QSize m_size;
    std::atomic<int> m_rotation{0};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_surfaceRendering{false};
};

} // namespace casting
