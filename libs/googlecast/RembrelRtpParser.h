// One stream's RTP packets with the Cast payload header: validation against
// the stream's SSRC and payload type, and expansion of the truncated RTP
// timestamp and frame ids to 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace orvanti::rembrel::sdk {

constexpr int64_t kNullFrameId = std::numeric_limits<int64_t>::min();

struct CastRtpHeader {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequenceNumber = 0;
    int64_t rtpTimestamp = 0;
    uint32_t senderSsrc = 0;
    uint8_t csrcCount = 0;
    bool keyFrame = false;
    bool referencePresent = false;
    int64_t frameId = 0;
    uint16_t packetId = 0;
    uint16_t maxPacketId = 0;
    int64_t referenceFrameId = 0;
    uint16_t newPlayoutDelayMs = 0;
    uint8_t extensionCount = 0;
};

// The value congruent to `truncated` modulo 2^bits that lies in
// [reference - 2^(bits-1), reference + 2^(bits-1) - 1].
int64_t ExpandTruncated(int64_t reference, uint64_t truncated, int bits);

class RtpParser {
public:
    static constexpr size_t kMinPacketBytes = 19;

    RtpParser(uint32_t expectedSsrc, uint8_t expectedPayloadType);

    // False, with the state unchanged, for a packet of another stream or one
    // that does not hold what its header announces.
    bool Parse(const uint8_t* packet, size_t length, CastRtpHeader* header, const uint8_t** payload,
               size_t* payloadSize);

private:
    uint32_t expectedSsrc_;
    uint8_t expectedPayloadType_;
    int64_t lastRtpTimestamp_ = 0;
    int64_t lastFrameId_ = -1;
};

} // namespace orvanti::rembrel::sdk
