/*
 * Keeps a history of receiver events and packs selected ones into the RTCP receiver log.
 * OnPacketEvent and OnFrameEvent filter by media type and append; TakeEventsForReport picks events
 * for one feedback message, and WriteReceiverLog encodes them. Events are addressed by absolute
 * position, the number already dropped plus the index in the history, so the send positions stay
 * valid when old entries go. The writer groups neighbours with equal RTP timestamps and so needs
 * the sorted order that TakeEventsForReport leaves.
 */
#include "libs/googlecast/RembrelReceiverEventLog.h"

#include <algorithm>

#include "libs/googlecast/RembrelRtcpWriter.h"

namespace orvanti::rembrel::sdk {

namespace {

// Room for the smallest useful log: 12 bytes of packet header, 8 of frame header and 4 for one
// event.
constexpr size_t kMinLogBytes = 24;
constexpr size_t kLogHeaderBytes = 12;
constexpr size_t kFrameHeaderBytes = 8;
constexpr size_t kEventBytes = 4;
// The event count is sent as one byte holding the count minus one, which limits a frame to 256.
constexpr size_t kMaxEventsPerFrame = 256;
// The largest millisecond offset that fits the 12 bits an event has for it.
constexpr int64_t kMaxOffsetMs = 4095;
constexpr uint8_t kApplicationDefined = 204;

uint16_t WireCode(int32_t type)
{
    switch (type) {
    case kEventAckSent:
        return 11;
    case kEventFrameDecoded:
        return 13;
    case kEventPlayedOut:
        return 12;
    case kEventPacketReceived:
        return 14;
    default:
        return 0;
    }
}

} // namespace

void ReceiverRtcpEventSubscriber::Append(const ReceiverEvent& event)
{
    history_.push_back(event);
    if (history_.size() > kMaxHistory) {
        history_.pop_front();
        ++dropped_;
    }
}

void ReceiverRtcpEventSubscriber::OnPacketEvent(const ReceiverEvent& event)
{
    if (event.mediaType != mediaType_ || event.type != kEventPacketReceived)
        return;
    ReceiverEvent e = event;
    // Packet events carry their packet id on the wire in the place of a delay.
    e.delayDeltaUs = 0;
    Append(e);
}

void ReceiverRtcpEventSubscriber::OnFrameEvent(const ReceiverEvent& event)
{
    if (event.mediaType != mediaType_)
        return;
    ReceiverEvent e = event;
    if (e.type == kEventAckSent || e.type == kEventFrameDecoded)
        e.delayDeltaUs = 0;
    else if (e.type != kEventPlayedOut)
        return;
    Append(e);
}

void ReceiverRtcpEventSubscriber::TakeEventsForReport(std::vector<ReceiverEvent>* events)
{
    events->clear();
    // Records how many events had ever been appended at this call; the redundant passes below use
    // these marks as their limits.
    levels_.push_back(history_.size() + dropped_);
    // Pass 0 sends new events, passes 1 and 2 repeat what existed 10 and 20 calls ago, each from
    // its own position. If 5 events exist at the first call, pass 1 offers them again at the
    // eleventh, when the mark 10 places back is 5. The passes share the 20-event cap, so new
    // events go first.
    for (size_t i = 0; i < kRedundancy; ++i) {
        const size_t delay = kRedundancyStep * i;
        if (levels_.size() < delay + 1)
            break;
        const uint64_t limit = levels_[levels_.size() - 1 - delay];
        uint64_t& position = sendPositions_[i];
        // Events dropped before this pass reached them are skipped; without this the index below
        // would wrap around.
        if (position < dropped_)
            position = dropped_;
        while (position < limit && events->size() < kEventsPerReport) {
            events->push_back(history_[static_cast<size_t>(position - dropped_)]);
            ++position;
        }
    }
    // Past 40 marks, the events counted by the oldest mark are retired along with it.
    if (levels_.size() > kMaxLevels) {
        while (dropped_ < levels_.front() && !history_.empty()) {
            history_.pop_front();
            ++dropped_;
        }
        levels_.pop_front();
    }
    std::stable_sort(events->begin(), events->end(), [](const ReceiverEvent& a, const ReceiverEvent& b) {
        return a.rtpTimestamp < b.rtpTimestamp;
    });
}

void WriteReceiverLog(RtcpPacketWriter* writer, uint32_t localSsrc, const std::vector<ReceiverEvent>& events)
{
    size_t remaining = writer->Remaining();
    if (remaining < kMinLogBytes)
        return;
    remaining -= kLogHeaderBytes;
    std::deque<std::vector<ReceiverEvent>> frames;
    size_t end = events.size();
    // Works back from the newest timestamp, so the oldest frames are left out when room runs
    // short. The 12 bytes required here cover a frame header and one event.
    while (end > 0 && remaining >= kLogHeaderBytes) {
        size_t begin = end - 1;
        while (begin > 0 && events[begin - 1].rtpTimestamp == events[end - 1].rtpTimestamp)
            --begin;
        remaining -= kFrameHeaderBytes;
        std::vector<ReceiverEvent> frame(events.begin() + static_cast<std::ptrdiff_t>(begin),
                                         events.begin() + static_cast<std::ptrdiff_t>(end));
        std::stable_sort(frame.begin(), frame.end(),
                         [](const ReceiverEvent& a, const ReceiverEvent& b) { return a.timeUs < b.timeUs; });
        std::deque<ReceiverEvent> chosen;
        const int64_t latest = frame.back().timeUs;
        for (size_t i = frame.size(); i-- > 0;) {
            if (chosen.size() >= kMaxEventsPerFrame || remaining < kEventBytes
                || (latest - frame[i].timeUs) / 1000 > kMaxOffsetMs)
                break;
            chosen.push_front(frame[i]);
            remaining -= kEventBytes;
        }
        frames.push_front(std::vector<ReceiverEvent>(chosen.begin(), chosen.end()));
        end = begin;
    }
    // A frame that got no event has nothing to carry.
    frames.erase(std::remove_if(frames.begin(), frames.end(), [](const auto& f) { return f.empty(); }), frames.end());
    if (frames.empty())
        return;
    // The first byte holds version 2 and subtype 2, which marks the receiver log.
    writer->StartPacket(0x82, kApplicationDefined);
    writer->Put32(localSsrc);
    for (const char c : {'C', 'A', 'S', 'T'})
        writer->Put8(static_cast<uint8_t>(c));
    for (const auto& frame : frames) {
        const int64_t baseMs = frame.front().timeUs / 1000;
        writer->Put32(static_cast<uint32_t>(frame.front().rtpTimestamp));
        writer->Put8(static_cast<uint8_t>(frame.size() - 1));
        // The base time keeps its low 24 bits and so wraps after about 4.66 hours.
        writer->Put24(static_cast<uint32_t>(baseMs) & 0xffffff);
        for (const ReceiverEvent& e : frame) {
            const uint16_t value = e.type == kEventPacketReceived ? e.packetId
                                                                  : static_cast<uint16_t>(e.delayDeltaUs / 1000);
            writer->Put16(value);
            // The type code takes the top four bits and the offset from the base the other twelve:
            // a received packet, code 14, 5 ms after the base becomes 0xE005.
            writer->Put16(static_cast<uint16_t>((WireCode(e.type) << 12) | ((e.timeUs / 1000 - baseMs) & 0xfff)));
        }
    }
}

} // namespace orvanti::rembrel::sdk
