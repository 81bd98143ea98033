#pragma once

#include "rtc/builtinvideoencoderfactory.h"

#include <memory>

namespace qvrtc {

// The receiver's encoder choice: the software encoders as they are.
class LinuxVideoEncoderFactory : public VideoEncoderFactory {
public:
    explicit LinuxVideoEncoderFactory(int bitrateKbps);

    std::vector<SdpVideoFormat> GetSupportedFormats() const override;
    bool QueryCodecSupport(const SdpVideoFormat& format, bool referenceScaling) const override;
    QString CreateVideoEncoder(const SdpVideoFormat& format) override;

private:
    std::unique_ptr<BuiltinVideoEncoderFactory> m_builtin;
};

} // namespace qvrtc
