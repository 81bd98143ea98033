// Which stream a datagram on the mirroring port belongs to: RTCP carries the
// sender's SSRC at offset 4, RTP at offset 8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvanti::rembrel::sdk {

enum class DatagramRoute { kVideo, kAudio, kInvalid, kUnknownSsrc };

struct RoutedDatagram {
    DatagramRoute route;
    uint32_t ssrc; // 0 for kInvalid
};

// RTCP packet types, which RTP payload types with the marker bit cannot take.
inline bool IsRtcpPacketType(uint8_t type)
{
    return type >= 194 && type <= 210;
}

RoutedDatagram RouteDatagram(const uint8_t* data, size_t length, uint32_t videoSsrc, uint32_t audioSsrc);

} // namespace orvanti::rembrel::sdk
