// Which UDP port of the sender's address feeds its streams. Free until a
// video frame from one port assembles and passes its codec check, then pinned
// to that port; a move to another port is taken when a whole key frame from
// it passes the same check. Used by the data thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "libs/googlecast/RembrelFrameReceiver.h"

namespace orvanti::rembrel::sdk {

class SourcePortPin {
public:
    // What a candidate port's key frame may hold before it starts over.
    static constexpr size_t kMaxProbePackets = 2048;
    static constexpr size_t kMaxProbeBytes = 4u * 1024u * 1024u;

    // `video` is the stream's settings, copied without its socket. What the
    // probe holds is bounded by the limits above, apart from the sender's budget.
    explicit SourcePortPin(const FrameReceiverSettings& video);

    uint16_t Pinned() const { return pinned_; }
    bool Accepts(uint16_t port) const { return pinned_ == 0 || port == pinned_; }
    // After the video stream wrote a frame from `port` (0: unknown): pins the
    // first port.
    void FrameFrom(uint16_t port);
    // A datagram from a port the pin does not accept. True when it completed
    // a key frame from that port which passes the check: the port is pinned
    // then, and TakeHeld gives that frame's datagrams for the video stream.
    bool Probe(uint16_t port, const uint8_t* datagram, size_t length);
    std::vector<std::vector<uint8_t>> TakeHeld();

private:
    void StartOver(uint16_t port);

    FrameReceiverSettings settings_;
    uint16_t pinned_ = 0;
    uint16_t candidate_ = 0;
    std::unique_ptr<FrameReceiver> probe_;
    std::vector<std::vector<uint8_t>> held_;
    size_t heldBytes_ = 0;
    std::vector<uint8_t> frame_;
};

} // namespace orvanti::rembrel::sdk
