/*
 * Decides when the sender's stream may move to another UDP port. The first port passed to
 * FrameFrom is pinned. Probe feeds datagrams from another port to a separate FrameReceiver, so the
 * live stream's state stays untouched until a key frame proves the new port. The datagrams are
 * also kept, and TakeHeld hands them over after a successful Probe.
 */
#include "libs/googlecast/RembrelSourcePort.h"

#include "libs/googlecast/RembrelBytes.h"
#include "libs/googlecast/RembrelDatagramRoute.h"
#include "libs/googlecast/RembrelReceiverEventLog.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr size_t kCastHeaderEnd = 19;
constexpr size_t kProbeFrameBytes = 1048576;

} // namespace

SourcePortPin::SourcePortPin(const FrameReceiverSettings& video)
    : settings_(video)
{
    // The probe sends no reports: its stream is not yet the sender's.
    settings_.socket = -1;
    settings_.senderAddress.sin_port = 0;
}

void SourcePortPin::FrameFrom(uint16_t port)
{
    // Zero in pinned_ means no pin, and later frames never replace an existing one; only Probe
    // does that.
    if (pinned_ == 0 && port != 0)
        pinned_ = port;
}

void SourcePortPin::StartOver(uint16_t port)
{
    candidate_ = port;
    probe_.reset();
    probe_ = std::make_unique<FrameReceiver>(settings_, kEventMediaVideo);
    held_.clear();
    heldBytes_ = 0;
}

bool SourcePortPin::Probe(uint16_t port, const uint8_t* datagram, size_t length)
{
    // Only the video stream's key-frame packets can move the stream.
    if (length < kCastHeaderEnd || IsRtcpPacketType(datagram[1])
        || ReadBigEndian32(datagram + 8) != settings_.senderSsrc || (datagram[12] & 0x80) == 0)
        return false;
    // A successful probe leaves candidate_ at 0, so the next nonzero port builds a new receiver
    // before probe_ is used again.
    if (port != candidate_ || held_.size() >= kMaxProbePackets || heldBytes_ + length > kMaxProbeBytes)
        StartOver(port);
    held_.emplace_back(datagram, datagram + length);
    heldBytes_ += length;
    if (!probe_->ReceivePacket(datagram, length, port))
        return false;
    frame_.resize(kProbeFrameBytes);
    size_t written = 0;
    int64_t playoutUs = 0;
    bool key = false;
    if (probe_->PullFrame(frame_.data(), frame_.size(), &written, &playoutUs, &key) != FrameReceiver::kFrameWritten
        || !key || probe_->LastFrameSourcePort() != port)
        return false;
    pinned_ = port;
    candidate_ = 0;
    probe_.reset();
    // Assigning an empty vector gives back the 1 MiB buffer, which clear() would keep allocated.
    frame_ = std::vector<uint8_t>();
    return true;
}

std::vector<std::vector<uint8_t>> SourcePortPin::TakeHeld()
{
    std::vector<std::vector<uint8_t>> held;
    held.swap(held_);
    heldBytes_ = 0;
    return held;
}

} // namespace orvanti::rembrel::sdk
