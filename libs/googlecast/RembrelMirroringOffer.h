// The mirroring OFFER read into the two stream descriptions the receiver
// keeps, and the ANSWER text that names the chosen streams.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "libs/googlecast/RembrelJsonWriter.h"

namespace orvanti::rembrel::sdk {

// One received stream; written only while no data thread runs.
struct FrameReceiverSettings {
    uint32_t receiverSsrc = 0;
    uint32_t senderSsrc = 0;
    int32_t maxDelayMs = 100;
    int32_t rtpPayloadType = -1;
    int32_t rtpTimebase = 0;
    int32_t channels = 0;
    double targetFrameRate = 0.0;
    int32_t codec = 0;
    std::vector<uint8_t> aesKey;
    std::vector<uint8_t> aesIvMask;
    int socket = -1;
    sockaddr_in senderAddress{};
    int32_t width = 0;
    int32_t height = 0;
    int32_t sampleRate = 0;
};

enum RembrelCodec : int32_t {
    kCodecOpus = 1,
    kCodecPcm = 2,
    kCodecAac = 3,
    kCodecAudioRemoting = 4,
    kCodecVp8 = 6,
    kCodecH264 = 7,
    kCodecVideoRemoting = 8,
};

int32_t AudioCodecFromName(const std::string& name);
int32_t VideoCodecFromName(const std::string& name);

// What one OFFER chose. A stream keeps index -1 when none of its kind was
// usable; the settings of an unchosen kind are left as they were.
struct MirroringOffer {
    int32_t seqNum = 0;
    int32_t senderUdpPort = 0;
    int32_t audioIndex = -1;
    int32_t videoIndex = -1;
};

// Reads `payload` (the OFFER message) into `offer` and the chosen streams'
// settings; the video picture size goes to `width` and `height`.
void ReadMirroringOffer(const Json& payload, MirroringOffer* offer, FrameReceiverSettings* audio,
                        FrameReceiverSettings* video, int32_t* width, int32_t* height);

// Whether the chosen streams are ones the intake delivers.
bool OfferHasPlayableStream(const MirroringOffer& offer, const FrameReceiverSettings& audio,
                            const FrameReceiverSettings& video);

std::string AnswerText(const MirroringOffer& offer, const FrameReceiverSettings& audio,
                       const FrameReceiverSettings& video, int port);
std::string ErrorAnswerText(int32_t seqNum);

} // namespace orvanti::rembrel::sdk
