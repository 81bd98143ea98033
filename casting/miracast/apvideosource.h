#pragma once

#include "platform/mediaflux/framecapturer.h"
#include "platform/mediaflux/qtvideosource.h"

#include <QMutex>
#include <QUrl>

#include <memory>

namespace miracast {

// One Miracast source's picture for QML. Lives on the GUI thread; `frame`
// reaches `onFrame` directly on the emitting thread, under the lock that the
// destructor takes to detach. It counts no frame rate.
class APVideoSource : public mediaflux::QTVideoSource {
    Q_OBJECT
    Q_PROPERTY(mediaflux::FrameCapturer* capturer READ capturer WRITE setCapturer NOTIFY capturerChanged)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
public:
    explicit APVideoSource(QObject* parent = nullptr);
    ~APVideoSource() override;

    QString clientId() const { return m_clientId; }
    void setClientId(const QString& clientId) { m_clientId = clientId; }

    mediaflux::FrameCapturer* capturer() const;
    void setCapturer(mediaflux::FrameCapturer* capturer);
    QUrl source() const { return m_source; }
    void setSource(const QUrl& url);

Q_SIGNALS:
    void frame(std::shared_ptr<mediaflux::VideoDataFrame> videoFrame, int orientation);
    void capturerChanged();
    void sourceChanged();
    void frameStats(qlonglong fps, qlonglong latency);

public Q_SLOTS:
    void onFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame, int orientation);

private:
    QMutex m_mutex;
    QString m_clientId;
    QUrl m_source;
    bool m_delivering = false; // guarded by m_mutex
};

} // namespace miracast
