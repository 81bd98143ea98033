// Hands pulled frames to the host in pool buffers, with the codec markers the
// decoders need first: SPS+PPS (1), the VP8 key frame copy (3), the AAC
// AudioSpecificConfig (17).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/googlecast/RembrelLogLimiter.h"
#include "libs/googlecast/public/RembrelInterface.h"
#include "libs/runtime/blockingframequeue.h"

namespace orvanti::rembrel::sdk {

// The parameter sets of an H.264 key frame, each with a 4-byte start code.
// False unless both were found and fit their areas (`refused` tells a set
// too large).
struct ParameterSets {
    static constexpr size_t kMaxSpsBytes = 256;
    static constexpr size_t kMaxPpsBytes = 64;
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    bool refused = false;
};
[[nodiscard]] bool ScanParameterSets(const uint8_t* frame, size_t length, ParameterSets* sets);

// The two-byte AAC-LC AudioSpecificConfig from a frame's ADTS header; false
// when the frame is shorter than a header or has no ADTS sync word.
[[nodiscard]] bool AdtsAudioSpecificConfig(const uint8_t* frame, size_t length, uint8_t config[2]);

class FrameDelivery {
public:
    static constexpr int64_t kOversizeLogIntervalUs = 1000000;

    FrameDelivery(RembrelConnectionInterface* client, RembrelFrameCompletionInterface* owner,
                  BlockingFrameQueue<RembrelFrameBuffer*>* videoPool, size_t videoBufferBytes,
                  BlockingFrameQueue<RembrelFrameBuffer*>* audioPool, size_t audioBufferBytes,
                  const std::atomic<bool>& stop, int32_t videoCodec, int32_t audioCodec, int32_t sampleRate,
                  int32_t channels);

    // False when a pool wait ended because the data-stop flag was set.
    [[nodiscard]] bool DeliverVideo(const uint8_t* frame, size_t length, int64_t playoutUs, bool keyFrame);
    [[nodiscard]] bool DeliverAudio(const uint8_t* frame, size_t length, int64_t playoutUs);
    // The Opus marker that precedes the first packet.
    [[nodiscard]] bool SendOpusMarker();

private:
    [[nodiscard]] bool Send(bool video, const uint8_t* data, size_t length, double timestamp, int32_t dataType);

    RembrelConnectionInterface* client_;
    RembrelFrameCompletionInterface* owner_;
    BlockingFrameQueue<RembrelFrameBuffer*>* videoPool_;
    size_t videoBufferBytes_;
    BlockingFrameQueue<RembrelFrameBuffer*>* audioPool_;
    size_t audioBufferBytes_;
    const std::atomic<bool>& stop_;
    int32_t videoCodec_;
    int32_t audioCodec_;
    int32_t sampleRate_;
    int32_t channels_;
    std::vector<uint8_t> rememberedSps_;
    bool audioStarted_ = false;
    LogLimiter oversizeLog_{kOversizeLogIntervalUs};
    LogLimiter parameterSetLog_{kOversizeLogIntervalUs};
};

} // namespace orvanti::rembrel::sdk
