// What the receiver report says about one stream's RTP packets: sequence
// range and wraps, loss and interarrival jitter.
#pragma once

#include <cstdint>

#include "libs/googlecast/RembrelRtcpWriter.h"
#include "libs/googlecast/RembrelRtpParser.h"

namespace orvanti::rembrel::sdk {

class RtpReceiveStatistics {
public:
    // `rtpTimebase` is the stream's ticks per second (> 0).
    void Record(const CastRtpHeader& header, int64_t nowUs, int32_t rtpTimebase);
    // The values of one report; the interval counters start again.
    ReceptionReportValues TakeReportValues();

    uint16_t MaxSequence() const { return maxSequence_; }
    uint16_t SequenceCycles() const { return sequenceCycles_; }
    int64_t JitterUs() const { return jitterUs_; }

private:
    uint16_t minSequence_ = 0;
    uint16_t maxSequence_ = 0;
    int32_t totalPackets_ = 0;
    uint16_t sequenceCycles_ = 0;
    int64_t lastRtpTimestamp_ = 0;
    int64_t lastArrivalUs_ = 0;
    int64_t jitterUs_ = 0;
    uint16_t intervalMinSequence_ = 0;
    int32_t intervalPackets_ = 0;
    int32_t intervalWraps_ = 0;
};

} // namespace orvanti::rembrel::sdk
