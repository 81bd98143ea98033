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
// `decodedVideoFrame` is emitted on the decoder thread.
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
    // Returns at once; false when no decoder runs.
    bool decode(const std::shared_ptr<EncodedVideoFrame>& frame);

Q_SIGNALS:
    void decodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame);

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
    std::thread m_thread;
    // Feeds the surface item given to `init`; lives in the item's thread.
    QPointer<QTVideoSource> m_renderSource;
};

} // namespace mediaflux
