// The HLS module's side of the host's frame buffers: the output set-up and
// end, the 16 buffers per medium the host lends, their free queues, and the
// hand-over of one frame per buffer. The host gives the buffers back on its
// own threads through the completion calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "libs/airplay/OrvantiInitDeinitListener.h"
#include "libs/airplay/public/PelorusInterface.h"
#include "libs/runtime/blockingframequeue.h"

namespace orvanti::pelorus::sdk {

constexpr int kHlsBuffersPerMedium = 16;
constexpr int kHlsVideoBufferSize = 2 * 1024 * 1024;
constexpr int kHlsAudioBufferSize = 8 * 1024;

class HlsFrameOutput {
public:
    // `stop` ends every wait for a free buffer; `owner` goes into every buffer.
    HlsFrameOutput(PelorusConnectionInterface* host, OrvantiInitDeinitListener* listener,
                   PelorusFrameCompletionInterface* owner, const std::atomic<bool>* stop);

    void SetUpVideo(double duration, int videoInfo);
    void SetUpAudio(double duration);
    void EndVideo();
    void EndAudio();
    // Wakes the waiters for free buffers (after the stop flag was set).
    void WakeAll();
    // Buffer sizes asked of the host from the next set-up on (frames longer
    // than these are dropped).
    void SetBufferSizes(int video, int audio);

    // Copies `length` bytes into a free buffer and hands it over; false when
    // the frame was dropped (stopping, or longer than the buffers).
    bool SendVideo(const uint8_t* data, size_t length, double time, int dataType, double playlistTime = -1.0);
    bool SendAudio(const uint8_t* data, size_t length, double time, int dataType, double playlistTime = -1.0);

    // False when the buffer is not one of the module's (nothing changes).
    bool ReturnVideo(PelorusFrameBuffer* buffer);
    bool ReturnAudio(PelorusFrameBuffer* buffer);

    bool VideoSetUp() const { return videoSetUp_; }
    bool AudioSetUp() const { return audioSetUp_; }

private:
    struct Medium {
        explicit Medium(int bufferSize) : size(bufferSize) {}
        int size;
        std::mutex lock;
        std::vector<PelorusFrameBuffer*> all;
        BlockingFrameQueue<PelorusFrameBuffer*> free{kHlsBuffersPerMedium};
        bool overLogged = false;
    };
    bool Send(Medium& medium, bool video, const uint8_t* data, size_t length, double time, int dataType,
              double playlistTime);
    bool Return(Medium& medium, PelorusFrameBuffer* buffer);
    void Fill(Medium& medium, double duration);

    PelorusConnectionInterface* host_;
    OrvantiInitDeinitListener* listener_;
    PelorusFrameCompletionInterface* owner_;
    const std::atomic<bool>* stop_;
    Medium video_{kHlsVideoBufferSize};
    Medium audio_{kHlsAudioBufferSize};
    bool videoSetUp_ = false;
    bool audioSetUp_ = false;
};

} // namespace orvanti::pelorus::sdk
