/*
 * Converts decoded frames into mediaflux pictures and passes them from the decoding thread to the
 * thread that VideoSource lives on. OnFrame converts and emits frameReceived; a queued connection
 * brings that to onFrameReceived, which sets the rotation, gives the picture to the mediaflux
 * source and updates the frame rate. m_pending ties the two halves together and bounds the queue
 * between them, while `mutex` keeps setFrame apart from the removal of the renderer.
 */
#include "rtc/videosource.h"

#include "rtc/colorspacemapping.h"
#include "rtc/videobuffermediaflux.h"

#include <QDebug>

namespace qvrtc {

namespace {

constexpr qint64 kFpsWindowMs = 1000;

// WebRTC senders encode BT.601 limited range at every size unless the stream
// says otherwise, so the view's size rule must not apply. Only fields still
// unspecified are written: a decoder's frame written once before it is shared
// is read-only afterwards.
void tagColours(mediaflux::VideoDataFrame& picture, const std::optional<ColorSpace>& space)
{
    // The decoder's own value wins, then the stream's, then the default. Matrix and range are
    // settled separately, so a stream may state one and leave the other to its default.
    if (picture.colorMatrix == mediaflux::COLOR_MATRIX_UNSPECIFIED) {
        const mediaflux::ColorMatrix stated = statedMatrix(space);
        picture.colorMatrix = stated == mediaflux::COLOR_MATRIX_UNSPECIFIED ? mediaflux::COLOR_MATRIX_BT601 : stated;
    }
    if (picture.colorRange == mediaflux::COLOR_RANGE_UNSPECIFIED) {
        const mediaflux::ColorRange stated = statedRange(space);
        picture.colorRange = stated == mediaflux::COLOR_RANGE_UNSPECIFIED ? mediaflux::COLOR_RANGE_LIMITED : stated;
    }
}

// A frame over the buffer's own planes: `owner` holds them as long as the
// frame lives, so each sink gets its frame without a pixel copy.
std::shared_ptr<mediaflux::VideoDataFrame> wrapI420(const I420BufferInterface& planes,
                                                    std::shared_ptr<const void> owner, const VideoFrame& frame)
{
    auto picture = std::make_shared<mediaflux::VideoDataFrame>(
        planes.DataY(), planes.DataU(), planes.DataV(), planes.StrideY(), planes.StrideU(), planes.StrideV(),
        planes.width(), planes.height(), mediaflux::COLOR_FORMAT_YUV420P, frame.timestampUs, std::move(owner));
    if (!picture->isValid())
        return nullptr;
    picture->rotation = frame.rotation;
    tagColours(*picture, frame.colorSpace);
    return picture;
}

} // namespace

std::shared_ptr<mediaflux::VideoDataFrame> toMediafluxFrame(const VideoFrame& frame)
{
    if (!frame.buffer)
        return nullptr;
    switch (frame.buffer->type()) {
    case VideoBufferMediaflux::kType: {
        // A buffer that carries this type tag but is of another class gives a null cast, and so no
        // picture.
        auto buffer = std::dynamic_pointer_cast<VideoBufferMediaflux>(frame.buffer);
        std::shared_ptr<mediaflux::VideoDataFrame> picture = buffer ? buffer->frame() : nullptr;
        if (picture)
            tagColours(*picture, frame.colorSpace);
        return picture;
    }
    case VideoFrameBuffer::Type::kNative: {
        // The converted planes are a new shared object, so they are their own owner; in the I420
        // case below, the planes belong to frame.buffer and that is held instead.
        std::shared_ptr<I420BufferInterface> planes = frame.buffer->ToI420();
        return planes ? wrapI420(*planes, planes, frame) : nullptr;
    }
    case VideoFrameBuffer::Type::kI420: {
        const I420BufferInterface* planes = frame.buffer->GetI420();
        return planes ? wrapI420(*planes, frame.buffer, frame) : nullptr;
    }
    default:
        return nullptr;
    }
}

VideoSource::VideoSource(QObject* parent)
    : mediaflux::QTVideoSource(parent)
{
    qDebug() << this;
    clock.start();
    static const int registered = qRegisterMetaType<std::shared_ptr<mediaflux::VideoDataFrame>>();
    (void)registered;
    // Sender and receiver are the same object, so the queued type is stated: the slot then runs
    // from this object's event loop, whichever thread emits.
    connect(this, &VideoSource::frameReceived, this, &VideoSource::onFrameReceived, Qt::QueuedConnection);
}

VideoSource::~VideoSource()
{
    qDebug() << this;
    disconnect(this, &VideoSource::frameReceived, this, &VideoSource::onFrameReceived);
    QMutexLocker lock(&mutex);
    flush();
    removeRenderItem();
}

void VideoSource::OnFrame(const VideoFrame& frame)
{
    std::shared_ptr<mediaflux::VideoDataFrame> converted = toMediafluxFrame(frame);
    if (!converted)
        return;
    // A stalled view must not collect every frame the decoder makes.
    if (m_pending.load() >= kMaxPendingFrames) {
        // exchange() lets only the first drop write the warning, so a long stall does not fill the
        // log.
        if (!m_dropLogged.exchange(true))
            qWarning() << this << kMaxPendingFrames << "frames wait for the view; frames dropped";
        return;
    }
    // Counted before the signal goes out, because the slot may run on its own thread before Q_EMIT
    // returns.
    ++m_pending;
    Q_EMIT frameReceived(converted, static_cast<int>(frame.rotation));
}

void VideoSource::onFrameReceived(std::shared_ptr<mediaflux::VideoDataFrame> frame, int rotation)
{
    // Lowered before any early return, so each queued call gives its place back.
    --m_pending;
    QMutexLocker lock(&mutex);
    if (!frame)
        return;
    frame->rotation = rotation;
    setFrame(frame);
    const qint64 now = clock.elapsed();
    frameTimes.append(now);
    // At now = 5000 the times below 4000 go and one at exactly 4000 stays; the number left is the
    // frame rate.
    while (!frameTimes.isEmpty() && frameTimes.first() < now - kFpsWindowMs)
        frameTimes.removeFirst();
    fps = frameTimes.size();
    // A steady rate emits nothing. The -1 stands in the latency argument, which is not measured
    // here.
    if (fps != lastFps) {
        Q_EMIT frameStats(frame->width, frame->height, fps, -1);
        lastFps = fps;
    }
}

void VideoSource::removeRenderer(QObject* renderer)
{
    QMutexLocker lock(&mutex);
    if (!renderer)
        return;
    flush();
    removeRenderItem();
}

} // namespace qvrtc
