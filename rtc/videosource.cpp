#include "rtc/videosource.h"

#include "rtc/videobuffermediaflux.h"

#include <QDebug>

namespace qvrtc {

namespace {

constexpr qint64 kFpsWindowMs = 1000;

std::shared_ptr<mediaflux::VideoDataFrame> copyI420(const I420BufferInterface& planes, const VideoFrame& frame)
{
    auto copy = std::make_shared<mediaflux::VideoDataFrame>(
        planes.DataY(), planes.DataU(), planes.DataV(), planes.StrideY(), planes.StrideU(), planes.StrideV(),
        planes.width(), planes.height(), mediaflux::COLOR_FORMAT_YUV420P, frame.timestampUs, true);
    if (!copy->isValid())
        return nullptr;
    copy->rotation = frame.rotation;
    return copy;
}

} // namespace

std::shared_ptr<mediaflux::VideoDataFrame> toMediafluxFrame(const VideoFrame& frame)
{
    if (!frame.buffer)
        return nullptr;
    switch (frame.buffer->type()) {
    case VideoBufferMediaflux::kType: {
        auto buffer = std::dynamic_pointer_cast<VideoBufferMediaflux>(frame.buffer);
        return buffer ? buffer->frame() : nullptr;
    }
    case VideoFrameBuffer::Type::kNative: {
        std::shared_ptr<I420BufferInterface> planes = frame.buffer->ToI420();
        return planes ? copyI420(*planes, frame) : nullptr;
    }
    case VideoFrameBuffer::Type::kI420: {
        const I420BufferInterface* planes = frame.buffer->GetI420();
        return planes ? copyI420(*planes, frame) : nullptr;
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
        if (!m_dropLogged.exchange(true))
            qWarning() << this << kMaxPendingFrames << "frames wait for the view; frames dropped";
        return;
    }
    ++m_pending;
    Q_EMIT frameReceived(converted, static_cast<int>(frame.rotation));
}

void VideoSource::onFrameReceived(std::shared_ptr<mediaflux::VideoDataFrame> frame, int rotation)
{
    --m_pending;
    QMutexLocker lock(&mutex);
    if (!frame)
        return;
    frame->rotation = rotation;
    setFrame(frame);
    const qint64 now = clock.elapsed();
    frameTimes.append(now);
    while (!frameTimes.isEmpty() && frameTimes.first() < now - kFpsWindowMs)
        frameTimes.removeFirst();
    fps = frameTimes.size();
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
