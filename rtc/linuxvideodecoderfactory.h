#pragma once

#include "rtc/builtinvideodecoderfactory.h"

#include <QMutex>

namespace qvrtc {

// The receiver's decoder choice: every H.264, VP8 and VP9 stream gets the
// hardware decoder, behind the software-fallback wrapper where a software
// decoder exists. Names are compared exactly. The two lists are rebuilt by
// each GetSupportedFormats; a decoder asked for before the first call is
// not made. Any thread.
class LinuxVideoDecoderFactory : public VideoDecoderFactory {
public:
    LinuxVideoDecoderFactory();

    std::vector<SdpVideoFormat> GetSupportedFormats() const override;
    std::unique_ptr<VideoDecoder> CreateVideoDecoder(const SdpVideoFormat& format) override;

private:
    static bool containsName(const std::vector<SdpVideoFormat>& formats, const QString& name);

    std::unique_ptr<BuiltinVideoDecoderFactory> m_builtin;
    mutable QMutex m_mutex; // guards the two lists
    mutable std::vector<SdpVideoFormat> m_softwareFormats;
    mutable std::vector<SdpVideoFormat> m_hardwareFormats;
};

} // namespace qvrtc
