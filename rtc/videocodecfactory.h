#pragma once

#include "rtc/sdpvideoformat.h"
#include "rtc/videodecoder.h"

#include <QString>

#include <memory>
#include <vector>

namespace qvrtc {

class VideoDecoderFactory {
public:
    virtual ~VideoDecoderFactory() = default;
    virtual std::vector<SdpVideoFormat> GetSupportedFormats() const = 0;
    // Unsupported with reference scaling; otherwise the same codec as a supported format.
    virtual bool QueryCodecSupport(const SdpVideoFormat& format, bool referenceScaling) const;
    // Null when the format cannot be decoded.
    virtual std::unique_ptr<VideoDecoder> CreateVideoDecoder(const SdpVideoFormat& format) = 0;
};

// Encoders are GStreamer elements: a factory answers with the description of
// the encoder and payloader (gst-launch syntax), empty for a format it
// cannot encode.
class VideoEncoderFactory {
public:
    virtual ~VideoEncoderFactory() = default;
    virtual std::vector<SdpVideoFormat> GetSupportedFormats() const = 0;
    virtual std::vector<SdpVideoFormat> GetImplementations() const { return GetSupportedFormats(); }
    virtual bool QueryCodecSupport(const SdpVideoFormat& format, bool referenceScaling) const;
    virtual QString CreateVideoEncoder(const SdpVideoFormat& format) = 0;
};

} // namespace qvrtc
