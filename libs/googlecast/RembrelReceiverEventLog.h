// The events a stream reports back to the sender (packets received, frames
// acknowledged), each offered to three feedback messages, and the receiver
// log that carries them in RTCP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace orvanti::rembrel::sdk {

class RtcpPacketWriter;

enum ReceiverEventType : int32_t {
    kEventAckSent = 5,
    kEventFrameDecoded = 6,
    kEventPlayedOut = 7,
    kEventPacketReceived = 11,
};

enum ReceiverMediaType : int32_t { kEventMediaAudio = 0, kEventMediaVideo = 1 };

struct ReceiverEvent {
    int64_t rtpTimestamp = 0;
    int32_t type = 0;
    int32_t mediaType = 0; // 0 audio, 1 video
    int64_t timeUs = 0;
    int64_t delayDeltaUs = 0;
    uint16_t packetId = 0;
};

class RawEventSubscriber {
public:
    virtual ~RawEventSubscriber() = default;
    virtual void OnFrameEvent(const ReceiverEvent& event) = 0;
    virtual void OnPacketEvent(const ReceiverEvent& event) = 0;
};

class ReceiverRtcpEventSubscriber : public RawEventSubscriber {
public:
    static constexpr size_t kMaxHistory = 15872;
    static constexpr size_t kEventsPerReport = 20;
    static constexpr size_t kRedundancy = 3;
    static constexpr size_t kRedundancyStep = 10;
    static constexpr size_t kMaxLevels = 40;

    explicit ReceiverRtcpEventSubscriber(int32_t mediaType) : mediaType_(mediaType) {}

    void OnFrameEvent(const ReceiverEvent& event) override;
    void OnPacketEvent(const ReceiverEvent& event) override;
    // At most 20 events, sorted by RTP timestamp.
    void TakeEventsForReport(std::vector<ReceiverEvent>* events);

    size_t HistorySize() const { return history_.size(); }
    uint64_t DroppedCount() const { return dropped_; }

private:
    void Append(const ReceiverEvent& event);

    int32_t mediaType_;
    std::deque<ReceiverEvent> history_;
    uint64_t dropped_ = 0;
    uint64_t sendPositions_[kRedundancy] = {};
    std::deque<uint64_t> levels_;
};

// The receiver-log packet for `events` (sorted by RTP timestamp), as much of
// it as fits; nothing when too little room is left.
void WriteReceiverLog(RtcpPacketWriter* writer, uint32_t localSsrc, const std::vector<ReceiverEvent>& events);

} // namespace orvanti::rembrel::sdk
