/*
 * Collects the packets of one frame in any order of arrival, reports which are missing and joins
 * them into an EncodedFrame. The first stored packet fixes the frame's description, and AddPacket
 * then admits only new ids within the announced range. IsComplete can therefore rely on a plain
 * count, and Assemble relies on IsComplete.
 */
#include "libs/googlecast/RembrelPartialFrame.h"

#include <algorithm>

namespace orvanti::rembrel::sdk {

PartialFrame::AddResult PartialFrame::AddPacket(const uint8_t* payload, size_t size, const CastRtpHeader& header,
                                                uint16_t sourcePort)
{
    // A first packet that is refused below leaves the map empty, so the next packet sets these
    // fields afresh.
    if (packets_.empty()) {
        sourcePort_ = sourcePort;
        frameId_ = header.frameId;
        maxPacketId_ = header.maxPacketId;
        keyFrame_ = header.keyFrame;
        newPlayoutDelayMs_ = header.newPlayoutDelayMs;
        referencedFrameId_ = header.referenceFrameId;
        rtpTimestamp_ = header.rtpTimestamp;
    }
    if (header.frameId != frameId_)
        return AddResult::kOtherFrame;
    // Completeness counts packets up to the first packet's max packet id; a
    // packet beyond it would let a frame with a hole pass as complete.
    if (header.packetId > maxPacketId_)
        return AddResult::kBeyondLastPacket;
    // Refusing repeats keeps the packet count and byte total exact; a retransmission counted twice
    // could hide a hole.
    if (packets_.count(header.packetId) != 0)
        return AddResult::kDuplicate;
    // Once packets from two ports have been mixed, the port stays 0.
    if (sourcePort != sourcePort_)
        sourcePort_ = 0;
    packets_.emplace(header.packetId, std::vector<uint8_t>(payload, payload + size));
    ++packetsReceived_;
    if (header.packetId > highestPacketId_)
        highestPacketId_ = header.packetId;
    totalBytes_ += size;
    return AddResult::kAdded;
}

bool PartialFrame::IsComplete() const
{
    // Ids are unique and none exceeds the maximum, so equal counts mean no holes: a maximum id of
    // 2 needs three packets.
    return !packets_.empty() && packetsReceived_ == maxPacketId_ + 1;
}

std::set<uint16_t> PartialFrame::MissingPackets(bool isNewestFrame, size_t limit) const
{
    std::set<uint16_t> missing;
    // For the newest frame, packets above the highest id seen may still be on their way and are
    // not reported. With 0 and 3 stored and a maximum of 5, the newest frame reports 1 and 2, an
    // older one 1, 2, 4 and 5.
    const uint32_t bound = isNewestFrame ? highestPacketId_ : maxPacketId_;
    // Walks the stored ids alongside, so the cost follows what is held and
    // what is reported, not the announced packet count.
    auto stored = packets_.begin();
    // The counter is 32 bits wide because the bound can be 65535, which a 16-bit counter could
    // never pass.
    for (uint32_t id = 0; id <= bound && missing.size() < limit;) {
        if (stored != packets_.end() && stored->first == id) {
            ++stored;
            ++id;
            continue;
        }
        const uint32_t next = stored != packets_.end() ? std::min<uint32_t>(stored->first, bound + 1) : bound + 1;
        for (; id < next && missing.size() < limit; ++id)
            missing.insert(missing.end(), static_cast<uint16_t>(id));
    }
    return missing;
}

bool PartialFrame::Assemble(EncodedFrame* frame) const
{
    if (!IsComplete())
        return false;
    if (keyFrame_)
        frame->dependency = EncodedFrame::kKey;
    else if (referencedFrameId_ == frameId_)
        frame->dependency = EncodedFrame::kIndependent;
    else
        frame->dependency = EncodedFrame::kDependent;
    frame->frameId = frameId_;
    frame->referencedFrameId = referencedFrameId_;
    frame->rtpTimestamp = rtpTimestamp_;
    frame->newPlayoutDelayMs = newPlayoutDelayMs_;
    frame->sourcePort = sourcePort_;
    frame->data.clear();
    frame->data.reserve(totalBytes_);
    // The map iterates by packet id, so the bytes join in frame order whatever order they arrived
    // in.
    for (const auto& [id, bytes] : packets_)
        frame->data.insert(frame->data.end(), bytes.begin(), bytes.end());
    return true;
}

} // namespace orvanti::rembrel::sdk
