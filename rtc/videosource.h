#pragma once

#include "rtc/videoframe.h"

#include "platform/mediaflux/qtvideosource.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QVector>

#include <atomic>
#include <memory>

namespace qvrtc {

// A sink that ignores frames; the video source overrides it.
class Sink : public VideoSinkInterface {
public:
    void OnFrame(const VideoFrame&) override {}
};

// A decoded frame as a mediaflux frame: the decoder's own for hardware-decoded
// buffers, a frame over the I420 planes (holding the buffer) for native and
// I420 buffers; empty otherwise. The colours are the stream's where it states
// them, BT.601 limited range otherwise.
std::shared_ptr<mediaflux::VideoDataFrame> toMediafluxFrame(const VideoFrame& frame);

// Shows the frames of one video track: OnFrame (on the decoding thread)
// converts and queues each frame to this object's thread, where it reaches the
// mediaflux source and is counted for the frame rate.
class VideoSource : public mediaflux::QTVideoSource, public Sink {
    Q_OBJECT
public:
    // Frames queued to this object's thread and not yet shown; more are dropped.
    static constexpr int kMaxPendingFrames = 8;

    explicit VideoSource(QObject* parent = nullptr);
    ~VideoSource() override;

    void OnFrame(const VideoFrame& frame) override;
    Q_INVOKABLE void removeRenderer(QObject* renderer);

Q_SIGNALS:
    void frameReceived(std::shared_ptr<mediaflux::VideoDataFrame> frame, int rotation);
    void frameStats(int frameWidth, int frameHeight, qlonglong fps, qlonglong latency);

public Q_SLOTS:
    void onFrameReceived(std::shared_ptr<mediaflux::VideoDataFrame> frame, int rotation);

private:
    QMutex mutex; // the hand-over to the mediaflux source against removing the renderer
    int fps = 0;
    int lastFps = 0;
    QVector<qint64> frameTimes; // arrival times (ms on `clock`) of the last second, oldest first
    QElapsedTimer clock;
    std::atomic<int> m_pending{0};
    std::atomic<bool> m_dropLogged{false};
};

} // namespace qvrtc
