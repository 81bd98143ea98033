/*
 * Decodes H.264 through libavcodec, which writes straight into buffers from m_decodingPool that
 * getBuffer2() hands out. Decode() sends one packet, then receiveFrames() drains the finished
 * pictures and deliver() passes each to the callback. A shared_ptr stored in each AVBuffer keeps
 * the pool buffer in use while libavcodec refers to it, and m_timestamps finds the times of a
 * picture again after reordering. Configure() and RegisterDecodeCompleteCallback() must both come
 * before Decode().
 */
#include "rtc/h264ffmpegdecoderimpl.h"

#include "rtc/colorspacemapping.h"

#include <QDebug>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <climits>
#include <cstring>

namespace qvrtc {

namespace {

// libavcodec wants 16- to 64-byte aligned rows depending on the CPU.
constexpr int kStrideAlignment = 64;

// Rounds up through integer division: 650 with alignment 64 gives 713 / 64 = 11, so 704. The
// alignment need not be a power of two.
int alignUp(int value, int alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// YUVJ420P has the same plane layout and differs only in its full value range, so both take the
// same path.
bool isPlanar420(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

} // namespace

H264FFmpegDecoderImpl::H264FFmpegDecoderImpl(OutputType preferredOutput)
    : m_preferredOutput(preferredOutput)
{
}

H264FFmpegDecoderImpl::~H264FFmpegDecoderImpl()
{
    Release();
}

void H264FFmpegDecoderImpl::reportInit()
{
    m_initReported = true;
}

void H264FFmpegDecoderImpl::reportError()
{
    m_errorReported = true;
}

bool H264FFmpegDecoderImpl::Configure(const Settings& settings)
{
    reportInit();
    if (settings.codecType != kVideoCodecH264) {
        reportError();
        return false;
    }
    if (Release() != WEBRTC_VIDEO_CODEC_OK) {
        reportError();
        return false;
    }
    m_context = avcodec_alloc_context3(nullptr);
    m_packet = av_packet_alloc();
    if (!m_context || !m_packet) {
        // Frees whichever of the two was allocated; the libav free functions accept a null
        // pointer.
        Release();
        reportError();
        return false;
    }
    m_context->codec_type = AVMEDIA_TYPE_VIDEO;
    m_context->codec_id = AV_CODEC_ID_H264;
    m_context->coded_width = settings.maxRenderWidth;
    m_context->coded_height = settings.maxRenderHeight;
    m_context->pix_fmt = AV_PIX_FMT_YUV420P;
    m_context->extradata = nullptr;
    m_context->extradata_size = 0;
    // One thread keeps decoding, and with it getBuffer2(), on the thread that calls Decode().
    m_context->thread_count = 1;
    m_context->thread_type = FF_THREAD_SLICE;
    m_context->get_buffer2 = &H264FFmpegDecoderImpl::getBuffer2;
    // The static getBuffer2() finds this object through opaque.
    m_context->opaque = this;

    const AVCodec* codec = avcodec_find_decoder(m_context->codec_id);
    if (!codec) {
        qWarning() << "FFmpeg H.264 decoder not found.";
        Release();
        reportError();
        return false;
    }
    const int opened = avcodec_open2(m_context, codec, nullptr);
    if (opened < 0) {
        qWarning() << "avcodec_open2 error: " << opened;
        Release();
        reportError();
        return false;
    }
    av_frame_free(&m_picture);
    m_picture = av_frame_alloc();
    return m_picture != nullptr;
}

// The free functions also null the pointers, so a repeated call does no harm and a later Decode()
// reports that it is uninitialized. The callback stays registered, and pictures already delivered
// keep their own buffers.
int32_t H264FFmpegDecoderImpl::Release()
{
    avcodec_free_context(&m_context);
    av_frame_free(&m_picture);
    av_packet_free(&m_packet);
    m_timestamps.clear();
    return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H264FFmpegDecoderImpl::RegisterDecodeCompleteCallback(DecodedImageCallback* callback)
{
    m_callback = callback;
    return WEBRTC_VIDEO_CODEC_OK;
}

int H264FFmpegDecoderImpl::getBuffer2(AVCodecContext* context, AVFrame* frame, int)
{
    auto* self = static_cast<H264FFmpegDecoderImpl*>(context->opaque);
    // The stream's parameter sets decide the real format, whatever Configure() put there, so it is
    // checked for each buffer.
    if (!isPlanar420(context->pix_fmt)) {
        qWarning() << "Unsupported pixel format" << context->pix_fmt << "; only 8-bit 4:2:0 is decoded";
        self->reportError();
        return AVERROR(EINVAL);
    }
    int width = frame->width;
    int height = frame->height;
    int linesizeAlign[AV_NUM_DATA_POINTERS];
    // Enlarges the size to what the codec may write to, which can go past the visible picture;
    // deliver() uses the frame's own width and height.
    avcodec_align_dimensions2(context, &width, &height, linesizeAlign);
    const int checked = av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr);
    if (checked < 0) {
        qWarning() << "Invalid picture size " << width << "x" << height;
        self->reportError();
        return checked;
    }
    // For an aligned width of 1296 the luma stride is 1344, and the chroma width of 648 gives 704.
    const int strideY = alignUp(width, kStrideAlignment);
    const int strideUV = alignUp((width + 1) / 2, kStrideAlignment);
    std::shared_ptr<I420Buffer> buffer = self->m_decodingPool.CreateBuffer(width, height, strideY, strideUV);
    if (!buffer)
        return AVERROR(ENOMEM);

    frame->format = context->pix_fmt;
    frame->data[0] = buffer->MutableDataY();
    frame->data[1] = buffer->MutableDataU();
    frame->data[2] = buffer->MutableDataV();
    frame->linesize[0] = buffer->StrideY();
    frame->linesize[1] = buffer->StrideU();
    frame->linesize[2] = buffer->StrideV();
    // The reference libavcodec holds keeps the pool slot busy until it lets go.
    auto* holder = new std::shared_ptr<I420Buffer>(buffer);
    // This single AVBuffer stands for all three planes, so buf[0] alone decides how long they
    // live.
    frame->buf[0] = av_buffer_create(buffer->MutableDataY(), static_cast<int>(buffer->totalSize()),
                                     &H264FFmpegDecoderImpl::freeBuffer, holder, 0);
    if (!frame->buf[0]) {
        // Without an AVBuffer, freeBuffer() would never run, so the holder is deleted here.
        delete holder;
        return AVERROR(ENOMEM);
    }
    return 0;
}

// Drops only libavcodec's share; a delivered picture may still hold the same buffer.
void H264FFmpegDecoderImpl::freeBuffer(void* opaque, uint8_t*)
{
    delete static_cast<std::shared_ptr<I420Buffer>*>(opaque);
}

int32_t H264FFmpegDecoderImpl::Decode(const EncodedImage& image, bool, int64_t renderTimeMs)
{
    if (!m_context) {
        reportError();
        return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    }
    if (!m_callback) {
        qWarning() << "InitDecode() has been called, but a callback function has not been set with "
                      "RegisterDecodeCompleteCallback()";
        reportError();
        return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    }
    if (!image.data || image.size == 0) {
        reportError();
        return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    }
    // The packet's size field is an int, so a larger value would not survive the cast below.
    if (image.size > static_cast<size_t>(INT_MAX)) {
        reportError();
        return WEBRTC_VIDEO_CODEC_ERROR;
    }
    // The bit reader may run up to the padding size past the end of the data.
    m_padded.resize(image.size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_padded.data(), image.data, image.size);
    std::memset(m_padded.data() + image.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_packet->data = m_padded.data();
    m_packet->size = static_cast<int>(image.size);
    // The key travels through the decoder as the pts and comes back on the picture, where
    // deliver() looks it up.
    m_packet->pts = m_timestamps.insert(image.rtpTimestamp, renderTimeMs);

    // The previous call drained the decoder until it asked for more input, so it has room for this
    // packet.
    const int sent = avcodec_send_packet(m_context, m_packet);
    // The packet only borrowed m_padded, whose memory may move at the next resize, so no stale
    // pointer is left in it.
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0) {
        qWarning() << "avcodec_send_packet error: " << sent;
        reportError();
        return WEBRTC_VIDEO_CODEC_ERROR;
    }
    // Success does not mean that a picture was delivered; the decoder may be holding it back for
    // reordering.
    return receiveFrames(&image) ? WEBRTC_VIDEO_CODEC_OK : WEBRTC_VIDEO_CODEC_ERROR;
}

// The null packet starts draining, which brings out the pictures still held back. After that the
// decoder takes no more input until avcodec_flush_buffers() resets it.
int32_t H264FFmpegDecoderImpl::Flush()
{
    if (!m_context || !m_callback)
        return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    bool ok = true;
    if (avcodec_send_packet(m_context, nullptr) >= 0)
        ok = receiveFrames(nullptr);
    avcodec_flush_buffers(m_context);
    m_timestamps.clear();
    return ok ? WEBRTC_VIDEO_CODEC_OK : WEBRTC_VIDEO_CODEC_ERROR;
}

// One packet can yield no picture, one or several, so this loops until the decoder has nothing
// more to give. image is null during a flush.
bool H264FFmpegDecoderImpl::receiveFrames(const EncodedImage* image)
{
    for (;;) {
        const int received = avcodec_receive_frame(m_context, m_picture);
        // Not a picture yet (reordering, or a parameter-set packet): not an error.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0) {
            qWarning() << "avcodec_receive_frame error: " << received;
            reportError();
            return false;
        }
        deliver(image);
        // Drops the frame's reference only; the delivered picture keeps its pixels through its own
        // shared_ptr.
        av_frame_unref(m_picture);
    }
}

void H264FFmpegDecoderImpl::deliver(const EncodedImage* image)
{
    auto* holder = static_cast<std::shared_ptr<I420Buffer>*>(av_buffer_get_opaque(m_picture->buf[0]));
    if (!holder || !isPlanar420(m_picture->format))
        return;
    // This copy gives the wrapped picture a share in the pool buffer, so the pixels outlive
    // libavcodec's own reference.
    std::shared_ptr<I420Buffer> pooled = *holder;
    const int width = m_picture->width;
    const int height = m_picture->height;
    std::shared_ptr<VideoFrameBuffer> buffer = std::make_shared<WrappedI420Buffer>(
        width, height, m_picture->data[0], m_picture->linesize[0], m_picture->data[1], m_picture->linesize[1],
        m_picture->data[2], m_picture->linesize[2], pooled);

    if (m_preferredOutput == OutputType::NV12) {
        // An even stride fits whole U and V pairs: width 641 gives a stride of 642 and 321 pairs,
        // exactly 642 bytes. Using it as the chroma stride too makes the rows of the block's U
        // plane wide enough for the interleaved data.
        const int strideY = alignUp(width, 2);
        // One pool block holds the luma plane and the interleaved chroma rows.
        std::shared_ptr<I420Buffer> block = m_outputPool.CreateBuffer(width, height, strideY, strideY);
        if (!block)
            return;
        uint8_t* y = block->MutableDataY();
        uint8_t* uv = block->MutableDataU();
        for (int row = 0; row < height; ++row)
            std::memcpy(y + row * strideY, m_picture->data[0] + row * m_picture->linesize[0], width);
        const int chromaWidth = (width + 1) / 2;
        for (int row = 0; row < (height + 1) / 2; ++row) {
            const uint8_t* u = m_picture->data[1] + row * m_picture->linesize[1];
            const uint8_t* v = m_picture->data[2] + row * m_picture->linesize[2];
            uint8_t* out = uv + row * strideY;
            for (int col = 0; col < chromaWidth; ++col) {
                out[2 * col] = u[col];
                out[2 * col + 1] = v[col];
            }
        }
        buffer = std::make_shared<NV12Buffer>(width, height, y, strideY, uv, strideY, block);
    }

    VideoFrame frame;
    frame.buffer = std::move(buffer);
    // Matched by pts rather than by order, since pictures can leave the decoder in a different
    // order from their packets. If the entry has aged out, only the RTP timestamp of the packet
    // just sent is filled in, and nothing during a flush.
    const std::optional<FrameTimestamps::Entry> stamps = m_timestamps.take(m_picture->pts);
    if (stamps) {
        frame.rtpTimestamp = stamps->rtpTimestamp;
        frame.timestampUs = stamps->renderTimeMs * 1000;
    } else if (image) {
        frame.rtpTimestamp = image->rtpTimestamp;
    }
    // A colour space that came with the packet wins over the one signalled in the bitstream; a
    // flush has no packet and uses the bitstream's.
    if (image && image->colorSpace)
        frame.colorSpace = image->colorSpace;
    else
        frame.colorSpace = colorSpaceFromCodec(m_context->color_primaries, m_context->color_trc,
                                               m_context->colorspace, m_context->color_range);
    m_callback->Decoded(frame, std::nullopt, std::nullopt);
}

} // namespace qvrtc
