/*
 * Serialises the receiver's reports, most significant byte first, into one fixed buffer that goes
 * out as a single datagram. WriteRtcpReport appends an extended report, then whichever of receiver
 * report, Cast feedback and receiver log the caller supplies. A packet's length is known only once
 * its body is written, so StartPacket closes the packet before it and Finish closes the last one.
 * SendRtcpReport builds such a compound on the stack and sends it once the sender's port is known.
 */
#include "libs/googlecast/RembrelRtcpWriter.h"

#include <algorithm>
#include <sys/socket.h>

#include "libs/googlecast/RembrelReceiverEventLog.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr uint8_t kExtendedReport = 207;
constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kPayloadFeedback = 206;
constexpr uint8_t kReferenceTimeBlock = 4;
constexpr size_t kMaxLossFields = 100;
constexpr size_t kLossFieldBytes = 4;
constexpr int64_t kMicrosPerSecond = 1000000;

// Each loss field names one missing packet and, in its mask, up to eight packets after it. For
// missing packets 3, 4, 6 and 12 the first field holds 3 with mask 0x05 (bit 0 for 4, bit 2 for
// 6); 12 is nine away and opens a second field.
void WriteLossFields(RtcpPacketWriter* w, const CastFeedbackMessage& message, size_t countOffset)
{
    // The limit also follows the room left, because the Put calls drop what does not fit without
    // telling. The count written at the end would otherwise exceed the fields present.
    const size_t limit = std::min(kMaxLossFields, w->Remaining() / kLossFieldBytes);
    size_t fields = 0;
    for (const auto& [frameId, packets] : message.missing) {
        if (fields >= limit)
            break;
        const uint8_t frame = static_cast<uint8_t>(frameId);
        // An empty set stands for a frame of which every packet is missing; one field with
        // kAllPackets covers it.
        if (packets.empty()) {
            w->Put8(frame);
            w->Put16(CastFeedbackMessage::kAllPackets);
            w->Put8(0);
            ++fields;
            continue;
        }
        auto it = packets.begin();
        while (it != packets.end() && fields < limit) {
            const uint16_t first = *it++;
            uint8_t mask = 0;
            while (it != packets.end() && *it > first && *it - first <= 8) {
                mask |= static_cast<uint8_t>(1u << (*it - first - 1));
                ++it;
            }
            w->Put8(frame);
            w->Put16(first);
            w->Put8(mask);
            ++fields;
        }
    }
    // The count precedes the fields but is known only now, so it goes into the byte reserved for
    // it. At most kMaxLossFields, 100, it fits eight bits.
    w->Poke8(countOffset, static_cast<uint8_t>(fields));
}

} // namespace

void RtcpPacketWriter::Put8(uint8_t v)
{
    if (Remaining() < 1)
        return;
    buffer_[size_++] = v;
}

void RtcpPacketWriter::Put16(uint16_t v)
{
    if (Remaining() < 2)
        return;
    buffer_[size_++] = static_cast<uint8_t>(v >> 8);
    buffer_[size_++] = static_cast<uint8_t>(v);
}

void RtcpPacketWriter::Put24(uint32_t v)
{
    if (Remaining() < 3)
        return;
    for (int shift = 16; shift >= 0; shift -= 8)
        buffer_[size_++] = static_cast<uint8_t>(v >> shift);
}

void RtcpPacketWriter::Put32(uint32_t v)
{
    if (Remaining() < 4)
        return;
    for (int shift = 24; shift >= 0; shift -= 8)
        buffer_[size_++] = static_cast<uint8_t>(v >> shift);
}

void RtcpPacketWriter::Poke8(size_t offset, uint8_t v)
{
    if (offset < size_)
        buffer_[offset] = v;
}

void RtcpPacketWriter::CloseCurrent()
{
    if (!inPacket_)
        return;
    // RTCP counts the length in 32-bit words without the first one. The extended report below
    // takes 20 bytes and gives (20 - 4) / 4 = 4. The division drops a remainder, so a packet body
    // must be a multiple of four bytes.
    const size_t words = (size_ - packetStart_ - 4) / 4;
    buffer_[packetStart_ + 2] = static_cast<uint8_t>(words >> 8);
    buffer_[packetStart_ + 3] = static_cast<uint8_t>(words);
    inPacket_ = false;
}

void RtcpPacketWriter::StartPacket(uint8_t firstByte, uint8_t type)
{
    CloseCurrent();
    // Without room for a header inPacket_ stays false, so a later CloseCurrent leaves the length
    // of the packet already closed as it is.
    if (Remaining() < 4)
        return;
    packetStart_ = size_;
    inPacket_ = true;
    Put8(firstByte);
    Put8(type);
    Put16(0);
}

void RtcpPacketWriter::Finish()
{
    CloseCurrent();
}

void WriteRtcpReport(RtcpPacketWriter* w, uint32_t localSsrc, uint32_t remoteSsrc, const ReportTime& time,
                     const CastFeedbackMessage* feedback, int64_t targetDelayUs,
                     const std::vector<ReceiverEvent>* events, const ReceptionReportValues* report,
                     const LastSenderReport& last)
{
    w->StartPacket(0x80, kExtendedReport);
    w->Put32(localSsrc);
    w->Put8(kReferenceTimeBlock);
    w->Put8(0);
    // The block length is in 32-bit words: two for the eight bytes of NTP time that follow.
    w->Put16(2);
    w->Put32(time.ntp.seconds);
    w->Put32(time.ntp.fraction);

    if (report) {
        w->StartPacket(0x81, kReceiverReport);
        w->Put32(localSsrc);
        w->Put32(remoteSsrc);
        w->Put8(report->fractionLost);
        // The loss is signed and is cut to 24-bit two's complement; -1 goes out as 0xffffff.
        w->Put24(static_cast<uint32_t>(report->cumulativeLost) & 0xffffff);
        w->Put32(report->extendedHighestSequence);
        w->Put32(report->jitterMs);
        w->Put32(last.lastSr);
        uint32_t delay = 0;
        // The delay since the last sender report is in units of 1/65536 second and stays 0 while
        // none has arrived. For 1500000 us, seconds is 1 and the fraction 2147483648, whose upper
        // half is 32768, so delay is 65536 + 32768 = 98304.
        if (last.arrivalUs != 0) {
            const int64_t elapsed = time.tickUs - last.arrivalUs;
            const auto seconds = static_cast<uint32_t>(elapsed / kMicrosPerSecond);
            const auto fraction = static_cast<uint32_t>(static_cast<double>(elapsed % kMicrosPerSecond) * 4294.967296);
            delay = (seconds << 16) | (fraction >> 16);
        }
        w->Put32(delay);
    }

    if (feedback) {
        w->StartPacket(0x8F, kPayloadFeedback);
        w->Put32(localSsrc);
        w->Put32(feedback->remoteSsrc);
        for (const char c : {'C', 'A', 'S', 'T'})
            w->Put8(static_cast<uint8_t>(c));
        // Only the low eight bits of the frame id are sent; the peer has to widen them against the
        // frames it knows.
        w->Put8(static_cast<uint8_t>(feedback->ackFrameId));
        // The position of the count byte is kept for WriteLossFields, which fills it in after the
        // fields.
        const size_t countOffset = w->Size();
        w->Put8(0);
        w->Put16(static_cast<uint16_t>(targetDelayUs / 1000));
        WriteLossFields(w, *feedback, countOffset);
    }

    if (events)
        WriteReceiverLog(w, localSsrc, *events);
    w->Finish();
}

void SendRtcpReport(int socket, const sockaddr_in& sender, uint32_t localSsrc, uint32_t remoteSsrc,
                    const ReportTime& time, const CastFeedbackMessage* feedback, int64_t targetDelayUs,
                    const std::vector<ReceiverEvent>* events, const ReceptionReportValues* report,
                    const LastSenderReport& lastSenderReport)
{
    RtcpPacketWriter writer;
    WriteRtcpReport(&writer, localSsrc, remoteSsrc, time, feedback, targetDelayUs, events, report, lastSenderReport);
    if (sender.sin_port == 0)
        return;
    // A lost report is followed by the next one.
    (void)::sendto(socket, writer.Data(), writer.Size(), 0, reinterpret_cast<const sockaddr*>(&sender),
                   sizeof(sender));
}

} // namespace orvanti::rembrel::sdk
