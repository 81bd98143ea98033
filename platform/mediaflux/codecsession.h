#pragma once

#include "platform/mediaflux/videoframe.h"

#include <functional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace mediaflux {

// One libavcodec decoder: compressed pictures in, planar 4:2:0 frames out
// (over the decoder's buffers, which each frame keeps referenced).
// Not thread-safe; each decoder drives its own session from one thread.
class CodecSession {
public:
    using FrameSink = std::function<void(const std::shared_ptr<VideoDataFrame>&)>;

    CodecSession();
    ~CodecSession();
    CodecSession(const CodecSession&) = delete;
    CodecSession& operator=(const CodecSession&) = delete;

    // `lowDelay` hands each picture out at once, before reordering is known;
    // without it B-frame streams come out complete and in display order.
    bool open(VideoCodec codec, bool lowDelay = true);
    void close();
    bool isOpen() const { return m_context != nullptr; }

    // Pictures larger than this are dropped (with a warning) before they are
    // handed out of the decoder; 0 for no limit.
    void setMaxPictureSize(int width, int height);

    // False when the decoder refused the bytes. Decoded frames go to `sink`.
    // Codec configuration (parameter sets) is kept and sent with the next picture.
    bool decode(const EncodedVideoFrame& frame, const FrameSink& sink);
    // Hands out the pictures still held for reordering; the session then takes
    // a new stream.
    void drain(const FrameSink& sink);

private:
    void receive(const FrameSink& sink);
    // The received picture as a frame over the decoder's own planes, tagged
    // with the stream's colour matrix and range.
    void handOut(const FrameSink& sink);

    VideoCodec m_codec = VIDEO_CODEC_NONE;
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    // The picture's bytes plus the zeroed tail libavcodec's bit reader may touch.
    std::vector<uint8_t> m_padded;
    // Parameter sets handed over on their own, waiting for the next picture.
    std::vector<uint8_t> m_config;
    int m_maxWidth = 0;
    int m_maxHeight = 0;
    // The size last refused, so that a run of such pictures is logged once.
    int m_refusedWidth = 0;
    int m_refusedHeight = 0;
};

} // namespace mediaflux
