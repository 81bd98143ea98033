// The receiving end of one Cast RTP stream: datagrams in, RTCP reports and
// feedback out, and complete frames handed on at their playout time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/googlecast/RembrelFeedbackBuilder.h"
#include "libs/googlecast/RembrelFrameAssembler.h"
#include "libs/googlecast/RembrelLogLimiter.h"
#include "libs/googlecast/RembrelMirroringOffer.h"
#include "libs/googlecast/RembrelReceiverEventLog.h"
#include "libs/googlecast/RembrelRtcpSession.h"
#include "libs/googlecast/RembrelRtpParser.h"
#include "libs/googlecast/RembrelRtpStatistics.h"
#include "libs/googlecast/RembrelTickClock.h"
#include "libs/googlecast/RembrelTransportEncryption.h"

namespace orvanti::rembrel::sdk {

class FrameReceiver : public RtpPayloadFeedback {
public:
    enum PullResult : int64_t { kFrameWritten = 0, kFrameConsumed = 1, kNoFrame = 2 };
    static constexpr int64_t kLipSyncSmoothingUs = 30000000;
    static constexpr int64_t kOversizeLogIntervalUs = 1000000;

    // `settings` outlives the receiver; its sender port may be filled in later.
    // `budget` (optional) is shared by the sender's streams and outlives them.
    FrameReceiver(const FrameReceiverSettings& settings, int32_t mediaType,
                  TickClock* clock = DefaultTickClock::GetInstance(), SenderBudget* budget = nullptr);
    FrameReceiver(const FrameReceiver&) = delete;
    FrameReceiver& operator=(const FrameReceiver&) = delete;

    // False only for a datagram that is neither RTCP nor RTP of this stream.
    // `sourcePort`: the UDP port it came from, 0 when unknown.
    [[nodiscard]] bool ReceivePacket(const uint8_t* datagram, size_t length, uint16_t sourcePort = 0);
    // kFrameWritten with the out values set; kFrameConsumed for a late, an
    // undecryptable, a malformed (not the stream's codec) or an oversize frame
    // (more than `capacity` bytes); kNoFrame; or the microseconds until a held
    // frame's playout time. A malformed frame is forgotten alone: it neither
    // moves the frame window nor gets an ACK.
    int64_t PullFrame(uint8_t* buffer, size_t capacity, size_t* length, int64_t* playoutUs, bool* keyFrame);
    // The UDP port of the last frame PullFrame wrote; 0 when its packets came
    // from several ports or from none known.
    uint16_t LastFrameSourcePort() const { return lastFrameSourcePort_; }
    void SendReceptionReport();
    int64_t FeedbackWaitTime() { return assembler_.Feedback().WaitTime(); }
    void RefreshFeedback() { assembler_.Feedback().RefreshFeedback(); }
    bool HasReceived() const { return hasReceived_; }

    void SendCastFeedback(const CastFeedbackMessage& message) override;
    int64_t TargetPlayoutDelayUs() const { return targetPlayoutDelayUs_; }

private:
    void AcceptPacket(const CastRtpHeader& header, const uint8_t* payload, size_t size, uint16_t sourcePort);
    int64_t PlayoutTime(const EncodedFrame& frame) const;
    int64_t RtpDeltaUs(int64_t rtpDelta) const;

    const FrameReceiverSettings& settings_;
    TickClock* clock_;
    bool hasReceived_ = false;
    RtpParser parser_;
    RtpReceiveStatistics statistics_;
    ReceiverRtcpEventSubscriber events_;
    int32_t rtpTimebase_;
    int64_t targetPlayoutDelayUs_;
    int64_t expectedFrameDurationUs_;
    FrameAssembler assembler_;
    ReceiverRtcpSession rtcp_;
    TransportEncryptionHandler decryptor_;
    int64_t frameIdTable_[256] = {};
    int64_t lipSyncRtpTimestamp_ = 0;
    int64_t lipSyncReferenceUs_ = 0;
    OffsetSmoother lipSyncDrift_{kLipSyncSmoothingUs};
    EncodedFrame frame_;
    std::vector<uint8_t> plain_;
    LogLimiter oversizeLog_{kOversizeLogIntervalUs};
    LogLimiter malformedLog_{kOversizeLogIntervalUs};
    uint16_t lastFrameSourcePort_ = 0;
};

// Whether a decrypted frame looks like `codec`'s: VP8, a frame tag whose
// first partition fits the frame (a key frame with the start code 9D 01 2A);
// H.264, Annex-B NAL units. Other codecs are not checked.
bool WellFormedVideoFrame(int32_t codec, const std::vector<uint8_t>& frame, bool keyFrame);

// now + 2 x the frame duration, saturating at the int64 range.
int64_t HoldHorizonUs(int64_t nowUs, int64_t expectedFrameDurationUs);
// The frame duration of a frame rate, saturating (a rate of 0 never ends).
int64_t ExpectedFrameDurationUs(double targetFrameRate);

} // namespace orvanti::rembrel::sdk
