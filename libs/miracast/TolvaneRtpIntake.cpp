/*
 * Takes RTP datagrams, puts them in sequence order and hands their payloads on, while keeping the
 * statistics for RTCP receiver reports. Datagram parses a packet, passes it to Count, queues it in
 * reorder_ and then delivers whatever is ready. Count and ReceiverReport share sources_ under
 * sourcesLock_, since they may run on different threads; reorder_ is outside that lock and belongs
 * to the thread calling Datagram. The report counts packets as they arrive, whereas received_ and
 * lost_ follow what leaves the reorder buffer.
 */
#include "libs/miracast/TolvaneRtpIntake.h"

#include <cmath>
#include <cstring>

namespace orvanti::tolvane::sdk {

namespace {

constexpr int64_t kRtpClockRate = 90000;

void PutBe32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

} // namespace

bool TolvaneParseRtp(const uint8_t* datagram, size_t length, TolvaneRtpPacket* packet)
{
    if (length <= 12 || (datagram[0] >> 6) != 2)
        return false;
    // The header grows by 4 bytes per contributing source, then by the extension. Two such sources
    // and a one-word extension give 12 + 8 + 4 + 4 = 28. The extension's own 4 bytes are checked
    // before its length is read.
    size_t header = 12 + 4 * static_cast<size_t>(datagram[0] & 0x0F);
    if (datagram[0] & 0x10) {
        if (length < header + 4)
            return false;
        header += 4 + 4 * static_cast<size_t>(datagram[header + 2] << 8 | datagram[header + 3]);
    }
    if (length < header)
        return false;
    size_t payloadLength = length - header;
    if ((datagram[0] & 0x20) && payloadLength > 0) {
        // The last byte counts the padding including itself.
        const size_t padding = datagram[length - 1];
        if (padding <= payloadLength)
            payloadLength -= padding;
    }
    packet->marker = (datagram[1] & 0x80) != 0;
    packet->payloadType = datagram[1] & 0x7F;
    packet->sequence = static_cast<uint16_t>(datagram[2] << 8 | datagram[3]);
    packet->timestamp = static_cast<uint32_t>(datagram[4]) << 24 | static_cast<uint32_t>(datagram[5]) << 16
                        | static_cast<uint32_t>(datagram[6]) << 8 | datagram[7];
    packet->ssrc = static_cast<uint32_t>(datagram[8]) << 24 | static_cast<uint32_t>(datagram[9]) << 16
                   | static_cast<uint32_t>(datagram[10]) << 8 | datagram[11];
    // Points into the datagram, so the packet is usable only as long as that buffer is.
    packet->payload = datagram + header;
    packet->payloadLength = payloadLength;
    return true;
}

TolvaneRtpIntake::TolvaneRtpIntake(std::atomic<int64_t>& received, std::atomic<int64_t>& lost, Clock clock)
    : received_(received), lost_(lost), reorder_(0, kTolvaneReorderWaitUs, std::move(clock), kTolvaneReorderMaxBytes)
{
    sources_.reserve(kTolvaneMaxSources);
}

// Keeps highest as a 32-bit number whose upper half counts wraps of the 16-bit sequence. Beyond
// kTolvaneMaxSources a new source gets no entry and is missing from the reports.
void TolvaneRtpIntake::Count(const TolvaneRtpPacket& packet, int64_t arrivalUs)
{
    std::lock_guard<std::mutex> guard(sourcesLock_);
    Source* source = nullptr;
    for (Source& s : sources_)
        if (s.ssrc == packet.ssrc)
            source = &s;
    if (!source) {
        if (sources_.size() >= kTolvaneMaxSources)
            return;
        Source fresh;
        fresh.ssrc = packet.ssrc;
        fresh.base = fresh.highest = packet.sequence;
        sources_.push_back(fresh);
        source = &sources_.back();
    } else {
        const uint16_t highest16 = static_cast<uint16_t>(source->highest);
        const uint16_t step = static_cast<uint16_t>(packet.sequence - highest16);
        // A forward step of less than half the range is progress, even over a wrap: after 65535,
        // sequence 2 is a step of 3 and highest becomes 65538. A step of 0 is a duplicate, which
        // only raises the received counts.
        if (step > 0 && step < 32768) {
            uint32_t cycles = source->highest & 0xFFFF0000u;
            if (packet.sequence < highest16)
                cycles += 65536;
            source->highest = cycles | packet.sequence;
        } else {
            // A late packet: below the base lowers it.
            const uint32_t extended = (source->highest & 0xFFFF0000u) | packet.sequence;
            // Places a late packet in the cycle before when needed: with highest 65538, sequence
            // 65534 first extends to 131070 and then becomes 65534. The test against 65536 keeps
            // the subtraction from going below zero.
            const uint32_t late = extended > source->highest && extended >= 65536 ? extended - 65536 : extended;
            if (late < source->base)
                source->base = late;
        }
    }
    ++source->intervalReceived;
    ++source->totalReceived;
    // Interarrival jitter in RTP clock units, on each new timestamp.
    if (!source->timed || packet.timestamp != source->lastTimestamp) {
        const int64_t arrival = arrivalUs * kRtpClockRate / 1000000;
        const int64_t transit = arrival - static_cast<int64_t>(packet.timestamp);
        if (source->timed) {
            const double d = std::fabs(static_cast<double>(transit - source->lastTransit));
            source->jitter += (d - source->jitter) / 16.0;
        }
        source->lastTransit = transit;
        source->lastTimestamp = packet.timestamp;
        source->timed = true;
    }
}

void TolvaneRtpIntake::Datagram(const uint8_t* data, size_t length, const Deliver& deliver)
{
    TolvaneRtpPacket packet;
    if (!TolvaneParseRtp(data, length, &packet))
        return;
    const int64_t now = reorder_.Now();
    Count(packet, now);

    // An empty payload is queued too, so that its sequence number does not look lost. Without a
    // node the packet is dropped here, though Count has already seen it.
    if (JitterPacket* node = reorder_.TakeNode(packet.payloadLength)) {
        if (packet.payloadLength)
            std::memcpy(node->data, packet.payload, packet.payloadLength);
        node->length = packet.payloadLength;
        node->sequence = packet.sequence;
        node->rtpTime = packet.timestamp;
        node->arrivalUs = now;
        if (!reorder_.Insert(node))
            reorder_.Release(node);
    }
    for (;;) {
        // Read before Pop, as the loss is measured from the number awaited until then. The 16-bit
        // cast carries it over a wrap: awaiting 65534 and getting 1 counts 3 lost.
        const uint16_t expected = reorder_.Expected();
        int gap = 0;
        JitterPacket* head = reorder_.Pop(&gap);
        if (!head)
            break;
        if (gap)
            lost_ += static_cast<uint16_t>(head->sequence - expected);
        ++received_;
        // The node is released just after this call, so the receiver must use or copy the payload
        // before it returns.
        deliver(head->data + head->start, head->length);
        reorder_.RemoveHead();
        reorder_.Release(head);
    }
}

std::vector<uint8_t> TolvaneRtpIntake::ReceiverReport()
{
    std::vector<uint8_t> out;
    std::lock_guard<std::mutex> guard(sourcesLock_);
    const uint32_t blocks = static_cast<uint32_t>(sources_.size());
    // The length field is in 32-bit words less one: two blocks give 13, for 14 words or 56 bytes.
    // With no sources the report is still valid, with a count of 0.
    PutBe32(out, 0x80C90000u | blocks << 24 | (6 * blocks + 1));
    PutBe32(out, kTolvaneReceiverSsrc);
    for (Source& s : sources_) {
        // Both counts include the base packet itself.
        const int64_t expectedTotal = static_cast<int64_t>(s.highest) - s.base + 1;
        const int64_t expected = expectedTotal - s.expectedAtReport;
        uint32_t fraction = 0;
        // The fraction is in 256ths: 100 expected and 90 received give 2560 / 100 = 25. Duplicates
        // can make received exceed expected, which reports 0.
        if (expected > 0 && expected > s.intervalReceived)
            fraction = static_cast<uint32_t>(256 * (expected - s.intervalReceived) / expected) & 0xFF;
        int64_t cumulative = expectedTotal - s.totalReceived;
        // The field is a signed 24-bit number, so the count is clamped before masking; duplicates
        // can make it negative, and -1 is sent as 0xFFFFFF.
        if (cumulative > 0x7FFFFF)
            cumulative = 0x7FFFFF;
        if (cumulative < -0x800000)
            cumulative = -0x800000;
        PutBe32(out, s.ssrc);
        PutBe32(out, fraction << 24 | (static_cast<uint32_t>(cumulative) & 0xFFFFFF));
        PutBe32(out, s.highest);
        PutBe32(out, static_cast<uint32_t>(s.jitter));
        PutBe32(out, 0); // last sender report: none is read
        PutBe32(out, 0); // delay since it
        s.intervalReceived = 0;
        s.expectedAtReport = expectedTotal;
    }
    // SDES with one CNAME item, zero-padded to the next word (at least one zero).
    const size_t nameLength = sizeof kTolvaneCname - 1;
    // Again words less one: the 14-byte name makes 24 bytes, padding brings them to 28, which is 7
    // words, and (10 + 14) / 4 is 6.
    PutBe32(out, 0x81CA0000u | static_cast<uint32_t>((10 + nameLength) / 4));
    PutBe32(out, kTolvaneReceiverSsrc);
    out.push_back(1);
    out.push_back(static_cast<uint8_t>(nameLength));
    out.insert(out.end(), kTolvaneCname, kTolvaneCname + nameLength);
    do
        out.push_back(0);
    while (out.size() % 4 != 0);
    return out;
}

} // namespace orvanti::tolvane::sdk
