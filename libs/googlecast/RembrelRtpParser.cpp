/*
 * Checks one packet of a stream field by field and yields its header and a pointer to the payload,
 * which lies inside the caller's buffer and is not copied. Short wire values are widened to 64
 * bits against the last accepted packet, so every accepted packet moves the reference for the
 * next. Header, payload and state are written only after the last check has passed, which keeps a
 * refused packet without effect.
 */
#include "libs/googlecast/RembrelRtpParser.h"

#include "libs/googlecast/RembrelBytes.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr int kAdaptiveLatencyExtension = 1;

// Bounds-checked big-endian reads over one packet.
class Reader {
public:
    Reader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
    bool Read8(uint8_t* v)
    {
        if (offset_ + 1 > length_)
            return false;
        *v = data_[offset_++];
        return true;
    }
    bool Read16(uint16_t* v)
    {
        if (offset_ + 2 > length_)
            return false;
        *v = ReadBigEndian16(data_ + offset_);
        offset_ += 2;
        return true;
    }
    bool Read32(uint32_t* v)
    {
        if (offset_ + 4 > length_)
            return false;
        *v = ReadBigEndian32(data_ + offset_);
        offset_ += 4;
        return true;
    }
    bool Skip(size_t n)
    {
        // offset_ never passes length_, so the subtraction cannot wrap, while adding a large n to
        // offset_ could.
        if (n > length_ - offset_)
            return false;
        offset_ += n;
        return true;
    }
    size_t Offset() const { return offset_; }
    size_t Left() const { return length_ - offset_; }

private:
    const uint8_t* data_;
    size_t length_;
    size_t offset_ = 0;
};

} // namespace

// Takes the upper bits from the top of the window, and steps back one span if the result lies
// above it. With reference 250 and 8 bits the top is 377: truncated 3 gives 259, while 200 first
// gives 456 and then 200. `bits` must lie between 1 and 63.
int64_t ExpandTruncated(int64_t reference, uint64_t truncated, int bits)
{
    // Unsigned arithmetic: the window may wrap at the ends of int64.
    const uint64_t span = uint64_t{1} << bits;
    const uint64_t mask = span - 1;
    const uint64_t max = static_cast<uint64_t>(reference) + (span >> 1) - 1;
    uint64_t result = (max & ~mask) | (truncated & mask);
    if (static_cast<int64_t>(result - max) > 0)
        result -= span;
    return static_cast<int64_t>(result);
}

RtpParser::RtpParser(uint32_t expectedSsrc, uint8_t expectedPayloadType)
    : expectedSsrc_(expectedSsrc)
    , expectedPayloadType_(expectedPayloadType)
{
}

bool RtpParser::Parse(const uint8_t* packet, size_t length, CastRtpHeader* header, const uint8_t** payload,
                      size_t* payloadSize)
{
    // The fixed fields up to maxPacketId take 18 bytes, so after this check their reads cannot
    // fail and the results are ignored.
    if (length < kMinPacketBytes)
        return false;
    Reader r(packet, length);
    CastRtpHeader h;
    uint8_t first = 0, second = 0, flags = 0, frameByte = 0, referenceByte = 0;
    uint32_t timestamp = 0;
    (void)r.Read8(&first);
    // Only RTP version 2 without a header extension is accepted.
    if ((first >> 6) != 2 || (first & 0x10) != 0)
        return false;
    h.csrcCount = first & 0x0f;
    (void)r.Read8(&second);
    h.marker = (second & 0x80) != 0;
    h.payloadType = second & 0x7f;
    if (h.payloadType != expectedPayloadType_)
        return false;
    (void)r.Read16(&h.sequenceNumber);
    (void)r.Read32(&timestamp);
    (void)r.Read32(&h.senderSsrc);
    if (h.senderSsrc != expectedSsrc_)
        return false;
    // The Cast header follows at byte 12; CSRC entries are not skipped.
    (void)r.Read8(&flags);
    h.keyFrame = (flags & 0x80) != 0;
    h.referencePresent = (flags & 0x40) != 0;
    h.extensionCount = flags & 0x3f;
    (void)r.Read8(&frameByte);
    (void)r.Read16(&h.packetId);
    (void)r.Read16(&h.maxPacketId);
    if (h.maxPacketId < h.packetId)
        return false;
    if (h.referencePresent) {
        if (!r.Read8(&referenceByte))
            return false;
    } else {
        // Without an explicit reference a key frame refers to itself and another frame to the one
        // before. For frame 256 the byte 0 becomes 255, which the expansion against frameId below
        // turns into 255, not 511.
        referenceByte = h.keyFrame ? frameByte : static_cast<uint8_t>(frameByte - 1);
    }
    for (int i = 0; i < h.extensionCount; ++i) {
        uint16_t typeAndSize = 0;
        if (!r.Read16(&typeAndSize))
            return false;
        // The upper six bits are the type and the lower ten the size, so 0x0402 is type 1 with two
        // bytes.
        const int type = typeAndSize >> 10;
        const size_t size = typeAndSize & 0x3ff;
        if (size > r.Left())
            return false;
        if (type == kAdaptiveLatencyExtension) {
            // The delay needs two bytes; further bytes of the extension are skipped, so the next
            // one starts at the right place.
            if (size < 2)
                return false;
            (void)r.Read16(&h.newPlayoutDelayMs);
            (void)r.Skip(size - 2);
        } else {
            (void)r.Skip(size);
        }
    }
    h.rtpTimestamp = ExpandTruncated(lastRtpTimestamp_, timestamp, 32);
    // lastFrameId_ starts at -1, so a first frame byte from 0 to 126 expands to that same number.
    h.frameId = ExpandTruncated(lastFrameId_, frameByte, 8);
    h.referenceFrameId = ExpandTruncated(h.frameId, referenceByte, 8);
    lastRtpTimestamp_ = h.rtpTimestamp;
    lastFrameId_ = h.frameId;
    *header = h;
    *payload = packet + r.Offset();
    *payloadSize = r.Left();
    return true;
}

} // namespace orvanti::rembrel::sdk
