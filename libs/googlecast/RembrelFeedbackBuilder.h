// One stream's ACK and NACK feedback: the frame last accepted for output and
// the packets of later frames still missing, NACKed at a bounded rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "libs/googlecast/RembrelTickClock.h"

namespace orvanti::rembrel::sdk {

class FrameAssembler;

struct CastFeedbackMessage {
    static constexpr uint16_t kAllPackets = 0xFFFF;
    using Missing = std::map<int64_t, std::set<uint16_t>>;

    uint32_t remoteSsrc = 0;
    int64_t ackFrameId = -1;
    Missing missing;
};

// Where a stream's feedback goes (the frame receiver writes it into RTCP).
class RtpPayloadFeedback {
public:
    virtual void SendCastFeedback(const CastFeedbackMessage& message) = 0;
    virtual ~RtpPayloadFeedback() = default;
};

class FeedbackBuilder {
public:
    static constexpr int64_t kRefreshIntervalUs = 33000;
    static constexpr int64_t kNackIntervalUs = 30000;
    static constexpr int64_t kWaitMarginUs = 500;
    static constexpr int64_t kMinWaitUs = 1000;
    // Frames after the ACK looked at per message; the sender cannot make the
    // list (nor the NACK times) grow past it by skipping frame ids.
    static constexpr int64_t kMaxFramesReported = 128;
    // Packet ids one message carries at most: more than its 100 loss fields
    // can name (9 ids each).
    static constexpr size_t kMaxPacketsReported = 900;

    FeedbackBuilder(TickClock* clock, RtpPayloadFeedback* sink, uint32_t mediaSsrc, const FrameAssembler& assembler);

    void AcknowledgeFrame(int64_t frameId);
    void RefreshFeedback();
    int64_t WaitTime();
    const CastFeedbackMessage& Message() const { return message_; }

private:
    bool SetAck(int64_t frameId);
    void CollectMissing();

    TickClock* clock_;
    RtpPayloadFeedback* sink_;
    const FrameAssembler& assembler_;
    CastFeedbackMessage message_;
    int64_t lastUpdateUs_ = 0;
    std::map<int64_t, int64_t> lastNackUs_;
    bool limitLogged_ = false;
};

} // namespace orvanti::rembrel::sdk
