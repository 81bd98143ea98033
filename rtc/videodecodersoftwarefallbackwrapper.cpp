/*
 * Routes decoder calls to whichever of two decoders m_active names. Configure tries the hardware
 * one unless software is forced, and Decode submits each hardware result to m_policy, which
 * decides whether to stay. A switch runs through initFallbackDecoder, which sets up the software
 * decoder from the stored m_settings and m_callback. After a switch, only another Configure can
 * bring the hardware decoder back.
 */
#include "rtc/videodecodersoftwarefallbackwrapper.h"

#include <QDebug>

namespace qvrtc {

VideoDecoderSoftwareFallbackWrapper::VideoDecoderSoftwareFallbackWrapper(std::unique_ptr<VideoDecoder> software,
                                                                         std::unique_ptr<VideoDecoder> hardware,
                                                                         bool forceSoftware)
    : m_software(std::move(software))
    , m_hardware(std::move(hardware))
    , m_forceSoftware(forceSoftware)
{
}

VideoDecoderSoftwareFallbackWrapper::~VideoDecoderSoftwareFallbackWrapper()
{
    // Runs while both decoders still exist, and does nothing more if Release was already called.
    Release();
}

bool VideoDecoderSoftwareFallbackWrapper::Configure(const Settings& settings)
{
    // Kept because the software decoder may need the same settings much later, in the middle of a
    // stream.
    m_settings = settings;
    m_policy.reset();
    if (!m_forceSoftware && m_hardware->Configure(settings)) {
        m_active = Active::Hardware;
        if (m_callback)
            m_hardware->RegisterDecodeCompleteCallback(m_callback);
        return true;
    }
    return initFallbackDecoder();
}

bool VideoDecoderSoftwareFallbackWrapper::initFallbackDecoder()
{
    qWarning() << "Decoder falling back to software decoding.";
    // Reached with forceSoftware too, so the hardware decoder must not be null even then. Setting
    // None before configuring means that a failed fallback leaves Decode answering UNINITIALIZED.
    m_hardware->Release();
    m_active = Active::None;
    if (!m_software->Configure(m_settings)) {
        qWarning() << "Failed to initialize software-decoder fallback.";
        return false;
    }
    // An earlier registration reached only the decoder active at that time, so the software
    // decoder has to be given the callback here.
    if (m_callback)
        m_software->RegisterDecodeCompleteCallback(m_callback);
    m_active = Active::Fallback;
    return true;
}

int32_t VideoDecoderSoftwareFallbackWrapper::Decode(const EncodedImage& image, bool missingFrames,
                                                    int64_t renderTimeMs)
{
    switch (m_active) {
    case Active::None:
        return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    case Active::Hardware: {
        const int32_t result = m_hardware->Decode(image, missingFrames, renderTimeMs);
        if (m_policy.onPrimaryResult(result, image.frameType == VideoFrameType::kVideoFrameKey)
            == DecoderFallbackPolicy::Decision::Keep)
            return result;
        // If the software decoder cannot start, the caller gets the hardware result for this
        // picture and UNINITIALIZED for the following ones.
        if (!initFallbackDecoder())
            return result;
        // This picture goes to the software decoder as the first of its stream.
        return m_software->Decode(image, missingFrames, renderTimeMs);
    }
    case Active::Fallback:
        return m_software->Decode(image, missingFrames, renderTimeMs);
    }
    return WEBRTC_VIDEO_CODEC_ERROR;
}

int32_t VideoDecoderSoftwareFallbackWrapper::RegisterDecodeCompleteCallback(DecodedImageCallback* callback)
{
    // Remembered even when no decoder is active; Configure then hands it on.
    m_callback = callback;
    VideoDecoder* decoder = active();
    return decoder ? decoder->RegisterDecodeCompleteCallback(callback) : WEBRTC_VIDEO_CODEC_OK;
}

int32_t VideoDecoderSoftwareFallbackWrapper::Release()
{
    // The decoder must be looked up before m_active is cleared, or there would be nothing left to
    // release.
    VideoDecoder* decoder = active();
    m_active = Active::None;
    return decoder ? decoder->Release() : WEBRTC_VIDEO_CODEC_OK;
}

int32_t VideoDecoderSoftwareFallbackWrapper::Flush()
{
    VideoDecoder* decoder = active();
    return decoder ? decoder->Flush() : WEBRTC_VIDEO_CODEC_UNINITIALIZED;
}

const char* VideoDecoderSoftwareFallbackWrapper::ImplementationName() const
{
    VideoDecoder* decoder = active();
    return decoder ? decoder->ImplementationName() : "unknown";
}

VideoDecoder* VideoDecoderSoftwareFallbackWrapper::active() const
{
    switch (m_active) {
    case Active::Hardware:
        return m_hardware.get();
    case Active::Fallback:
        return m_software.get();
    case Active::None:
        break;
    }
    return nullptr;
}

} // namespace qvrtc
