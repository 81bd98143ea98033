/*
 * Decodes VP8 with libvpx on the calling thread and hands each resulting picture to the callback
 * before Decode returns. Configure creates the libvpx context and a callback must be registered
 * before the first Decode; both are checked there. Pictures are copied into buffers from m_pool,
 * which the delivered frames then share, so they outlive the libvpx context's own memory.
 */
#include "rtc/libvpxvp8decoder.h"

#include <QDebug>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <climits>
#include <cstring>

namespace qvrtc {

LibvpxVp8Decoder::LibvpxVp8Decoder() = default;

LibvpxVp8Decoder::~LibvpxVp8Decoder()
{
    Release();
}

bool LibvpxVp8Decoder::Configure(const Settings& settings)
{
    if (settings.codecType != kVideoCodecVP8)
        return false;
    Release();
    auto decoder = std::make_unique<vpx_codec_ctx>();
    vpx_codec_dec_cfg_t config{};
    config.threads = 1;
    config.w = static_cast<unsigned>(settings.maxRenderWidth);
    config.h = static_cast<unsigned>(settings.maxRenderHeight);
    const vpx_codec_err_t result = vpx_codec_dec_init(decoder.get(), vpx_codec_vp8_dx(), &config, 0);
    if (result != VPX_CODEC_OK) {
        qWarning() << "vpx_codec_dec_init error: " << vpx_codec_err_to_string(result);
        return false;
    }
    // Stored only once initialisation has succeeded: after a failure m_decoder stays null, Decode
    // answers uninitialized and Release has nothing to destroy.
    m_decoder = std::move(decoder);
    return true;
}

int32_t LibvpxVp8Decoder::Release()
{
    if (m_decoder) {
        // Frees what libvpx allocated inside the context; the reset below frees only the struct
        // itself.
        vpx_codec_destroy(m_decoder.get());
        m_decoder.reset();
    }
    return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibvpxVp8Decoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback)
{
    m_callback = callback;
    return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibvpxVp8Decoder::Decode(const EncodedImage& image, bool, int64_t renderTimeMs)
{
    if (!m_decoder)
        return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    if (!m_callback) {
        qWarning() << "InitDecode() has been called, but a callback function has not been set with "
                      "RegisterDecodeCompleteCallback()";
        return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    }
    if (!image.data || image.size == 0)
        return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    // The size is narrowed to unsigned for libvpx. With a 32-bit unsigned the limit is 2147483647
    // bytes, so the cast cannot cut it short.
    if (image.size > static_cast<size_t>(UINT_MAX >> 1))
        return WEBRTC_VIDEO_CODEC_ERROR;
    const vpx_codec_err_t result =
        vpx_codec_decode(m_decoder.get(), image.data, static_cast<unsigned>(image.size), nullptr, 0);
    if (result != VPX_CODEC_OK) {
        qWarning() << "vpx_codec_decode error: " << vpx_codec_err_to_string(result);
        return WEBRTC_VIDEO_CODEC_ERROR;
    }
    // A null iterator starts the walk over the finished pictures. An image that yields none skips
    // the loop and still counts as success.
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_image_t* picture = vpx_codec_get_frame(m_decoder.get(), &iterator)) {
        if (picture->fmt != VPX_IMG_FMT_I420)
            continue;
        const int width = static_cast<int>(picture->d_w);
        const int height = static_cast<int>(picture->d_h);
        // Chroma planes are half size, rounded up so an odd last column keeps its sample: a width
        // of 5 gives 3. The row count below rounds the same way.
        const int chromaWidth = (width + 1) / 2;
        std::shared_ptr<I420Buffer> buffer = m_pool.CreateBuffer(width, height, width, chromaWidth);
        // The pool is at its bound because consumers still hold its buffers. The image has already
        // been decoded by then, only its picture is not delivered.
        if (!buffer)
            return WEBRTC_VIDEO_CODEC_ERROR;
        // Rows are copied one at a time because libvpx's stride can exceed the visible width,
        // while the pooled buffer is packed with a stride equal to the width.
        for (int row = 0; row < height; ++row) {
            std::memcpy(buffer->MutableDataY() + row * width,
                        picture->planes[VPX_PLANE_Y] + row * picture->stride[VPX_PLANE_Y], width);
        }
        for (int row = 0; row < (height + 1) / 2; ++row) {
            std::memcpy(buffer->MutableDataU() + row * chromaWidth,
                        picture->planes[VPX_PLANE_U] + row * picture->stride[VPX_PLANE_U], chromaWidth);
            std::memcpy(buffer->MutableDataV() + row * chromaWidth,
                        picture->planes[VPX_PLANE_V] + row * picture->stride[VPX_PLANE_V], chromaWidth);
        }
        VideoFrame frame;
        frame.buffer = buffer;
        frame.rtpTimestamp = image.rtpTimestamp;
        frame.timestampUs = renderTimeMs * 1000;
        ColorSpace space;
        space.range = picture->range == VPX_CR_FULL_RANGE ? ColorSpace::Range::kFull : ColorSpace::Range::kLimited;
        // Colours stated with the image replace the local description as a whole; without them
        // only the range read from the stream is filled in.
        frame.colorSpace = image.colorSpace ? image.colorSpace : std::optional<ColorSpace>(space);
        m_callback->Decoded(frame, std::nullopt, std::nullopt);
    }
    return WEBRTC_VIDEO_CODEC_OK;
}

} // namespace qvrtc
