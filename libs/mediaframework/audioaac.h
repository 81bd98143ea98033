// AAC and AAC-ELD decoding of raw frames over libavcodec's `aac` decoder, with
// its float output converted to interleaved 16-bit PCM by libswresample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/runtime/mfname.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace MF_NAMESPACE {

// Sample rate and channel count of an AudioSpecificConfig; false when it is
// too short or names no rate.
bool ParseAudioSpecificConfig(const uint8_t* config, size_t size, int* sampleRate, int* channels);

class AudioAacCodec {
public:
    AudioAacCodec() = default;
    ~AudioAacCodec();
    AudioAacCodec(const AudioAacCodec&) = delete;
    AudioAacCodec& operator=(const AudioAacCodec&) = delete;

    // Opens the decoder for an AudioSpecificConfig; false when it is refused,
    // and every later DecodeFrame then fails.
    bool Open(const uint8_t* config, size_t size);
    // Opens the decoder for ADTS frames, which carry their own configuration.
    bool OpenAdts();
    void Close();

    // Decodes one raw frame (no ADTS or LATM framing); false on a decoder error.
    bool DecodeFrame(const uint8_t* data, size_t size);
    // Of the last decoded frame.
    int Samples() const { return samples_; }
    int Channels() const { return channels_; }
    int SampleRate() const { return sampleRate_; }
    int PcmBytes() const { return samples_ * channels_ * 2; }
    // Writes the last decoded frame as interleaved s16 (PcmBytes() bytes) when
    // it fits in capacity; the bytes written, or -1.
    int WriteS16(uint8_t* out, int capacity);

private:
    bool OpenContext(AVCodecContext* context);

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwrContext* swr_ = nullptr;
    int swrFormat_ = -1;
    int swrChannels_ = 0;
    int swrRate_ = 0;
    std::vector<uint8_t> padded_;
    int samples_ = 0;
    int channels_ = 0;
    int sampleRate_ = 0;
};

} // namespace MF_NAMESPACE
