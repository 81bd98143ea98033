/*
 * Feeds compressed pictures to a mediaflux decoder and turns what it delivers into VideoFrame
 * objects for the registered callback. Decode files each picture's timestamps in m_timestamps and
 * sends the resulting key along as the picture's timestamp; onDecodedFrame uses the key on the
 * returning frame to find them again. Configure must succeed before Decode, and after Release,
 * Decode answers uninitialized until the next Configure.
 */
#include "rtc/hardwarevideodecoder.h"

#include "rtc/colorspacemapping.h"
#include "rtc/videobuffermediaflux.h"

#include <QDebug>

#include <climits>

namespace qvrtc {

namespace {

mediaflux::VideoCodec mediafluxCodec(VideoCodecType type)
{
    switch (type) {
    case kVideoCodecH264:
        return mediaflux::VIDEO_CODEC_H264;
    case kVideoCodecVP8:
        return mediaflux::VIDEO_CODEC_VP8;
    case kVideoCodecVP9:
        return mediaflux::VIDEO_CODEC_VP9;
    default:
        return mediaflux::VIDEO_CODEC_NONE;
    }
}

} // namespace

HardwareVideoDecoder::HardwareVideoDecoder(int parameter)
    : m_parameter(parameter)
{
}

HardwareVideoDecoder::~HardwareVideoDecoder()
{
    Release();
}

bool HardwareVideoDecoder::Configure(const Settings& settings)
{
    qDebug() << Q_FUNC_INFO << "Hardware video decoder";
    const mediaflux::VideoCodec codec = mediafluxCodec(settings.codecType);
    // Refusing an unsupported codec before releaseDecoder leaves a decoder configured earlier in
    // place, along with its timestamps.
    if (codec == mediaflux::VIDEO_CODEC_NONE)
        return false;
    releaseDecoder();
    m_timestamps.clear();
    m_codec = codec;

    mediaflux::VideoDecoder::Config config;
    config.reserved = 0;
    config.codec = codec;
    // Pictures come out complete and in display order, B-frames included.
    config.lowLatency = false;
    config.parameter = m_parameter;
    config.maxWidth = settings.maxRenderWidth;
    config.maxHeight = settings.maxRenderHeight;
    m_decoder.reset(mediaflux::DecoderFactory::createVideoDecoder(config, this));
    if (!m_decoder) {
        qDebug() << Q_FUNC_INFO << "m_decoder is null";
        return false;
    }
    return m_decoder->init(config, this) == mediaflux::VideoDecoder::kOk;
}

int32_t HardwareVideoDecoder::Decode(const EncodedImage& image, bool, int64_t renderTimeMs)
{
    if (!m_decoder)
        return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    if (!image.data || image.size == 0)
        return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    if (image.size > static_cast<size_t>(INT_MAX))
        return WEBRTC_VIDEO_CODEC_ERROR;
    // Set before decode is called, because onDecodedFrame can run inside that call and falls back
    // on these values.
    m_lastRtpTimestamp = image.rtpTimestamp;
    m_lastRenderTimeMs = renderTimeMs;
    m_statedColours = image.colorSpace;
    const int64_t key = m_timestamps.insert(image.rtpTimestamp, renderTimeMs);
    // Only borrowed: the mediaflux decoder is done with the bytes when decode returns.
    auto frame = std::make_shared<mediaflux::EncodedVideoFrame>(image.data, image.size, key, image.encodedWidth,
                                                                image.encodedHeight, false);
    if (m_decoder->decode(frame) == mediaflux::VideoDecoder::kRefused)
        return WEBRTC_VIDEO_CODEC_ERROR;
    // Refused pictures are not counted. Frames delivered inside decode raise m_delivered first, so
    // the two counters can be briefly out of step.
    ++m_submitted;
    return WEBRTC_VIDEO_CODEC_OK;
}

int32_t HardwareVideoDecoder::Flush()
{
    if (!m_decoder)
        return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    // Flushing before clearing lets a frame delivered during the flush still find its timestamps.
    m_decoder->flush();
    m_timestamps.clear();
    return WEBRTC_VIDEO_CODEC_OK;
}

int32_t HardwareVideoDecoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback)
{
    m_callback = callback;
    return WEBRTC_VIDEO_CODEC_OK;
}

void HardwareVideoDecoder::onDecodedFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame)
{
    // Counts deliveries, so frames dropped just below for want of a callback are included.
    ++m_delivered;
    if (!m_callback || !frame)
        return;
    VideoFrame out;
    // With B-frames the frame coming out need not belong to the picture just submitted, so the key
    // decides; the last submitted timestamps serve only when the key is unknown.
    const std::optional<FrameTimestamps::Entry> stamps = m_timestamps.take(frame->timestamp);
    out.rtpTimestamp = stamps ? stamps->rtpTimestamp : m_lastRtpTimestamp.load();
    // Milliseconds become microseconds: a render time of 40 gives 40000.
    out.timestampUs = (stamps ? stamps->renderTimeMs : m_lastRenderTimeMs.load()) * 1000;
    out.rotation = kVideoRotation_0;
    if (m_codec == mediaflux::VIDEO_CODEC_VP8) {
        // VP8 carries no colours of its own: what the sender states holds over
        // the decoder's BT.601 assumption.
        frame = withStatedColours(std::move(frame), m_statedColours);
    }
    out.buffer = std::make_shared<VideoBufferMediaflux>(std::move(frame));
    m_callback->Decoded(out);
}

void HardwareVideoDecoder::onFormatChanged(int, int, int) {}

void HardwareVideoDecoder::releaseDecoder()
{
    if (m_decoder) {
        // Closing needs the object alive, so it precedes the reset. The null left behind turns a
        // second release into a no-op.
        m_decoder->close();
        m_decoder.reset();
    }
}

int32_t HardwareVideoDecoder::Release()
{
    if (m_decoder) {
        qDebug() << Q_FUNC_INFO << "Hardware video decoder";
        releaseDecoder();
    }
    return WEBRTC_VIDEO_CODEC_OK;
}

} // namespace qvrtc
