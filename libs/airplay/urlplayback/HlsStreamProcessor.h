// One processing thread's work on downloaded segments: finds the container,
// demultiplexes transport streams (or reads packed audio), cuts access units
// and AAC frames, and hands them to the host through HlsFrameOutput with the
// parameter sets and the AudioSpecificConfig first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "libs/airplay/urlplayback/HlsFrameOutput.h"
#include "libs/airplay/urlplayback/ts/AccessUnitAssembler.h"
#include "libs/airplay/urlplayback/ts/AdtsReader.h"
#include "libs/airplay/urlplayback/ts/TsDemuxer.h"

namespace orvanti::pelorus::sdk {

// Positions shared by the module's threads and its engine-side calls.
struct HlsPlaybackClock {
    // Seconds; -1.0 when none.
    std::atomic<double> pendingSeek{-1.0};
    std::atomic<double> lastPosition{0.0};
    std::atomic<double> videoTime{-1.0};
    std::atomic<double> audioTime{-1.0};
};

// What the module remembers across starts of its threads.
struct HlsCodecSetup {
    static constexpr size_t kParameterSetCapacity = 532;
    std::mutex lock;
    uint8_t parameterSets[kParameterSetCapacity] = {};
    size_t parameterSetsLength = 0;
    uint8_t audioConfig[128] = {};
    size_t audioConfigLength = 0;
};

enum class HlsContainer { kTransportStream, kPackedAudio, kOther };

// The first byte that starts a transport stream (0x47 with another 188 bytes
// on), an ID3 tag or an ADTS header decides.
HlsContainer FindHlsContainer(const uint8_t* data, size_t length);

class HlsStreamProcessor {
public:
    enum class Role {
        // Video and audio of one stream.
        kProcess,
        // Alternate-rendition mode: the main stream's video only.
        kVideo,
        // Alternate-rendition mode: the alternate stream's audio.
        kAudio,
    };

    HlsStreamProcessor(Role role, HlsFrameOutput* output, HlsPlaybackClock* clock, HlsCodecSetup* codecs,
                       bool hasVideo);
    ~HlsStreamProcessor();

    // One whole segment; `startTime` and `duration` from its playlist entry.
    void ProcessSegment(const uint8_t* data, size_t length, double startTime, double duration);

private:
    void HandleVideo(const uint8_t* payload, size_t length, double pts);
    void HandleAudio(const uint8_t* payload, size_t length, double pts);
    void DeliverUnit(const urlplayback::AccessUnit& unit);
    double PlaylistTime(double pts);
    void ReportCounters();

    Role role_;
    HlsFrameOutput* output_;
    HlsPlaybackClock* clock_;
    HlsCodecSetup* codecs_;
    bool hasVideo_;
    urlplayback::TsDemuxer* demuxer_ = nullptr;
    std::unique_ptr<urlplayback::AccessUnitAssembler> assembler_;
    std::unique_ptr<urlplayback::AdtsReader> adts_;
    urlplayback::AdtsFrame frame_;
    double segmentStart_ = 0.0;
    double segmentDuration_ = 0.0;
    bool rebased_ = false;
    double base_ = 0.0;
    double offset_ = 0.0;
    bool wrongCodecLogged_ = false;
    uint64_t assemblerOverflowsLogged_ = 0;
    uint64_t adtsOverflowsLogged_ = 0;
    uint64_t invalidTimestampsLogged_ = 0;
};

} // namespace orvanti::pelorus::sdk
