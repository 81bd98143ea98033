/*
 * Counts one stream's packets and condenses the counts into the values of a receiver report.
 * Record runs for each packet, and TakeReportValues reads the totals and clears the interval
 * counters, so its loss fraction covers the packets since the previous call. There is no lock
 * here; callers must not run the two at the same time.
 */
#include "libs/googlecast/RembrelRtpStatistics.h"

#include <cstdlib>

namespace orvanti::rembrel::sdk {

namespace {

constexpr double kDeltaLimitUs = 1e15;

} // namespace

void RtpReceiveStatistics::Record(const CastRtpHeader& header, int64_t nowUs, int32_t rtpTimebase)
{
    const uint16_t sequence = header.sequenceNumber;
    if (intervalPackets_ == 0)
        intervalMinSequence_ = sequence;
    if (totalPackets_ == 0) {
        // The signed 16-bit difference tells newer from late. After 65534, sequence 1 is 3 ahead
        // and counts as a wrap; after 1, a late 65534 is 3 behind and leaves the maximum alone,
        // though the packet is still counted.
        minSequence_ = maxSequence_ = sequence;
    } else if (sequence != maxSequence_ && static_cast<int16_t>(static_cast<uint16_t>(sequence - maxSequence_)) >= 0) {
        if (sequence < maxSequence_) {
            ++sequenceCycles_;
            ++intervalWraps_;
        }
        maxSequence_ = sequence;
    }
    if (totalPackets_ > 0 && rtpTimebase > 0) {
        const double delta = static_cast<double>(header.rtpTimestamp - lastRtpTimestamp_) / rtpTimebase * 1000000.0 + 0.5;
        // Timestamps far apart must not overflow the conversion or the sum.
        const int64_t rtpDeltaUs = delta >= kDeltaLimitUs ? static_cast<int64_t>(kDeltaLimitUs)
                                   : delta <= -kDeltaLimitUs ? -static_cast<int64_t>(kDeltaLimitUs)
                                                             : static_cast<int64_t>(delta);
        // The average moves a sixteenth of the way towards each new difference between arrival
        // spacing and timestamp spacing. It keeps its sign, hence the absolute value in the
        // report.
        jitterUs_ += ((nowUs - lastArrivalUs_) - rtpDeltaUs - jitterUs_) / 16;
    }
    lastRtpTimestamp_ = header.rtpTimestamp;
    lastArrivalUs_ = nowUs;
    ++intervalPackets_;
    ++totalPackets_;
}

ReceptionReportValues RtpReceiveStatistics::TakeReportValues()
{
    ReceptionReportValues v;
    if (intervalPackets_ != 0) {
        // With a first sequence of 65530, a highest of 5 and one wrap, 65536 + 5 - 65530 + 1 = 12
        // packets were expected. If 9 came, the fraction is 256 * 0.25 = 64.
        const int64_t expected = 65536LL * intervalWraps_ + maxSequence_ - intervalMinSequence_ + 1;
        if (expected >= 1) {
            const float lost = 256.0f * (1.0f - static_cast<float>(intervalPackets_) / static_cast<float>(expected));
            // Duplicates make more packets than expected: no loss, not a wrap to near 100 %.
            v.fractionLost = lost <= 0.0f ? 0 : lost >= 255.0f ? 255 : static_cast<uint8_t>(lost);
        }
    }
    if (totalPackets_ != 0) {
        const int32_t span = maxSequence_ - minSequence_ + 1;
        // Expected minus received over the whole stream; duplicates can make it negative.
        v.cumulativeLost = sequenceCycles_ == 0 ? span - totalPackets_ : 65536 * sequenceCycles_ - totalPackets_ + span;
    }
    v.extendedHighestSequence = (static_cast<uint32_t>(sequenceCycles_) << 16) + maxSequence_;
    // Positive jitter is rounded up to whole milliseconds: 1500 us gives 2.
    v.jitterMs = static_cast<uint32_t>(std::llabs((jitterUs_ + 999) / 1000));
    intervalMinSequence_ = 0;
    intervalPackets_ = 0;
    intervalWraps_ = 0;
    return v;
}

} // namespace orvanti::rembrel::sdk
