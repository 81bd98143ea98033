/*
 * Decodes AAC packets with libavcodec and converts the result to interleaved 16-bit PCM with
 * libswresample. Opening the codec, with a configuration or for ADTS, first drops the previous
 * state. Each decode keeps its frame inside the codec object, and the conversion step reads that
 * frame, so it must come before the next decode or close. The converter is kept between frames and
 * rebuilt only when the format changes.
 */
#include "libs/mediaframework/audioaac.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace MF_NAMESPACE {

namespace {

// Indexed by the 4-bit rate field: 0 to 12 are listed, 13 and 14 name no rate, and 15 announces an
// explicit one.
constexpr int kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};

// Reads most significant bit first. A read that does not fit fails as a whole and leaves the
// position and the value unchanged.
struct BitCursor {
    const uint8_t* data;
    size_t bits;
    size_t position = 0;

    bool Read(int n, uint32_t* value)
    {
        if (position + n > bits)
            return false;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++position)
            v = (v << 1) | ((data[position >> 3] >> (7 - (position & 7))) & 1);
        *value = v;
        return true;
    }
};

} // namespace

// Reads only the leading fields. The bytes 0x12 0x10 split into 00010, 0100 and 0010: object type
// 2, rate index 4 for 44100 Hz, and 2 channels. The outputs are written only on success.
bool ParseAudioSpecificConfig(const uint8_t* config, size_t size, int* sampleRate, int* channels)
{
    if (!config)
        return false;
    BitCursor c{config, size * 8};
    uint32_t objectType = 0;
    uint32_t rateIndex = 0;
    uint32_t channelConfig = 0;
    if (!c.Read(5, &objectType))
        return false;
    // 31 is an escape with six more bits of object type; its value is not needed, but skipping the
    // read would misplace the rate index.
    if (objectType == 31) {
        uint32_t extension = 0;
        if (!c.Read(6, &extension))
            return false;
    }
    if (!c.Read(4, &rateIndex))
        return false;
    uint32_t rate = 0;
    if (rateIndex == 15) {
        if (!c.Read(24, &rate))
            return false;
    } else if (rateIndex < sizeof(kSampleRates) / sizeof(kSampleRates[0])) {
        rate = static_cast<uint32_t>(kSampleRates[rateIndex]);
    }
    // A rate still at 0 here came from index 13 or 14, or from an explicit 0. Channel
    // configuration 7 stands for eight channels, and 0 is passed on as 0.
    if (!c.Read(4, &channelConfig) || rate == 0)
        return false;
    *sampleRate = static_cast<int>(rate);
    *channels = channelConfig == 7 ? 8 : static_cast<int>(channelConfig);
    return true;
}

AudioAacCodec::~AudioAacCodec()
{
    Close();
}

// Can be called repeatedly, since the free functions accept null and reset the pointers. Clearing
// samples_ makes WriteS16 return -1 until another frame is decoded.
void AudioAacCodec::Close()
{
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    swr_free(&swr_);
    swrFormat_ = -1;
    samples_ = channels_ = sampleRate_ = 0;
}

bool AudioAacCodec::Open(const uint8_t* config, size_t size)
{
    Close();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec || !config || size == 0 || size > 1024)
        return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return false;
    // The context takes ownership and frees this with av_free, so it must come from libavutil's
    // allocator; the zeroed padding is required by libavcodec.
    context->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) {
        avcodec_free_context(&context);
        return false;
    }
    std::memcpy(context->extradata, config, size);
    context->extradata_size = static_cast<int>(size);
    // libavcodec leaves the rate of an ELD configuration at 0 unless told.
    int rate = 0;
    int channels = 0;
    if (ParseAudioSpecificConfig(config, size, &rate, &channels)) {
        context->sample_rate = rate;
        // Without a channel count the layout is left for the decoder to find out.
        if (channels > 0)
            av_channel_layout_default(&context->ch_layout, channels);
    }
    return OpenContext(context);
}

// No extradata is set, because the ADTS headers in the packets supply rate and channels.
bool AudioAacCodec::OpenAdts()
{
    Close();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    return context && OpenContext(context);
}

// Takes over the context: it is freed here on failure, otherwise kept in context_. It is stored
// before the frame and packet are allocated so that Close can release everything if one of them
// fails.
bool AudioAacCodec::OpenContext(AVCodecContext* context)
{
    if (avcodec_open2(context, context->codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return false;
    }
    context_ = context;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) {
        Close();
        return false;
    }
    return true;
}

bool AudioAacCodec::DecodeFrame(const uint8_t* data, size_t size)
{
    // Cleared first, so that after a failed decode WriteS16 cannot hand out the previous frame
    // again.
    samples_ = 0;
    if (!context_ || !data || size == 0 || size > (1u << 20))
        return false;
    // libavcodec reads a little past the end of a packet.
    padded_.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded_.data(), data, size);
    // The packet only points into padded_ and does not own it; unref clears the old fields without
    // freeing that memory.
    av_packet_unref(packet_);
    packet_->data = padded_.data();
    packet_->size = static_cast<int>(size);
    if (avcodec_send_packet(context_, packet_) < 0) {
        // Drain whatever the decoder still holds so the next frame is accepted.
        while (avcodec_receive_frame(context_, frame_) >= 0)
            av_frame_unref(frame_);
        return false;
    }
    av_frame_unref(frame_);
    if (avcodec_receive_frame(context_, frame_) < 0)
        return false;
    // Past this check the sample count, channel count and rate are positive, which the PCM size
    // computed from them relies on.
    if (frame_->nb_samples <= 0 || frame_->ch_layout.nb_channels <= 0 || frame_->sample_rate <= 0)
        return false;
    samples_ = frame_->nb_samples;
    channels_ = frame_->ch_layout.nb_channels;
    sampleRate_ = frame_->sample_rate;
    return true;
}

int AudioAacCodec::WriteS16(uint8_t* out, int capacity)
{
    if (samples_ <= 0 || PcmBytes() > capacity)
        return -1;
    // Input and output share rate and layout, so the converter only changes the sample format and
    // interleaves. The remembered format is updated only after swr_init succeeds; after a failure
    // swr_ is null and the next call tries again.
    if (!swr_ || swrFormat_ != frame_->format || swrChannels_ != channels_ || swrRate_ != sampleRate_) {
        swr_free(&swr_);
        if (swr_alloc_set_opts2(&swr_, &frame_->ch_layout, AV_SAMPLE_FMT_S16, sampleRate_, &frame_->ch_layout,
                                static_cast<AVSampleFormat>(frame_->format), sampleRate_, 0, nullptr)
                < 0
            || swr_init(swr_) < 0) {
            swr_free(&swr_);
            return -1;
        }
        swrFormat_ = frame_->format;
        swrChannels_ = channels_;
        swrRate_ = sampleRate_;
    }
    // Interleaved output needs a single plane, whatever the channel count.
    uint8_t* planes[1] = {out};
    const int converted = swr_convert(swr_, planes, samples_, const_cast<const uint8_t**>(frame_->extended_data),
                                      samples_);
    // With equal rates nothing is held back for resampling, so any other count means that the
    // conversion failed.
    if (converted != samples_)
        return -1;
    return PcmBytes();
}

} // namespace MF_NAMESPACE
