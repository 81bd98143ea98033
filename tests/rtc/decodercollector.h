#pragma once

// Collects what a decoder hands out: one MD5 per picture (as ffmpeg's
// framemd5 writes it) and the RTP timestamp it carried.
#include "mediatestkit.h"

#include "rtc/videodecoder.h"
#include "rtc/videosource.h"

#include <QStringList>

#include <vector>

class DecoderCollector : public qvrtc::DecodedImageCallback {
public:
    int32_t Decoded(qvrtc::VideoFrame& frame) override
    {
        types.push_back(static_cast<int>(frame.buffer->type()));
        rtpTimestamps.push_back(frame.rtpTimestamp);
        colorSpaces.push_back(frame.colorSpace);
        if (const auto picture = qvrtc::toMediafluxFrame(frame))
            hashes << mediatest::frameMd5(*picture);
        else
            hashes << QStringLiteral("unconvertible");
        return 0;
    }

    QStringList hashes;
    std::vector<int> types;
    std::vector<uint32_t> rtpTimestamps;
    std::vector<std::optional<qvrtc::ColorSpace>> colorSpaces;
};
