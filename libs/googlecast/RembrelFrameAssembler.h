// One stream's partial frames: which complete frame goes out next, and
// forgetting frames once they are released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "libs/googlecast/RembrelFeedbackBuilder.h"
#include "libs/googlecast/RembrelPartialFrame.h"

namespace orvanti::rembrel::sdk {

// What all streams of one sender hold together, each counted as its
// assembler counts what it holds. Used by the sender's data thread only.
class SenderBudget {
public:
    static constexpr size_t kMaxBytes = 64u * 1024u * 1024u;

    bool Fits(size_t more) const { return held_ + more <= kMaxBytes; }
    size_t Held() const { return held_; }
    void Add(size_t bytes);
    void Remove(size_t bytes) { held_ -= bytes; }

    // Test seam: the most one sender's streams have held at once, over all
    // senders since the last reset.
    static size_t Peak();
    static void ResetPeak();

private:
    size_t held_ = 0;
};

class FrameAssembler {
public:
    // What one stream may hold; past that the oldest incomplete frames go.
    static constexpr size_t kMaxFrames = 128;
    static constexpr size_t kMaxBytes = 32u * 1024u * 1024u;
    // What is held is the payload plus these charges for the bookkeeping
    // around it (a stored packet's map node and buffer, a frame's record), so
    // that a flood of empty packets is bounded as well as one of full ones.
    static constexpr size_t kPacketChargeBytes = 96;
    static constexpr size_t kFrameChargeBytes = 256;

    // `budget`, when given, is shared with the sender's other streams and outlives this.
    FrameAssembler(TickClock* clock, RtpPayloadFeedback* sink, uint32_t senderSsrc, SenderBudget* budget = nullptr);
    ~FrameAssembler();
    FrameAssembler(const FrameAssembler&) = delete;
    FrameAssembler& operator=(const FrameAssembler&) = delete;

    // True when this packet completed its frame; `duplicate` tells a packet
    // already held (or of a frame id its frame disagrees with).
    bool AddPacket(const uint8_t* payload, size_t size, const CastRtpHeader& header, bool* duplicate,
                   uint16_t sourcePort = 0);
    // The complete frame to hand on next; it stays held until released.
    bool TakeFrame(EncodedFrame* frame, bool* isNext, bool* severalFrames) const;
    // The frame was accepted for output: its ACK goes out at once.
    void AcknowledgeFrame(int64_t frameId) { feedback_.AcknowledgeFrame(frameId); }
    // Forgets every frame up to `frameId`; when older frames were skipped
    // (returns true) the feedback is refreshed at once.
    bool ReleaseUpTo(int64_t frameId);
    // Forgets one frame and nothing else: the frame window stays where it is.
    void DiscardFrame(int64_t frameId);
    FeedbackBuilder& Feedback() { return feedback_; }

    bool HasFrames() const { return !frames_.empty(); }
    // What this stream holds, charges included.
    size_t HeldBytes() const { return heldBytes_; }
    int64_t NewestFrameId() const { return newestFrameId_; }
    int64_t LastReleasedFrameId() const { return lastReleasedFrameId_; }
    bool WaitingForKeyFrame() const { return waitingForKeyFrame_; }
    // Null when the frame is not held.
    const PartialFrame* Frame(int64_t frameId) const;

private:
    bool Decodable(const PartialFrame& frame) const;
    bool NextForRelease(const PartialFrame& frame) const;
    // Drops the oldest incomplete frame other than `keep`; false when none.
    bool DropOldestIncomplete(int64_t keep);
    static size_t Held(const PartialFrame& frame);
    void Hold(size_t bytes);
    void Forget(size_t bytes);

    std::map<int64_t, std::unique_ptr<PartialFrame>> frames_;
    bool waitingForKeyFrame_ = true;
    int64_t lastReleasedFrameId_ = -1;
    int64_t newestFrameId_ = -1;
    size_t heldBytes_ = 0;
    SenderBudget* budget_;
    bool limitLogged_ = false;
    FeedbackBuilder feedback_;
};

} // namespace orvanti::rembrel::sdk
