#pragma once

#include "platform/mediaflux/codecsession.h"
#include "platform/mediaflux/videoframe.h"

namespace mediaflux {

class VideoDecoderClient {
public:
    virtual ~VideoDecoderClient();
    // Once per decoded picture, on the thread that called `decode`.
    virtual void onDecodedFrame(std::shared_ptr<VideoDataFrame> frame) = 0;
    // Width, height and colour format of the pictures that follow.
    virtual void onFormatChanged(int width, int height, int colorFormat) = 0;
};

// Decodes on the caller's thread: `decode` returns after the picture's frames
// reached the client, so the encoded bytes need only live through the call.
class VideoDecoder {
public:
    struct Config {
        int reserved = 0;
        VideoCodec codec = VIDEO_CODEC_H264;
        bool lowLatency = true;
        int parameter = 0;
        // Larger pictures are dropped with a warning; 0 for no limit.
        int maxWidth = 0;
        int maxHeight = 0;
    };

    static constexpr int kOk = 0;
    static constexpr int kFailed = -1;
    static constexpr int kRefused = 267;

    VideoDecoder();
    virtual ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    virtual int init(const Config& config, VideoDecoderClient* client);
    virtual void close();
    // kRefused when the decoder is not initialised or rejected the picture.
    virtual int decode(const std::shared_ptr<EncodedVideoFrame>& frame);
    // End of stream: hands the pictures held back for reordering to the
    // client; the decoder then takes a new stream.
    virtual void flush();

private:
    void deliver(const std::shared_ptr<VideoDataFrame>& frame);

    CodecSession m_session;
    Config m_config;
    VideoDecoderClient* m_client = nullptr;
    int m_width = 0;
    int m_height = 0;
};

class DecoderFactory {
public:
    // A new decoder owned by the caller, or null when the codec cannot be decoded.
    static VideoDecoder* createVideoDecoder(const VideoDecoder::Config& config, VideoDecoderClient* client);
};

} // namespace mediaflux
