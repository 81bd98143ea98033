#pragma once

#include "casting/common/ratecounter.h"
#include "platform/mediaflux/framecapturer.h"
#include "platform/mediaflux/qtvideosource.h"

#include <QMutex>
#include <QUrl>

#include <memory>

namespace casting {

// One sender's picture for QML, shared by the adapters whose sources carry
// volume, mute and frame rate. Lives on the GUI thread, where QML calls its
// render-item operations; `frame` reaches `onFrame` directly on the emitting
// thread, under the lock that the destructor takes to detach.
class CastVideoSource : public mediaflux::QTVideoSource {
    Q_OBJECT
    Q_PROPERTY(mediaflux::FrameCapturer* capturer READ capturer WRITE setCapturer NOTIFY capturerChanged)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
public:
    explicit CastVideoSource(QObject* parent = nullptr);
    ~CastVideoSource() override;

    QString clientId() const { return m_clientId; }
    void setClientId(const QString& clientId) { m_clientId = clientId; }

    mediaflux::FrameCapturer* capturer() const;
    void setCapturer(mediaflux::FrameCapturer* capturer);
    QUrl source() const { return m_source; }
    void setSource(const QUrl& url);
    double volume() const { return m_volume; }
    void setVolume(double volume);
    bool muted() const { return m_muted; }
    void setMuted(bool muted);

Q_SIGNALS:
    void frame(std::shared_ptr<mediaflux::VideoDataFrame> videoFrame, int orientation);
    void capturerChanged();
    void sourceChanged();
    void volumeChanged();
    void mutedChanged();
    void changePosition(qlonglong position);
    void setMediaSource(qlonglong startPosition, QUrl source);
    void mediaPlay();
    void mediaPause();
    void mediaStop();
    void changeRate(double rate);
    void frameStats(qlonglong fps, qlonglong latency);

public Q_SLOTS:
    void onFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame, int orientation);

private:
    QMutex m_mutex;
    QString m_clientId;
    QUrl m_source;
    bool m_delivering = false; // guarded by m_mutex
    double m_volume = 1.0;
    bool m_muted = true;
    RateCounter m_rateCounter;
    int m_lastFps = 0; // the rate of the last frameStats, guarded by m_mutex
};

} // namespace casting
