/*
 * Passes decoded frames from a producing thread to the surface item that draws them. `setFrame`
 * stores the frame, runs the capturer hook, then notifies; the item answers `frameUpdated` by
 * fetching the stored frame, so intermediate frames may be skipped on screen but still reach the
 * hook. Source and item point at each other, and either side can make or break the link.
 */
#include "platform/mediaflux/qtvideosource.h"

#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <QMutexLocker>
#include <QThread>

namespace mediaflux {

FrameCapturer::~FrameCapturer() = default;

QTVideoSource::QTVideoSource(QObject* parent)
    : QObject(parent)
{
}

QTVideoSource::~QTVideoSource()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_renderItem && m_renderItem->source() == this)
        m_renderItem->setSource(nullptr);
}

void QTVideoSource::setFrame(const std::shared_ptr<VideoDataFrame>& frame)
{
    // An invalid frame leaves the previous one in place; `flush` is the way to clear it.
    if (!frame || !frame->isValid())
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_frame = frame;
    }
    captureFrame(frame);
    notify();
}

void QTVideoSource::notify()
{
    if (QThread::currentThread() == thread()) {
        Q_EMIT frameUpdated();
        return;
    }
    // Decoder threads outpace a busy GUI thread: one notice waits at a time,
    // and the render item reads the newest frame when it arrives.
    if (m_noticePending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so a frame set while the slots run posts a new notice
            // instead of being missed.
            m_noticePending = false;
            Q_EMIT frameUpdated();
        },
        Qt::QueuedConnection);
}

void QTVideoSource::captureFrame(const std::shared_ptr<VideoDataFrame>& frame)
{
    if (!frame || !frame->isValid())
        return;
    QMutexLocker lock(&m_capturerMutex);
    if (m_capturer)
        m_capturer->onDecodedFrame(frame, frame->rotation);
}

void QTVideoSource::flush()
{
    {
        QMutexLocker lock(&m_mutex);
        m_frame.reset();
    }
    notify();
}

std::shared_ptr<VideoDataFrame> QTVideoSource::currentFrame() const
{
    QMutexLocker lock(&m_mutex);
    return m_frame;
}

void QTVideoSource::setRenderItem(QObject* item)
{
    Q_ASSERT(thread() == QThread::currentThread());
    auto* surface = qobject_cast<QVQTSurfaceItem*>(item);
    if (surface == m_renderItem)
        return;
    // `m_renderItem` changes before the items are called: they call back into this method, and the
    // equality test above then ends the recursion.
    QVQTSurfaceItem* previous = m_renderItem;
    m_renderItem = surface;
    if (previous && previous->source() == this)
        previous->setSource(nullptr);
    if (surface && surface->source() != this)
        surface->setSource(this);
    Q_EMIT renderItemChanged();
}

void QTVideoSource::removeRenderItem()
{
    setRenderItem(nullptr);
}

QObject* QTVideoSource::getRenderItem() const
{
    Q_ASSERT(thread() == QThread::currentThread());
    return m_renderItem.data();
}

void QTVideoSource::setFrameCapturer(FrameCapturer* capturer)
{
    QMutexLocker lock(&m_capturerMutex);
    m_capturer = capturer;
}

FrameCapturer* QTVideoSource::getFrameCapturer() const
{
    QMutexLocker lock(&m_capturerMutex);
    return m_capturer;
}

} // namespace mediaflux
