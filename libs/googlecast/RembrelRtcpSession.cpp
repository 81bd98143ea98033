/*
 * Parses RTCP datagrams from one sender and tracks how its clock relates to the local one.
 * HandleRtcp filters a datagram by type and sender, lets RtcpPacketReader parse the compound, then
 * feeds each sender report to an OffsetSmoother and remembers its RTP and NTP times.
 * LatestSyncPoint combines that pair with the smoothed offset to place an RTP timestamp on the
 * local clock. The reader's result fields describe the latest Parse call, while its last RTP
 * timestamps persist between calls to widen 32-bit values.
 */
#include "libs/googlecast/RembrelRtcpSession.h"

#include "libs/googlecast/RembrelBytes.h"
#include "libs/googlecast/RembrelDatagramRoute.h"
#include "libs/googlecast/RembrelRtpParser.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr uint8_t kSenderReport = 200;
constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kApplicationDefined = 204;
constexpr uint8_t kPayloadFeedback = 206;
constexpr uint8_t kExtendedReport = 207;
constexpr size_t kReportBlockBytes = 24;
constexpr int kPictureLoss = 1;
constexpr int kReceiverLogSubtype = 2;

int32_t EventTypeOfWireCode(int code)
{
    // Several wire codes map to one event type; WriteReceiverLog sends 11 to 14. An unknown code
    // gives 0, and the event is still kept.
    switch (code) {
    case 1: case 5: case 11:
        return kEventAckSent;
    case 2: case 7: case 12:
        return kEventPlayedOut;
    case 3: case 6: case 13:
        return kEventFrameDecoded;
    case 4: case 8: case 14:
        return kEventPacketReceived;
    default:
        return 0;
    }
}

bool IsCast(const uint8_t* p)
{
    return p[0] == 'C' && p[1] == 'A' && p[2] == 'S' && p[3] == 'T';
}

} // namespace

void OffsetSmoother::Update(int64_t nowUs, int64_t offsetUs)
{
    // A zero time means no sample yet, so the first offset is taken whole.
    if (lastUpdateUs_ == 0) {
        lastUpdateUs_ = nowUs;
        estimate_ = static_cast<double>(offsetUs);
        return;
    }
    if (nowUs < lastUpdateUs_)
        return;
    const double elapsed = static_cast<double>(nowUs - lastUpdateUs_);
    lastUpdateUs_ = nowUs;
    // The longer the gap since the last sample, the more the new one counts: a gap equal to the
    // time constant weighs 0.5, a third of it 0.25.
    const double weight = elapsed / (elapsed + static_cast<double>(timeConstantUs_));
    estimate_ = (1.0 - weight) * estimate_ + weight * static_cast<double>(offsetUs);
}

void OffsetSmoother::Reset(int64_t nowUs, int64_t offsetUs)
{
    lastUpdateUs_ = nowUs;
    estimate_ = static_cast<double>(offsetUs);
}

bool RtcpPacketReader::ParseReportBlocks(const uint8_t* p, size_t end, size_t* at, int count)
{
    for (int i = 0; i < count; ++i) {
        // Relies on the position never exceeding the end; otherwise the unsigned subtraction would
        // wrap.
        if (end - *at < kReportBlockBytes)
            return false;
        // Blocks about other streams are stepped over. If several name the local SSRC, the last
        // one is kept.
        if (ReadBigEndian32(p + *at) == localSsrc_) {
            lastSr = ReadBigEndian32(p + *at + 16);
            delaySinceLastSr = ReadBigEndian32(p + *at + 20);
            hasLastReport = true;
        }
        *at += kReportBlockBytes;
    }
    return true;
}

bool RtcpPacketReader::ParseReceiverLog(const uint8_t* p, size_t end, size_t at)
{
    while (at < end) {
        // The frame cap bounds the memory one datagram can claim. On failure, frames already read
        // stay in the list.
        if (end - at < 8 || receiverLog.size() >= kMaxLogFrames)
            return false;
        LogFrame frame;
        frame.rtpTimestamp = ExpandTruncated(lastLogRtp_, ReadBigEndian32(p + at), 32);
        lastLogRtp_ = frame.rtpTimestamp;
        // The byte holds the count minus one, so 0 stands for one event and 255 for 256.
        const size_t events = size_t{p[at + 4]} + 1;
        const uint32_t baseMs = (uint32_t{p[at + 5]} << 16) | (uint32_t{p[at + 6]} << 8) | p[at + 7];
        at += 8;
        // Checked for the whole group before the loop, which then reads four bytes per event
        // without further tests.
        if ((end - at) / 4 < events)
            return false;
        for (size_t i = 0; i < events; ++i) {
            const uint16_t value = ReadBigEndian16(p + at);
            const uint16_t word = ReadBigEndian16(p + at + 2);
            ReceiverEvent e;
            e.rtpTimestamp = frame.rtpTimestamp;
            e.type = EventTypeOfWireCode(word >> 12);
            // The base has 24 bits, so these times wrap after about 4.66 hours and are not
            // absolute.
            e.timeUs = (int64_t{baseMs} + (word & 0xfff)) * 1000;
            if (e.type == kEventPacketReceived)
                e.packetId = value;
            else
                e.delayDeltaUs = int64_t{static_cast<int16_t>(value)} * 1000;
            frame.events.push_back(e);
            at += 4;
        }
        receiverLog.push_back(std::move(frame));
    }
    return true;
}

bool RtcpPacketReader::Parse(const uint8_t* p, size_t length)
{
    // Clears the previous results first. After a false return, fields from the packets before the
    // bad one may be set, so callers must test the result before using them.
    hasSenderReport = hasLastReport = hasPictureLoss = hasReferenceTime = false;
    senderReport = SenderReport();
    lastSr = delaySinceLastSr = referenceSsrc = referenceNtpSeconds = referenceNtpFraction = 0;
    receiverLog.clear();
    size_t at = 0;
    while (at < length) {
        if (length - at < 4 || (p[at] >> 6) != 2)
            return false;
        const int count = p[at] & 0x1f;
        const uint8_t type = p[at + 1];
        // The length field counts 32-bit words after the first one. A sender report without blocks
        // says 6, giving a body of 24 bytes: the SSRC and 20 bytes of sender data.
        const size_t body = size_t{ReadBigEndian16(p + at + 2)} * 4;
        if (body > length - at - 4)
            return false;
        const size_t start = at + 4;
        const size_t end = start + body;
        size_t q = start;
        switch (type) {
        case kSenderReport:
        case kReceiverReport: {
            if (end - q < 4)
                return false;
            const uint32_t sender = ReadBigEndian32(p + q);
            q += 4;
            // A packet from another sender is skipped, and parsing goes on with the next one in
            // the compound.
            if (sender != remoteSsrc_)
                break;
            if (type == kSenderReport) {
                if (end - q < 20)
                    return false;
                senderReport.ntpSeconds = ReadBigEndian32(p + q);
                senderReport.ntpFraction = ReadBigEndian32(p + q + 4);
                senderReport.rtpTimestamp = ExpandTruncated(lastSenderReportRtp_, ReadBigEndian32(p + q + 8), 32);
                lastSenderReportRtp_ = senderReport.rtpTimestamp;
                senderReport.packetCount = ReadBigEndian32(p + q + 12);
                senderReport.octetCount = ReadBigEndian32(p + q + 16);
                hasSenderReport = true;
                q += 20;
            }
            if (!ParseReportBlocks(p, end, &q, count))
                return false;
            break;
        }
        case kApplicationDefined: {
            if (end - q < 8)
                return false;
            if (ReadBigEndian32(p + q) != remoteSsrc_)
                break;
            // A different name under the expected SSRC fails the whole datagram, whereas another
            // subtype is merely ignored.
            if (!IsCast(p + q + 4))
                return false;
            if (count == kReceiverLogSubtype && !ParseReceiverLog(p, end, q + 8))
                return false;
            break;
        }
        case kPayloadFeedback:
            if (count == kPictureLoss) {
                if (end - q < 8)
                    return false;
                // Both ends must match: the request has to come from the remote side and concern
                // the local stream.
                if (ReadBigEndian32(p + q) == remoteSsrc_ && ReadBigEndian32(p + q + 4) == localSsrc_)
                    hasPictureLoss = true;
            }
            break;
        case kExtendedReport: {
            if (end - q < 4)
                return false;
            const uint32_t sender = ReadBigEndian32(p + q);
            q += 4;
            if (sender != remoteSsrc_)
                break;
            while (q < end) {
                if (end - q < 4)
                    return false;
                const uint8_t block = p[q];
                const size_t blockBytes = size_t{ReadBigEndian16(p + q + 2)} * 4;
                q += 4;
                if (blockBytes > end - q)
                    return false;
                // Block type 4 is the receiver reference time, a single 8-byte NTP timestamp.
                // Other types are skipped by their length.
                if (block == 4) {
                    if (blockBytes != 8)
                        return false;
                    referenceSsrc = sender;
                    referenceNtpSeconds = ReadBigEndian32(p + q);
                    referenceNtpFraction = ReadBigEndian32(p + q + 4);
                    hasReferenceTime = true;
                }
                q += blockBytes;
            }
            break;
        }
        default:
            break;
        }
        // Moves to the declared end however much of the body was read, so an early break above
        // cannot misalign the next packet.
        at = end;
    }
    return true;
}

ReceiverRtcpSession::ReceiverRtcpSession(TickClock* clock, uint32_t localSsrc, uint32_t remoteSsrc)
    : clock_(clock)
    , remoteSsrc_(remoteSsrc)
    , reader_(localSsrc, remoteSsrc)
{
}

int64_t ReceiverRtcpSession::LocalClockAheadUs() const
{
    return static_cast<int64_t>(ahead_.Current() + 0.5);
}

bool ReceiverRtcpSession::HandleRtcp(const uint8_t* packet, size_t length)
{
    // Eight bytes cover the header and the sender SSRC read below.
    if (length < 8 || !IsRtcpPacketType(packet[1]))
        return false;
    if (ReadBigEndian32(packet + 4) != remoteSsrc_)
        return false;
    // True says the datagram belonged to this session, not that it was well formed; a malformed
    // one is consumed without changing the clock state.
    if (!reader_.Parse(packet, length) || !reader_.hasSenderReport)
        return true;
    const RtcpPacketReader::SenderReport& sr = reader_.senderReport;
    const int64_t now = clock_->Now();
    // The middle 32 bits of the NTP time, as RTCP report blocks quote it: seconds 0x12345678 and
    // fraction 0x9ABCDEF0 give 0x56789ABC.
    lastSr_ = (sr.ntpSeconds << 16) | (sr.ntpFraction >> 16);
    lastSrArrivalUs_ = now;
    const int64_t epoch = UnixEpochInTicks(now, WallClockNowMicros());
    const int64_t measured = now - NtpToTick(NtpTime{sr.ntpSeconds, sr.ntpFraction}, epoch);
    ahead_.Update(now, measured);
    // The measurement includes the network delay, so a smaller one is nearer the true offset and
    // replaces the estimate at once. With an estimate of 5000 and weight 0.25, a measured 3000
    // first gives 4500 and is then taken whole; a measured 9000 just raises it to 6000.
    if (measured < LocalClockAheadUs())
        ahead_.Reset(now, measured);
    // A report without a wall-clock time leaves the previous synchronisation pair in place.
    if (sr.ntpSeconds != 0) {
        lipSyncRtp_ = sr.rtpTimestamp;
        lipSyncNtp_ = NtpTime{sr.ntpSeconds, sr.ntpFraction};
    }
    return true;
}

bool ReceiverRtcpSession::LatestSyncPoint(int64_t* rtpTimestamp, int64_t* referenceTimeUs) const
{
    // Both parts zero means no usable report has arrived yet; the outputs are then left unwritten.
    if (lipSyncNtp_.seconds == 0 && lipSyncNtp_.fraction == 0)
        return false;
    *rtpTimestamp = lipSyncRtp_;
    *referenceTimeUs = NtpToTick(lipSyncNtp_, UnixEpochInTicks(clock_->Now(), WallClockNowMicros()))
                       + LocalClockAheadUs();
    return true;
}

} // namespace orvanti::rembrel::sdk
