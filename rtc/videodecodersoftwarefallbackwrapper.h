#pragma once

#include "rtc/decoderfallbackpolicy.h"
#include "rtc/videodecoder.h"

#include <memory>

namespace qvrtc {

// Decodes with the hardware decoder and moves the stream to the software
// decoder for good when the hardware one cannot be configured or the
// fallback policy says so. Called one operation at a time.
class VideoDecoderSoftwareFallbackWrapper : public VideoDecoder {
public:
    // `forceSoftware` skips the hardware decoder from the start.
    VideoDecoderSoftwareFallbackWrapper(std::unique_ptr<VideoDecoder> software, std::unique_ptr<VideoDecoder> hardware,
                                        bool forceSoftware = false);
    ~VideoDecoderSoftwareFallbackWrapper() override;

    bool Configure(const Settings& settings) override;
    int32_t Decode(const EncodedImage& image, bool missingFrames, int64_t renderTimeMs) override;
    int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
    int32_t Release() override;
    const char* ImplementationName() const override;
    int32_t Flush() override;

    bool usingFallback() const { return m_active == Active::Fallback; }

private:
    enum class Active { None, Hardware, Fallback };

    bool initFallbackDecoder();
    VideoDecoder* active() const;

    std::unique_ptr<VideoDecoder> m_software;
    std::unique_ptr<VideoDecoder> m_hardware;
    const bool m_forceSoftware;
    Active m_active = Active::None;
    Settings m_settings;
    DecodedImageCallback* m_callback = nullptr;
    DecoderFallbackPolicy m_policy;
};

} // namespace qvrtc
