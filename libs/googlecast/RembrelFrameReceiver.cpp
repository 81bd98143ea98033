/*
 * Turns one stream's datagrams into frames with a playout time, and sends the RTCP reports that
 * answer them. ReceivePacket sorts RTCP from RTP; RTP packets go to the assembler and also move
 * the lip-sync reference, which ties an RTP timestamp to local time. PullFrame later asks the
 * assembler for a complete frame, works out its playout time from that reference, and then holds,
 * drops or writes it. The assembler gets this object as its feedback sink, so acknowledging a
 * frame there leads back to SendCastFeedback.
 */
#include "libs/googlecast/RembrelFrameReceiver.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "libs/googlecast/RembrelDatagramRoute.h"
#include "libs/googlecast/RembrelRtcpWriter.h"
#include "libs/runtime/log.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr size_t kRtcpMinBytes = 8;
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
// Keeps RTP deltas of a hostile stream well inside int64 sums.
constexpr double kDeltaLimitUs = 1e15;

// A sum can overflow only when both operands have the same sign, so the sign of `b` tells which
// end was passed.
int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? kInt64Max : kInt64Min;
    return sum;
}

ReportTime ReportTimeNow(TickClock* clock)
{
    ReportTime time;
    time.tickUs = clock->Now();
    time.ntp = TickToNtp(time.tickUs, UnixEpochInTicks(time.tickUs, WallClockNowMicros()));
    return time;
}

} // namespace

int64_t ExpectedFrameDurationUs(double targetFrameRate)
{
    const double us = 1000000.0 / targetFrameRate;
    // Converting a double outside the int64 range is undefined, so both ends are cut off first. A
    // rate of 30 gives 33333, a rate of 0 gives infinity and so the maximum.
    if (std::isnan(us) || us >= 9.2e18)
        return kInt64Max;
    if (us <= -9.2e18)
        return kInt64Min;
    return static_cast<int64_t>(us);
}

int64_t HoldHorizonUs(int64_t nowUs, int64_t expectedFrameDurationUs)
{
    return SaturatingAdd(nowUs, SaturatingAdd(expectedFrameDurationUs, expectedFrameDurationUs));
}

FrameReceiver::FrameReceiver(const FrameReceiverSettings& settings, int32_t mediaType, TickClock* clock,
                             SenderBudget* budget)
    : settings_(settings)
    , clock_(clock)
    , parser_(settings.senderSsrc, static_cast<uint8_t>(settings.rtpPayloadType))
    , events_(mediaType)
    , rtpTimebase_(settings.rtpTimebase)
    , targetPlayoutDelayUs_(int64_t{settings.maxDelayMs} * 1000)
    , expectedFrameDurationUs_(ExpectedFrameDurationUs(settings.targetFrameRate))
    , assembler_(clock, this, settings.senderSsrc, budget)
    , rtcp_(clock, settings.receiverSsrc, settings.senderSsrc)
{
    decryptor_.Initialize(settings.aesKey, settings.aesIvMask);
}

int64_t FrameReceiver::RtpDeltaUs(int64_t rtpDelta) const
{
    if (rtpTimebase_ <= 0)
        return 0;
    // At a timebase of 90000, 3000 ticks are 33333.3 us; the added 0.5 makes the cast round a
    // positive delta to the nearest microsecond, here 33333.
    const double us = static_cast<double>(rtpDelta) / rtpTimebase_ * 1000000.0 + 0.5;
    return static_cast<int64_t>(std::max(-kDeltaLimitUs, std::min(kDeltaLimitUs, us)));
}

bool FrameReceiver::ReceivePacket(const uint8_t* datagram, size_t length, uint16_t sourcePort)
{
    // The length test must come first, as it makes reading the second byte valid. RTCP counts as
    // received whatever its handler returns.
    if (length >= kRtcpMinBytes && IsRtcpPacketType(datagram[1])) {
        (void)rtcp_.HandleRtcp(datagram, length);
        hasReceived_ = true;
        return true;
    }
    CastRtpHeader header;
    const uint8_t* payload = nullptr;
    size_t size = 0;
    if (!parser_.Parse(datagram, length, &header, &payload, &size))
        return false;
    AcceptPacket(header, payload, size, sourcePort);
    statistics_.Record(header, clock_->Now(), rtpTimebase_);
    hasReceived_ = true;
    return true;
}

void FrameReceiver::AcceptPacket(const CastRtpHeader& header, const uint8_t* payload, size_t size,
                                 uint16_t sourcePort)
{
    const int64_t now = clock_->Now();
    // Only the low 8 bits of the frame id index the table, so frame 256 overwrites frame 0.
    // SendCastFeedback looks up the timestamp of the acknowledged frame here.
    frameIdTable_[header.frameId & 0xFF] = header.rtpTimestamp;
    ReceiverEvent event;
    event.rtpTimestamp = header.rtpTimestamp;
    event.type = kEventPacketReceived;
    event.timeUs = now;
    event.packetId = header.packetId;
    events_.OnPacketEvent(event);
    bool duplicate = false;
    (void)assembler_.AddPacket(payload, size, header, &duplicate, sourcePort);
    if (duplicate)
        return;
    // After the first reference is set, only a frame's packet 0 updates the timing, so a frame of
    // many packets counts once. A reference of 0 means not set yet.
    if (header.packetId != 0 && lipSyncReferenceUs_ != 0)
        return;
    int64_t freshRtp = header.rtpTimestamp;
    int64_t freshReference = now;
    if (!rtcp_.LatestSyncPoint(&freshRtp, &freshReference)) {
        freshRtp = header.rtpTimestamp;
        freshReference = now;
    }
    // The reference advances by the RTP distance and does not jump to the fresh value; the
    // difference goes to the smoother. With a reference of 1000000 and 9000 ticks at 90 kHz it
    // becomes 1100000, and a fresh value of 1103000 feeds in a drift of 3000.
    if (lipSyncReferenceUs_ == 0)
        lipSyncReferenceUs_ = freshReference;
    else
        lipSyncReferenceUs_ = SaturatingAdd(lipSyncReferenceUs_, RtpDeltaUs(freshRtp - lipSyncRtpTimestamp_));
    lipSyncRtpTimestamp_ = freshRtp;
    lipSyncDrift_.Update(now, freshReference - lipSyncReferenceUs_);
}

int64_t FrameReceiver::PlayoutTime(const EncodedFrame& frame) const
{
    // A frame that brings a new delay is already timed with it, before PullFrame makes it the
    // stream's target. With a reference of 1100000, a drift of 3000, a frame 100000 us further on
    // and a 400 ms delay, the result is 1603000.
    const int64_t delay = frame.newPlayoutDelayMs != 0 ? int64_t{frame.newPlayoutDelayMs} * 1000 : targetPlayoutDelayUs_;
    const auto drift = static_cast<int64_t>(lipSyncDrift_.Current() + 0.5);
    int64_t t = SaturatingAdd(lipSyncReferenceUs_, drift);
    t = SaturatingAdd(t, RtpDeltaUs(frame.rtpTimestamp - lipSyncRtpTimestamp_));
    return SaturatingAdd(t, delay);
}

int64_t FrameReceiver::PullFrame(uint8_t* buffer, size_t capacity, size_t* length, int64_t* playoutUs, bool* keyFrame)
{
    *length = 0;
    *playoutUs = 0;
    *keyFrame = false;
    bool isNext = false;
    bool severalFrames = false;
    if (!assembler_.TakeFrame(&frame_, &isNext, &severalFrames))
        return kNoFrame;
    const int64_t now = clock_->Now();
    const int64_t playout = PlayoutTime(frame_);
    // A frame past its time is dropped only if the assembler reports several frames; otherwise it
    // is still written, however late.
    const bool late = severalFrames && now > playout;
    // Only a frame that is not the next one is held back, and it stays in the assembler for a
    // later call. At 30 frames a second the wait returned is above 66666, so it cannot be mistaken
    // for one of the small PullResult values.
    if (!late && !isNext && playout > HoldHorizonUs(now, expectedFrameDurationUs_))
        return playout - now;
    if (decryptor_.Active()) {
        if (!decryptor_.Decrypt(frame_.frameId, frame_.data, &plain_)) {
            // A frame that cannot be decrypted is acknowledged and released like a delivered one,
            // so the stream moves on past it.
            assembler_.AcknowledgeFrame(frame_.frameId);
            assembler_.ReleaseUpTo(frame_.frameId);
            return kFrameConsumed;
        }
        frame_.data.swap(plain_);
    }
    // The check needs the plain bytes, so it follows decryption. It also precedes the
    // acknowledgement, because a malformed frame must not get one.
    if (!WellFormedVideoFrame(settings_.codec, frame_.data, frame_.dependency == EncodedFrame::kKey)) {
        if (malformedLog_.Allow())
            MF_LOG() << "frame " << frame_.frameId << " is no " << (settings_.codec == kCodecVp8 ? "VP8" : "H.264")
                     << " frame, dropped";
        assembler_.DiscardFrame(frame_.frameId);
        return kFrameConsumed;
    }
    assembler_.AcknowledgeFrame(frame_.frameId);
    if (late) {
        assembler_.ReleaseUpTo(frame_.frameId);
        return kFrameConsumed;
    }
    frame_.referenceTimeUs = playout;
    assembler_.ReleaseUpTo(frame_.frameId);
    if (frame_.newPlayoutDelayMs != 0)
        targetPlayoutDelayUs_ = int64_t{frame_.newPlayoutDelayMs} * 1000;
    // By now the frame is acknowledged and released, so one too large for the buffer is gone for
    // good; the length stays 0.
    if (frame_.data.size() > capacity) {
        if (oversizeLog_.Allow())
            MF_LOG() << "frame " << frame_.frameId << " of " << frame_.data.size() << " bytes exceeds the "
                     << capacity << "-byte buffer, dropped";
        return kFrameConsumed;
    }
    *keyFrame = frame_.dependency == EncodedFrame::kKey;
    lastFrameSourcePort_ = frame_.sourcePort;
    *length = frame_.data.size();
    *playoutUs = playout;
    if (!frame_.data.empty())
        std::memcpy(buffer, frame_.data.data(), frame_.data.size());
    return kFrameWritten;
}

void FrameReceiver::SendReceptionReport()
{
    const ReceptionReportValues values = statistics_.TakeReportValues();
    const ReportTime time = ReportTimeNow(clock_);
    // This report carries reception statistics and no Cast feedback or events; SendCastFeedback
    // sends the reverse.
    SendRtcpReport(settings_.socket, settings_.senderAddress, settings_.receiverSsrc, settings_.senderSsrc, time,
                   nullptr, targetPlayoutDelayUs_, nullptr, &values, {rtcp_.LastSr(), rtcp_.LastSrArrivalUs()});
}

void FrameReceiver::SendCastFeedback(const CastFeedbackMessage& message)
{
    ReceiverEvent event;
    event.rtpTimestamp = frameIdTable_[message.ackFrameId & 0xFF];
    event.type = kEventAckSent;
    event.timeUs = clock_->Now();
    // Logged before the events are taken, so that this acknowledgement can go out in the same
    // report.
    events_.OnFrameEvent(event);
    std::vector<ReceiverEvent> events;
    events_.TakeEventsForReport(&events);
    const ReportTime time = ReportTimeNow(clock_);
    SendRtcpReport(settings_.socket, settings_.senderAddress, settings_.receiverSsrc, settings_.senderSsrc, time,
                   &message, targetPlayoutDelayUs_, &events, nullptr, {rtcp_.LastSr(), rtcp_.LastSrArrivalUs()});
}

bool WellFormedVideoFrame(int32_t codec, const std::vector<uint8_t>& frame, bool keyFrame)
{
    const size_t n = frame.size();
    if (codec == kCodecVp8) {
        if (n < 3)
            return false;
        // The tag is little-endian: bit 0 is clear for a key frame, and the first partition's size
        // starts at bit 5. Bytes 50 01 00 mean a key frame with a 10-byte partition, so with its
        // 10-byte header the frame needs at least 20 bytes.
        const uint32_t tag = frame[0] | uint32_t{frame[1]} << 8 | uint32_t{frame[2]} << 16;
        const bool vp8Key = (tag & 1) == 0;
        const size_t header = vp8Key ? 10 : 3;
        const size_t firstPartition = (tag >> 5) & 0x7FFFF;
        // Testing `n < header` before the subtraction keeps the unsigned difference from wrapping.
        if (vp8Key != keyFrame || n < header || firstPartition > n - header)
            return false;
        return !vp8Key || (frame[3] == 0x9D && frame[4] == 0x01 && frame[5] == 0x2A);
    }
    if (codec == kCodecH264) {
        // Starts with a start code; every NAL unit has its forbidden bit clear and a type.
        if (n < 4 || frame[0] != 0 || frame[1] != 0 || (frame[2] != 1 && (frame[2] != 0 || frame[3] != 1)))
            return false;
        // H.264 escapes this pattern inside a unit, so each match is a real unit boundary. A
        // header byte of 65 passes, while E5 has the forbidden bit set and fails.
        for (size_t i = 0; i + 3 < n; ++i) {
            if (frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 1)
                continue;
            const uint8_t nal = frame[i + 3];
            if ((nal & 0x80) != 0 || (nal & 0x1F) == 0)
                return false;
        }
    }
    return true;
}

} // namespace orvanti::rembrel::sdk
