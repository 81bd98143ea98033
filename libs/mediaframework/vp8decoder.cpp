#include "libs/mediaframework/vp8decoder.h"

#include "libs/platform/mfinterface.h"

#ifdef MF_WITH_VP8

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

namespace MF_NAMESPACE {

namespace {

// Real-time decoding.
constexpr long kDeadline = 1;

} // namespace

LibvpxVp8Decoder::~LibvpxVp8Decoder()
{
    (void)ReleaseDecoder();
}

int32_t LibvpxVp8Decoder::InitDecoder(const void* /*settings*/, int32_t cores)
{
    if (const int32_t r = ReleaseDecoder(); r < 0)
        return r;
    if (!context_)
        context_ = new vpx_codec_ctx_t{};
    vpx_codec_dec_cfg_t config{};
    config.threads = static_cast<unsigned int>(cores > 0 ? cores : 1);
    if (vpx_codec_dec_init(context_, vpx_codec_vp8_dx(), &config, VPX_CODEC_USE_POSTPROC) != VPX_CODEC_OK) {
        delete context_;
        context_ = nullptr;
        return -1;
    }
    propagation_ = -1;
    initialised_ = true;
    keyFrameRequired_ = true;
    return 0;
}

int32_t LibvpxVp8Decoder::SetDecodedCallback(DecodedImageCallback* callback)
{
    callback_ = callback;
    return 0;
}

int32_t LibvpxVp8Decoder::ReleaseDecoder()
{
    int32_t result = 0;
    if (context_) {
        if (initialised_ && vpx_codec_destroy(context_) != VPX_CODEC_OK)
            result = -1;
        delete context_;
        context_ = nullptr;
    }
    initialised_ = false;
    return result;
}

int32_t LibvpxVp8Decoder::Fail()
{
    if (propagation_ > 0)
        propagation_ = 0;
    return -1;
}

int32_t LibvpxVp8Decoder::DecodeFrame(const EncodedVideoImage& image, bool missingFrames, const void* /*info*/,
                                      int64_t /*renderTimeMs*/)
{
    if (!initialised_ || !callback_)
        return -1;
    if (!image.data && image.size > 0)
        return Fail();

    vp8_postproc_cfg_t postproc{};
    postproc.post_proc_flag = int64_t{lastWidth_} * lastHeight_ <= kSmallPictureArea ? kSmallPicturePostProcessing
                                                                                      : kPostProcessing;
    postproc.deblocking_level = kDeblockingLevel;
    vpx_codec_control(context_, VP8_SET_POSTPROC, &postproc);

    const bool completeKey = image.frameType == EncodedVideoImage::kKeyFrame && image.complete;
    if (keyFrameRequired_) {
        if (!completeKey)
            return -1;
        keyFrameRequired_ = false;
    }
    if (completeKey)
        propagation_ = -1;
    else if ((!image.complete || missingFrames) && propagation_ == -1)
        propagation_ = 0;
    if (propagation_ >= 0)
        ++propagation_;

    if (missingFrames) {
        // An empty input lets libvpx conceal the loss; its picture is not shown.
        if (vpx_codec_decode(context_, nullptr, 0, nullptr, kDeadline) != VPX_CODEC_OK)
            return Fail();
        vpx_codec_iter_t skip = nullptr;
        while (vpx_codec_get_frame(context_, &skip)) {
        }
    }
    // No data asks libvpx to conceal the whole frame.
    const uint8_t* data = image.size > 0 ? image.data : nullptr;
    if (vpx_codec_decode(context_, data, image.size, nullptr, kDeadline) != VPX_CODEC_OK)
        return Fail();
    vpx_codec_iter_t iter = nullptr;
    vpx_image_t* picture = vpx_codec_get_frame(context_, &iter);
    int quantizer = 0;
    vpx_codec_control(context_, VPXD_GET_LAST_QUANTIZER, &quantizer);
    if (!picture)
        return Fail();
    lastWidth_ = static_cast<int32_t>(picture->d_w);
    lastHeight_ = static_cast<int32_t>(picture->d_h);
    callback_->OnDecoded(picture, image.timestamp, quantizer);
    if (propagation_ > kErrorPropagationLimit) {
        propagation_ = 0;
        return -1;
    }
    return 0;
}

} // namespace MF_NAMESPACE

#endif
