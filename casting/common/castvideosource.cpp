#include "casting/common/castvideosource.h"

#include <QDebug>

namespace casting {

CastVideoSource::CastVideoSource(QObject* parent)
    : mediaflux::QTVideoSource(parent)
    , m_source(QString())
    , m_rateCounter(60)
{
    m_delivering = true;
    connect(this, &CastVideoSource::frame, this, &CastVideoSource::onFrame, Qt::DirectConnection);
}

CastVideoSource::~CastVideoSource()
{
    disconnect();
    QMutexLocker lock(&m_mutex);
    m_delivering = false;
    setFrameCapturer(nullptr);
    removeRenderItem();
}

mediaflux::FrameCapturer* CastVideoSource::capturer() const
{
    return getFrameCapturer();
}

void CastVideoSource::setCapturer(mediaflux::FrameCapturer* capturer)
{
    setFrameCapturer(capturer);
    Q_EMIT capturerChanged();
}

void CastVideoSource::setSource(const QUrl& url)
{
    // The picture comes from the sender; a URL has nothing to load here.
    qDebug() << Q_FUNC_INFO << url;
    if (url == m_source)
        qDebug() << "APVideoSource: Source already loaded";
}

void CastVideoSource::setVolume(double volume)
{
    if (volume == m_volume)
        return;
    m_volume = volume;
    Q_EMIT volumeChanged();
}

void CastVideoSource::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    Q_EMIT mutedChanged();
}

void CastVideoSource::onFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame, int orientation)
{
    QMutexLocker lock(&m_mutex);
    if (!m_delivering)
        return;
    // The base hands the frame to the capturer with the frame's rotation.
    if (frame)
        frame->rotation = orientation;
    setFrame(frame);
    m_rateCounter.tick();
    // Listeners sit on the GUI thread: one queued event per change, not per picture.
    const int fps = m_rateCounter.rate();
    if (fps == m_lastFps)
        return;
    m_lastFps = fps;
    Q_EMIT frameStats(fps, -1);
}

} // namespace casting
