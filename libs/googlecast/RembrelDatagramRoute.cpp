#include "libs/googlecast/RembrelDatagramRoute.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr size_t kRtcpHeaderBytes = 8;
constexpr size_t kRtpHeaderBytes = 12;
constexpr uint8_t kFirstRtcpType = 194;
constexpr uint8_t kLastRtcpType = 210;

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

} // namespace

RoutedDatagram RouteDatagram(const uint8_t* data, size_t length, uint32_t videoSsrc, uint32_t audioSsrc)
{
    uint32_t ssrc;
    if (length >= kRtcpHeaderBytes && data[1] >= kFirstRtcpType && data[1] <= kLastRtcpType)
        ssrc = ReadBigEndian32(data + 4);
    else if (length >= kRtpHeaderBytes)
        ssrc = ReadBigEndian32(data + 8);
    else
        return {DatagramRoute::kInvalid, 0};
    if (ssrc == videoSsrc)
        return {DatagramRoute::kVideo, ssrc};
    if (ssrc == audioSsrc)
        return {DatagramRoute::kAudio, ssrc};
    return {DatagramRoute::kUnknownSsrc, ssrc};
}

} // namespace orvanti::rembrel::sdk
