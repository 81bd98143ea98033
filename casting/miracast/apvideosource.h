#pragma once

#include "platform/mediaflux/framecapturer.h"
#include "platform/mediaflux/qtvideosource.h"

#include <QMutex>
#include <QUrl>

#include <atomic>
#include <memory>

namespace miracast {

// One Miracast source's picture for QML. Lives on the GUI thread; `frame`
// reaches `onFrame` directly on the emitting thread, under the lock that the
// destructor takes to detach. It counts no frame rate. While no render item
// draws it (the decoder draws through a source of its own), pictures only
// reach its frame capturer.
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
    std::atomic<bool> m_drawn{false}; // a render item draws this source
};

} // namespace miracast
