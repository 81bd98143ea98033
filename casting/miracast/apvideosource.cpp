#include "casting/miracast/apvideosource.h"

#include <QDebug>

namespace miracast {

APVideoSource::APVideoSource(QObject* parent)
    : mediaflux::QTVideoSource(parent)
    , m_source(QString())
{
    m_delivering = true;
    connect(this, &APVideoSource::frame, this, &APVideoSource::onFrame, Qt::DirectConnection);
    connect(this, &QTVideoSource::renderItemChanged, this, [this] { m_drawn = getRenderItem() != nullptr; });
}

APVideoSource::~APVideoSource()
{
    disconnect();
    QMutexLocker lock(&m_mutex);
    m_delivering = false;
    setFrameCapturer(nullptr);
    removeRenderItem();
}

mediaflux::FrameCapturer* APVideoSource::capturer() const
{
    return getFrameCapturer();
}

void APVideoSource::setCapturer(mediaflux::FrameCapturer* capturer)
{
    setFrameCapturer(capturer);
    Q_EMIT capturerChanged();
}

void APVideoSource::setSource(const QUrl& url)
{
    // The picture comes from the source device; a URL has nothing to load here.
    qDebug() << Q_FUNC_INFO << url;
    if (url == m_source)
        qDebug() << "APVideoSource: Source already loaded";
}

void APVideoSource::onFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame, int orientation)
{
    QMutexLocker lock(&m_mutex);
    if (!m_delivering)
        return;
    if (frame)
        frame->rotation = orientation;
    // The decoder draws on the item it was given through a source of its own;
    // this one holds the picture only while an item draws it.
    if (m_drawn)
        setFrame(frame);
    else
        captureFrame(frame);
}

} // namespace miracast
