// The URL player's progressive-MP4 module: plays an MP4 file straight from
// its URL with byte-range requests. The demuxer reads through Mp4MediaSource;
// a playback worker reads samples in file order into two packet queues, and a
// video and an audio feeder move them into the buffers the host lent and hand
// them over. The host's buffers pace the whole pipeline.
//
// Threads: the engine calls the slots (Start, Stop and Seek serialised by the
// control lock); the worker and the two feeders are the module's; the host
// gives buffers back on its own threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "libs/airplay/OrvantiInitDeinitListener.h"
#include "libs/airplay/public/PelorusInterface.h"
#include "libs/airplay/urlplayback/HlsFrameOutput.h"
#include "libs/airplay/urlplayback/MediaBudget.h"
#include "libs/airplay/urlplayback/RzStreamingModule.h"
#include "libs/airplay/urlplayback/mp4/Mp4Demuxer.h"
#include "libs/airplay/urlplayback/mp4/Mp4MediaSource.h"
#include "libs/runtime/blockingframequeue.h"
#include "libs/runtime/callerguard.h"
#include "libs/runtime/thread.h"

namespace orvanti::pelorus::sdk {

// One sample between the worker and a feeder; whoever pops it frees it. Its
// bytes are counted in the media budget while it exists.
struct MediaPacket {
    MediaBudget::Hold budget;
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    double time = 0.0; // seconds
    int dataType = 0;
};

class RzMp4StreamingModule : public RzStreamingModule, public PelorusFrameCompletionInterface {
public:
    static constexpr int32_t kVideoPacketBound = 60;
    static constexpr int32_t kAudioPacketBound = 88;
    static constexpr int kAudioBufferBytes = 4096;
    static constexpr int kVideoBufferBytes = 2 * 1024 * 1024;
    // For pictures wider than 1920 and taller than 1088.
    static constexpr int kLargeVideoBufferBytes = 4 * 1024 * 1024;
    // Audio is handed over this much after its sample time.
    static constexpr double kAudioDelaySeconds = 0.1;

    RzMp4StreamingModule(PelorusConnectionInterface* host, OrvantiInitDeinitListener* listener);
    ~RzMp4StreamingModule() override;
    RzMp4StreamingModule(const RzMp4StreamingModule&) = delete;
    RzMp4StreamingModule& operator=(const RzMp4StreamingModule&) = delete;

    int Init(const char* url) override;
    double GetDuration() override { return duration_; }
    double GetPosition() override { return lastTimestamp.load(); }
    bool HasAudio() override { return audioTrackIndex >= 0; }
    bool HasVideo() override { return videoTrackIndex >= 0; }
    int Release() override;
    int Start() override;
    int Stop() override;
    int Seek(double position) override;
    int GetVideoInfo() override { return rotation_; }

    void VideoFrameComplete(PelorusFrameBuffer* buffer) override;
    void AudioFrameComplete(PelorusFrameBuffer* buffer) override;

    // Feeder threads (argument: the module).
    static int VideoFeedProcess(void* module);
    static int AudioFeedProcess(void* module);

    // What Init learned: configurations as the host gets them, and the sizes.
    const std::vector<uint8_t>& VideoConfig() const { return videoConfig_; }
    const std::vector<uint8_t>& AudioConfig() const { return audioConfig_; }
    int VideoBufferSize() const { return videoBufferSize_; }
    size_t SampleBufferSize() const { return sampleBufferSize_; }

private:
    static int WorkerProcess(void* module);
    void Worker();
    // Waits until the queues are drained (telling the host the play ended
    // when `ended`), then until Stop or Seek.
    void IdleUntilStopped(bool ended);
    void FeedLoop(bool video);
    // Both under the control lock.
    void StartWorker();
    void StopWorker();
    bool ReadTracks();
    int Fail(const char* why);
    void Notify(PelorusIntefaceNotifyType_ type);

    PelorusConnectionInterface* connectionInterface;
    OrvantiInitDeinitListener* listener_;
    // The playback stop flag: the closing flag of the four queues.
    std::atomic<bool> stopFlag{false};
    Mp4MediaSource source_;
    std::unique_ptr<urlplayback::Mp4Demuxer> demuxer_;
    int rotation_ = 0;
    int32_t videoTrackIndex = -1;
    int32_t audioTrackIndex = -1;
    double duration_ = 0.0;
    uint32_t nalLengthSize_ = 4;
    size_t sampleBufferSize_ = 0;
    int videoBufferSize_ = kVideoBufferBytes;
    std::vector<uint8_t> videoConfig_;
    std::vector<uint8_t> audioConfig_;

    // The queued samples' share of the media budget; outlives them.
    MediaBudget::Account budget_;
    // The host's buffers: their lists and the free queues (16 each).
    HlsFrameOutput output_;
    BlockingFrameQueue<MediaPacket*> videoPackets{kVideoPacketBound};
    BlockingFrameQueue<MediaPacket*> audioPackets{kAudioPacketBound};
    std::mutex videoFeedLock;
    std::mutex audioFeedLock;
    std::mutex controlLock_;
    ThreadHandle* worker_ = nullptr;
    std::atomic<double> lastTimestamp{0.0};
    std::mutex idleLock_;
    std::condition_variable idleWake_;
    CallerGuard completions_;
};

} // namespace orvanti::pelorus::sdk
