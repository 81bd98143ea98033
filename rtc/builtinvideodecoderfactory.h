#pragma once

#include "rtc/videocodecfactory.h"

// The software decoders: libvpx for VP8, libavcodec for H.264. Names are
// compared without regard to case.
class BuiltinVideoDecoderFactory : public qvrtc::VideoDecoderFactory {
public:
    std::vector<qvrtc::SdpVideoFormat> GetSupportedFormats() const override;
    std::unique_ptr<qvrtc::VideoDecoder> CreateVideoDecoder(const qvrtc::SdpVideoFormat& format) override;
};
