/*
 * Assigns a datagram to the video or audio stream by its SSRC, checking the length before each
 * read.
 */
#include "libs/googlecast/RembrelDatagramRoute.h"

#include "libs/googlecast/RembrelBytes.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr size_t kRtcpHeaderBytes = 8;
constexpr size_t kRtpHeaderBytes = 12;

} // namespace

RoutedDatagram RouteDatagram(const uint8_t* data, size_t length, uint32_t videoSsrc, uint32_t audioSsrc)
{
    uint32_t ssrc;
    // Eight to eleven bytes that are not RTCP are too short for an RTP header and end up invalid.
    if (length >= kRtcpHeaderBytes && IsRtcpPacketType(data[1]))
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
