/*
 * Decodes video on a worker thread between a producer of encoded pictures and the receivers of
 * decoded ones. `init` starts the thread, `decode` fills a bounded queue, and `run` empties it,
 * passing results to the render source and then to `decodedVideoFrame`. `m_mutex` guards the queue
 * and the state flags; `m_wake` reports work or a stop request. Shutdown joins the thread before
 * releasing the render source, because `run` feeds it through a raw pointer.
 */
#include "platform/mediaflux/qtmediafluxvideodecoder.h"

#include "platform/mediaflux/codecsession.h"
#include "platform/mediaflux/keyframe.h"
#include "platform/mediaflux/qtvideosource.h"
#include "platform/mediaflux/qvconditionalsync.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <QDebug>
#include <QThread>

namespace mediaflux {

QTMediafluxVideoDecoder::QTMediafluxVideoDecoder(QObject* parent)
    : QObject(parent)
{
}

QTMediafluxVideoDecoder::~QTMediafluxVideoDecoder()
{
    // Unlike `destroy`, this discards the queued pictures and skips the final drain.
    stop(false);
    releaseRenderSource();
}

bool QTMediafluxVideoDecoder::init(int width, int height, VideoCodec codec, QObject* surfaceItem,
                                   QVConditionalSync* sync, bool hardware)
{
    Q_UNUSED(hardware)
    if (m_thread.joinable()) {
        // A finished thread stays joinable until joined, so even after a failed open `destroy`
        // must run before the next `init`.
        qWarning() << Q_FUNC_INFO << "already initialised; destroy first";
        if (sync)
            sync->signal();
        return false;
    }
    if (codec != VIDEO_CODEC_H264 && codec != VIDEO_CODEC_VP8 && codec != VIDEO_CODEC_VP9) {
        qWarning() << Q_FUNC_INFO << "codec" << codec << "is not decoded here";
        if (sync)
            sync->signal();
        return false;
    }
    qDebug() << Q_FUNC_INFO << "width" << width << "height" << height << "codec" << codec;
    if (auto* item = qobject_cast<QVQTSurfaceItem*>(surfaceItem)) {
        // No parent, as `moveToThread` requires. `setSource` must run in the item's thread, hence
        // the queued call; Qt discards it if the source is deleted first.
        auto* source = new QTVideoSource();
        source->moveToThread(item->thread());
        m_renderSource = source;
        QPointer<QVQTSurfaceItem> target(item);
        QMetaObject::invokeMethod(
            source, [source, target] { if (target) target->setSource(source); }, Qt::QueuedConnection);
    }
    {
        // Set before the thread starts, so pictures can already be queued while the codec is being
        // opened.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
        m_stopping = false;
        m_finishQueued = false;
        m_running = true;
        m_codec = codec;
        m_dropping = false;
        m_dropped = 0;
    }
    QTVideoSource* renderSource = m_renderSource.data();
    m_thread = std::thread([this, codec, sync, renderSource] { run(codec, sync, renderSource); });
    return true;
}

void QTMediafluxVideoDecoder::destroy()
{
    stop(true);
    releaseRenderSource();
}

bool QTMediafluxVideoDecoder::decode(const std::shared_ptr<EncodedVideoFrame>& frame)
{
    if (!frame || !frame->data() || frame->size() == 0)
        return false;
    bool queued = false;
    bool burstStarted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running || m_stopping)
            return false;
        const bool full = m_queue.size() >= kMaxQueuedFrames;
        // Tested before the overflow check, so a key frame that finds room ends the burst and is
        // queued itself. With 16 pictures waiting, the 17th starts a burst and makes the count 1;
        // a later delta picture is dropped even if only 10 are waiting.
        if (m_dropping && !full && isKeyFrame(m_codec, frame->data(), frame->size())) {
            qDebug() << Q_FUNC_INFO << "resuming at a key frame after" << m_dropped << "dropped pictures";
            m_dropping = false;
        }
        if (full && !m_dropping) {
            m_dropping = true;
            m_dropped = 0;
            burstStarted = true;
            qWarning() << Q_FUNC_INFO << "decoder queue full (" << kMaxQueuedFrames
                       << "pictures); dropping pictures up to the next key frame";
        }
        // Parameter sets are kept while there is room: the next key frame needs them.
        if (!m_dropping || (frame->isCodecConfig && !full)) {
            m_queue.push_back(frame);
            queued = true;
        } else {
            ++m_dropped;
        }
    }
    // Emitted without the lock: a directly connected slot may call `pendingFrames`, which takes
    // the same non-recursive mutex.
    if (burstStarted)
        Q_EMIT keyFrameRequested();
    if (queued)
        m_wake.notify_one();
    return true;
}

size_t QTMediafluxVideoDecoder::pendingFrames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

void QTMediafluxVideoDecoder::run(VideoCodec codec, QVConditionalSync* sync, QTVideoSource* renderSource)
{
    QThread::currentThread()->setObjectName(QStringLiteral("MediafluxDecoder"));
    CodecSession session;
    session.setMaxPictureSize(kMaxPictureSide, kMaxPictureSide);
    const bool opened = session.open(codec);
    if (!opened) {
        // Cleared before the sync is signalled, so a caller it wakes finds `decode` already
        // refusing pictures.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    // The caller may wait on the sync without a limit: signal it in every case.
    if (sync)
        sync->signal();
    if (!opened)
        return;
    const auto emitFrame = [this, renderSource](const std::shared_ptr<VideoDataFrame>& frame) {
        if (renderSource)
            renderSource->setFrame(frame);
        Q_EMIT decodedVideoFrame(frame);
    };
    for (;;) {
        std::shared_ptr<EncodedVideoFrame> next;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // A plain stop leaves at once; a finishing stop keeps looping until the queue is
            // empty.
            if (m_stopping && (!m_finishQueued || m_queue.empty()))
                break;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (!session.decode(*next, emitFrame))
            qWarning() << Q_FUNC_INFO << "picture of" << next->size() << "bytes refused";
    }
    bool finish = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        finish = m_finishQueued;
        m_queue.clear();
    }
    // These last pictures are emitted on the decoder thread before the join in `stop` returns.
    if (finish)
        session.drain(emitFrame);
}

// The flags change under the lock, or the thread could miss the wake between testing them and
// falling asleep. Must not run on the decoder thread, such as in a directly connected
// `decodedVideoFrame` slot, because the thread cannot join itself.
void QTMediafluxVideoDecoder::stop(bool finishQueued)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_finishQueued = finishQueued;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_queue.clear();
}

void QTMediafluxVideoDecoder::releaseRenderSource()
{
    // The decoder thread has stopped, so nothing feeds the source any more.
    if (QTVideoSource* source = m_renderSource.data()) {
        // The source's destructor asserts its own thread, so from elsewhere the deletion is left
        // to that thread's event loop.
        if (source->thread() == QThread::currentThread())
            delete source;
        else
            source->deleteLater();
    }
    m_renderSource = nullptr;
}

} // namespace mediaflux
