// The packets of one encoded frame as they arrive, and the whole frame they
// assemble into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "libs/googlecast/RembrelRtpParser.h"

namespace orvanti::rembrel::sdk {

class EncodedFrame {
public:
    enum Dependency : int32_t { kUnknown = 0, kDependent = 1, kIndependent = 2, kKey = 3 };

    virtual ~EncodedFrame() = default;

    int32_t dependency = kUnknown;
    int64_t frameId = kNullFrameId;
    int64_t referencedFrameId = kNullFrameId;
    int64_t rtpTimestamp = 0;
    int64_t referenceTimeUs = 0;
    uint16_t newPlayoutDelayMs = 0;
    // The UDP port all its packets came from; 0 when unknown or mixed.
    uint16_t sourcePort = 0;
    std::vector<uint8_t> data;
};

class PartialFrame {
public:
    enum class AddResult { kAdded, kDuplicate, kOtherFrame, kBeyondLastPacket };

    // `sourcePort`: the UDP port the packet came from, 0 when unknown.
    AddResult AddPacket(const uint8_t* payload, size_t size, const CastRtpHeader& header, uint16_t sourcePort = 0);
    bool IsComplete() const;
    // At most `limit` ids, the lowest first.
    std::set<uint16_t> MissingPackets(bool isNewestFrame, size_t limit = SIZE_MAX) const;
    bool Assemble(EncodedFrame* frame) const;

    int64_t FrameId() const { return frameId_; }
    int64_t ReferencedFrameId() const { return referencedFrameId_; }
    bool KeyFrame() const { return keyFrame_; }
    size_t TotalBytes() const { return totalBytes_; }
    size_t PacketCount() const { return packets_.size(); }

private:
    int64_t frameId_ = kNullFrameId;
    uint16_t maxPacketId_ = 0;
    uint16_t packetsReceived_ = 0;
    uint16_t highestPacketId_ = 0;
    uint16_t newPlayoutDelayMs_ = 0;
    bool keyFrame_ = false;
    uint16_t sourcePort_ = 0;
    size_t totalBytes_ = 0;
    int64_t referencedFrameId_ = kNullFrameId;
    int64_t rtpTimestamp_ = 0;
    std::map<uint16_t, std::vector<uint8_t>> packets_;
};

} // namespace orvanti::rembrel::sdk
