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

class FrameAssembler {
public:
    // What one stream may hold; past that the oldest incomplete frames go.
    static constexpr size_t kMaxFrames = 128;
    static constexpr size_t kMaxBytes = 32u * 1024u * 1024u;

    FrameAssembler(TickClock* clock, RtpPayloadFeedback* sink, uint32_t senderSsrc);
    FrameAssembler(const FrameAssembler&) = delete;
    FrameAssembler& operator=(const FrameAssembler&) = delete;

    // True when this packet completed its frame; `duplicate` tells a packet
    // already held (or of a frame id its frame disagrees with).
    bool AddPacket(const uint8_t* payload, size_t size, const CastRtpHeader& header, bool* duplicate);
    // The complete frame to hand on next; it stays held until released.
    bool TakeFrame(EncodedFrame* frame, bool* isNext, bool* severalFrames) const;
    // The frame was accepted for output: its ACK goes out at once.
    void AcknowledgeFrame(int64_t frameId) { feedback_.AcknowledgeFrame(frameId); }
    // Forgets every frame up to `frameId`; when older frames were skipped
    // (returns true) the feedback is refreshed at once.
    bool ReleaseUpTo(int64_t frameId);
    FeedbackBuilder& Feedback() { return feedback_; }

    bool HasFrames() const { return !frames_.empty(); }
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

    std::map<int64_t, std::unique_ptr<PartialFrame>> frames_;
    bool waitingForKeyFrame_ = true;
    int64_t lastReleasedFrameId_ = -1;
    int64_t newestFrameId_ = -1;
    size_t heldBytes_ = 0;
    bool limitLogged_ = false;
    FeedbackBuilder feedback_;
};

} // namespace orvanti::rembrel::sdk
