#pragma once

#include "rtc/frametimestamps.h"
#include "rtc/videodecoder.h"

#include "platform/mediaflux/videodecoder.h"

#include <atomic>
#include <memory>

namespace qvrtc {

// The primary decoder of remote H.264, VP8 and VP9 streams: hands each picture
// to a mediaflux decoder and passes its frames on without copying them
// (`VideoBufferMediaflux`). Configure, Decode and Release come one at a time;
// onDecodedFrame comes from the mediaflux decoder, which delivers on the
// thread that called Decode, before Decode returns.
class HardwareVideoDecoder : public VideoDecoder, public mediaflux::VideoDecoderClient {
public:
    explicit HardwareVideoDecoder(int parameter = 0);
    ~HardwareVideoDecoder() override;

    bool Configure(const Settings& settings) override;
    int32_t Decode(const EncodedImage& image, bool missingFrames, int64_t renderTimeMs) override;
    int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
    int32_t Release() override;
    const char* ImplementationName() const override { return "HardwareVideoDecoder"; }
    int32_t Flush() override;

    void onDecodedFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame) override;
    void onFormatChanged(int width, int height, int colorFormat) override;

    uint64_t submittedImages() const { return m_submitted; }
    uint64_t deliveredFrames() const { return m_delivered; }

private:
    void releaseDecoder();

    DecodedImageCallback* m_callback = nullptr;
    std::unique_ptr<mediaflux::VideoDecoder> m_decoder; // null until configured
    const int m_parameter;
    // The last submitted image's timestamps, for a frame whose own are unknown.
    std::atomic<uint32_t> m_lastRtpTimestamp{0};
    std::atomic<int64_t> m_lastRenderTimeMs{0};
    std::atomic<uint64_t> m_submitted{0};
    std::atomic<uint64_t> m_delivered{0};
    FrameTimestamps m_timestamps;
    mediaflux::VideoCodec m_codec = mediaflux::VIDEO_CODEC_NONE;
    std::optional<ColorSpace> m_statedColours; // as the sender last stated them
};

} // namespace qvrtc
