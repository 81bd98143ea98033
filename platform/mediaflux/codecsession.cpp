/*
 * Feeds compressed pictures to a libavcodec decoder and passes what comes out to the caller's
 * sink, on the calling thread and before the call returns. decode() joins waiting parameter sets
 * with the picture and sends them as one packet; receive() then empties the decoder, filters by
 * size and format, and handOut() wraps what is left. open() must succeed first. drain() ends a
 * stream but keeps the decoder for the next one, while close() gives everything up except the size
 * limits.
 */
#include "platform/mediaflux/codecsession.h"

#include <QDebug>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstring>
#include <thread>

namespace mediaflux {

namespace {

// An unsupported codec maps to NONE, for which no decoder is found, so open() fails there.
AVCodecID codecIdOf(VideoCodec codec)
{
    switch (codec) {
    case VIDEO_CODEC_H264:
        return AV_CODEC_ID_H264;
    case VIDEO_CODEC_VP8:
        return AV_CODEC_ID_VP8;
    case VIDEO_CODEC_VP9:
        return AV_CODEC_ID_VP9;
    default:
        return AV_CODEC_ID_NONE;
    }
}

ColorMatrix matrixOf(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT709:
        return COLOR_MATRIX_BT709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
        return COLOR_MATRIX_BT601;
    default:
        return COLOR_MATRIX_UNSPECIFIED;
    }
}

ColorRange rangeOf(const AVFrame& frame)
{
    // The J formats are full range whatever the stream's VUI says.
    if (frame.format == AV_PIX_FMT_YUVJ420P || frame.color_range == AVCOL_RANGE_JPEG)
        return COLOR_RANGE_FULL;
    return frame.color_range == AVCOL_RANGE_MPEG ? COLOR_RANGE_LIMITED : COLOR_RANGE_UNSPECIFIED;
}

// av_frame_free() wants the address of a pointer, which a shared_ptr deleter does not have; the
// parameter's own address serves.
void freeFrame(AVFrame* frame)
{
    av_frame_free(&frame);
}

} // namespace

CodecSession::CodecSession() = default;

CodecSession::~CodecSession()
{
    close();
}

// Reopening drops the previous decoder first. After a failure the session is closed, so isOpen()
// is false.
bool CodecSession::open(VideoCodec codec, bool lowDelay)
{
    close();
    m_codec = codec;
    const AVCodec* decoder = avcodec_find_decoder(codecIdOf(codec));
    if (!decoder) {
        qWarning() << Q_FUNC_INFO << "no decoder for codec" << codec;
        return false;
    }
    m_context = avcodec_alloc_context3(decoder);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_context || !m_packet || !m_frame) {
        close();
        return false;
    }
    // Slice threads keep the latency of a single thread; frame threads would
    // hold back one picture per thread.
    m_context->thread_type = FF_THREAD_SLICE;
    // hardware_concurrency() may return 0 when the count is unknown: 0 becomes 1 thread, 2 stays
    // 2, and 16 becomes 4.
    m_context->thread_count = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    if (lowDelay)
        m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(m_context, decoder, nullptr) < 0) {
        qWarning() << Q_FUNC_INFO << "cannot open decoder for codec" << codec;
        close();
        return false;
    }
    return true;
}

// The free functions accept null and reset the pointers, so this also works on a half-opened
// session and when called twice.
void CodecSession::close()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
    m_config.clear();
    m_refusedWidth = m_refusedHeight = 0;
}

bool CodecSession::decode(const EncodedVideoFrame& frame, const FrameSink& sink)
{
    // A packet's size is an int, hence the upper limit.
    if (!m_context || !frame.data() || frame.size() == 0 || frame.size() > INT32_MAX)
        return false;
    // Parameter sets alone make no picture, and libavcodec refuses a packet
    // without one: they ride with the next picture instead.
    if (frame.isCodecConfig) {
        // If the waiting sets would outgrow a packet, the older ones are dropped and only the
        // newest is kept.
        if (m_config.size() + frame.size() > INT32_MAX)
            m_config.clear();
        m_config.insert(m_config.end(), frame.data(), frame.data() + frame.size());
        return true;
    }
    // With 30 waiting bytes and a picture of 1000, the packet is 1030 bytes: the sets at offset 0,
    // the picture at 30, and the zeroed padding from 1030 on, which the packet size leaves out.
    const size_t size = m_config.size() + frame.size();
    if (size > INT32_MAX) {
        m_config.clear();
        return false;
    }
    // Callers' buffers carry no padding; the reader may run past the end.
    m_padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!m_config.empty())
        std::memcpy(m_padded.data(), m_config.data(), m_config.size());
    std::memcpy(m_padded.data() + m_config.size(), frame.data(), frame.size());
    std::memset(m_padded.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_config.clear();
    m_packet->data = m_padded.data();
    m_packet->size = static_cast<int>(size);
    m_packet->pts = frame.timestamp;
    // The packet owns no buffer, so libavcodec copies the bytes and m_padded can be reused for the
    // next picture. Pictures are collected even when this packet is refused, since earlier ones
    // may be ready.
    const int sent = avcodec_send_packet(m_context, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    receive(sink);
    return sent >= 0;
}

void CodecSession::drain(const FrameSink& sink)
{
    if (!m_context)
        return;
    // A null packet tells the decoder that the stream has ended, which releases the held pictures.
    // After that it accepts no input until it is flushed.
    if (avcodec_send_packet(m_context, nullptr) >= 0)
        receive(sink);
    avcodec_flush_buffers(m_context);
}

void CodecSession::setMaxPictureSize(int width, int height)
{
    m_maxWidth = width;
    m_maxHeight = height;
}

void CodecSession::receive(const FrameSink& sink)
{
    // Ends when the decoder needs more input, has finished or fails. Taking every ready picture
    // here keeps a full output queue from blocking the next packet.
    while (avcodec_receive_frame(m_context, m_frame) >= 0) {
        const auto format = static_cast<AVPixelFormat>(m_frame->format);
        // Width and height are checked separately, without regard to rotation: a limit of 1920 x
        // 1080 drops a picture of 1080 x 1920.
        const bool tooLarge = (m_maxWidth > 0 && m_frame->width > m_maxWidth)
            || (m_maxHeight > 0 && m_frame->height > m_maxHeight);
        if (tooLarge) {
            if (m_frame->width != m_refusedWidth || m_frame->height != m_refusedHeight) {
                m_refusedWidth = m_frame->width;
                m_refusedHeight = m_frame->height;
                qWarning() << Q_FUNC_INFO << "picture" << m_frame->width << "x" << m_frame->height
                           << "exceeds the maximum" << m_maxWidth << "x" << m_maxHeight << "; dropped";
            }
        } else if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) {
            qWarning() << Q_FUNC_INFO << "picture format" << format << "is not planar 4:2:0; dropped";
        } else {
            handOut(sink);
        }
        av_frame_unref(m_frame);
    }
}

void CodecSession::handOut(const FrameSink& sink)
{
    // The picture keeps a reference to the decoder's buffers instead of a copy;
    // libavcodec never writes into a buffer while a reference is held.
    AVFrame* reference = av_frame_clone(m_frame);
    if (!reference)
        return;
    // The owner travels with the picture, so the plane pointers outlive the unref in receive() and
    // are freed with the last holder.
    std::shared_ptr<AVFrame> owner(reference, freeFrame);
    auto picture = std::make_shared<VideoDataFrame>(
        reference->data[0], reference->data[1], reference->data[2], reference->linesize[0], reference->linesize[1],
        reference->linesize[2], reference->width, reference->height, COLOR_FORMAT_YUV420P,
        reference->pts == AV_NOPTS_VALUE ? 0 : reference->pts, owner);
    if (!picture->isValid())
        return;
    if (m_codec == VIDEO_CODEC_VP8) {
        // VP8 knows only BT.601 with limited range.
        picture->colorMatrix = COLOR_MATRIX_BT601;
        picture->colorRange = COLOR_RANGE_LIMITED;
    } else {
        picture->colorMatrix = matrixOf(reference->colorspace);
        picture->colorRange = rangeOf(*reference);
    }
    sink(picture);
}

} // namespace mediaflux
