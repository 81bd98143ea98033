#pragma once

#include "platform/mediaflux/videoframe.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace mediaflux {

class QTVideoSource;
class QVConditionalSync;

// Decodes on a thread of its own: `decode` only queues the picture, and
// `decodedVideoFrame` is emitted on the decoder thread. The queue holds at
// most kMaxQueuedFrames pictures: when a producer outruns the decoder, pictures
// are dropped up to the next key frame (a picture that needs the dropped ones
// could not be decoded right) and `keyFrameRequested` asks for one.
class QTMediafluxVideoDecoder : public QObject {
    Q_OBJECT
public:
    explicit QTMediafluxVideoDecoder(QObject* parent = nullptr);
    ~QTMediafluxVideoDecoder() override;

    // Starts the decoder thread. `sync`, when given, is signalled once the
    // decoder is set up (or failed to be). With a QVQTSurfaceItem the decoded
    // pictures are shown on it as well. `hardware` is not available here and
    // is ignored. False when a decoder is already running or the codec is not
    // one this library decodes.
    bool init(int width, int height, VideoCodec codec, QObject* surfaceItem, QVConditionalSync* sync,
              bool hardware);
    // Decodes what is still queued, hands out the pictures held for
    // reordering and stops the thread; `init` may follow.
    void destroy();
    static constexpr size_t kMaxQueuedFrames = 16;
    // Pictures wider or taller than this, whatever a sender's stream
    // announces, are dropped after decoding (either orientation of 4K fits).
    static constexpr int kMaxPictureSide = 4096;

    // Returns at once; false when no decoder runs. A picture dropped because
    // the queue is full still counts as taken.
    bool decode(const std::shared_ptr<EncodedVideoFrame>& frame);
    // Pictures waiting for the decoder thread.
    size_t pendingFrames();

Q_SIGNALS:
    void decodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame);
    // The queue was full and pictures are dropped until the next key frame;
    // emitted once per such burst, on the thread that called `decode`.
    void keyFrameRequested();

private:
    void run(VideoCodec codec, QVConditionalSync* sync, QTVideoSource* renderSource);
    void stop(bool finishQueued);
    void releaseRenderSource();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<EncodedVideoFrame>> m_queue;
    bool m_stopping = false;
    bool m_finishQueued = false;
    bool m_running = false;
    VideoCodec m_codec = VIDEO_CODEC_NONE;
    // Between a full queue and the next key frame that finds room.
    bool m_dropping = false;
    int m_dropped = 0;
    std::thread m_thread;
    // Feeds the surface item given to `init`; lives in the item's thread.
    QPointer<QTVideoSource> m_renderSource;
};

} // namespace mediaflux
