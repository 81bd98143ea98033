/*
 * Decodes compressed pictures through a codec session and passes the results to a client. The
 * session hands its pictures to deliver during decode and flush, and deliver announces a new size
 * before the first frame that has it. A non-null client marks the decoder as initialised: without
 * one, decode refuses and flush does nothing.
 */
#include "platform/mediaflux/videodecoder.h"

#include <QDebug>

namespace mediaflux {

VideoDecoderClient::~VideoDecoderClient() = default;

VideoDecoder::VideoDecoder() = default;

VideoDecoder::~VideoDecoder()
{
    close();
}

int VideoDecoder::init(const Config& config, VideoDecoderClient* client)
{
    close();
    if (!client || !m_session.open(config.codec, config.lowLatency))
        return kFailed;
    // Set only once the session is open, so a failed init leaves the decoder closed.
    m_config = config;
    m_client = client;
    m_session.setMaxPictureSize(config.maxWidth, config.maxHeight);
    return kOk;
}

void VideoDecoder::close()
{
    m_session.close();
    m_client = nullptr;
    // No valid picture is 0 x 0, so the first one after the next init is announced even at the old
    // size.
    m_width = m_height = 0;
}

int VideoDecoder::decode(const std::shared_ptr<EncodedVideoFrame>& frame)
{
    if (!m_client || !frame)
        return kRefused;
    if (!m_session.decode(*frame, [this](const std::shared_ptr<VideoDataFrame>& f) { deliver(f); }))
        return kRefused;
    return kOk;
}

void VideoDecoder::flush()
{
    if (m_client)
        m_session.drain([this](const std::shared_ptr<VideoDataFrame>& f) { deliver(f); });
}

void VideoDecoder::deliver(const std::shared_ptr<VideoDataFrame>& frame)
{
    // Pictures over the configured maximum never get here (the session drops them).
    if (frame->width != m_width || frame->height != m_height) {
        m_width = frame->width;
        m_height = frame->height;
        m_client->onFormatChanged(m_width, m_height, frame->colorFormat);
    }
    m_client->onDecodedFrame(frame);
}

VideoDecoder* DecoderFactory::createVideoDecoder(const VideoDecoder::Config& config, VideoDecoderClient* client)
{
    auto* decoder = new VideoDecoder();
    if (decoder->init(config, client) != VideoDecoder::kOk) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

} // namespace mediaflux
