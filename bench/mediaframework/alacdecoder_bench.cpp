// ALAC decoding speed: the framework's decoder against FFmpeg's ALAC decoder
// on the same frames (made by the ffmpeg command line), measured in the same
// run and reported as a ratio.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target mediaframework_alacdecoder_bench
//   run: build/bench/bench/mediaframework/mediaframework_alacdecoder_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "audiotestmedia.h"
#include "libs/mediaframework/alacdecoder.h"

using namespace MF_NAMESPACE;
using namespace audiotest;

namespace {

struct Media {
    AlacStream stream;
    // Samples per channel in one pass over the stream, used to turn seconds into a rate.
    size_t samples = 0;
};

// 5 s of stereo test signal; frames of 4,096 samples, or 352 as AirPlay sends.
const Media& MediaFor(uint32_t frameLength)
{
    // One slot for 352 and one shared by all other lengths. A second length other than 352 would
    // get the media already made for the first.
    static std::unique_ptr<Media> media[2];
    auto& m = media[frameLength == 352 ? 1 : 0];
    if (!m) {
        m = std::make_unique<Media>();
        TempDir dir;
        // The 352-sample case uses only one second: 44,100 samples, or about 126 frames. The 4,096
        // case uses 220,500 samples, or about 54 frames.
        const double seconds = frameLength == 352 ? 1.0 : 5.0;
        // A failure at either step leaves `frames` empty, which is how the caller learns of it.
        if (!MakeSource(dir, "src", 2, 16, seconds) || !EncodeAlac(dir, "src", 2, 16, frameLength, false, &m->stream))
            m->stream.frames.clear();
        m->samples = size_t(seconds * 44100);
    }
    return *m;
}

// Seconds FFmpeg's decoder takes for all frames, best of a few runs.
double FfmpegSeconds(const AlacStream& stream)
{
    // libavcodec may read past the end of a packet, so the frames get zeroed padding, while the
    // packet size below stays that of the original frame.
    std::vector<Bytes> padded;
    for (const Bytes& f : stream.frames) {
        padded.push_back(f);
        padded.back().resize(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    double best = 1e9;
    // Every run opens its own context outside the clock. Keeping the fastest of five drops runs
    // slowed by other load on the machine.
    for (int run = 0; run < 5; ++run) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        // The context takes ownership of this block and avcodec_free_context releases it, so it
        // must come from FFmpeg's allocator.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(stream.cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(stream.cookie.begin(), stream.cookie.end(), ctx->extradata);
        ctx->extradata_size = int(stream.cookie.size());
        av_channel_layout_default(&ctx->ch_layout, 2);
        ctx->sample_rate = 44100;
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < padded.size(); ++i) {
            packet->data = padded[i].data();
            packet->size = int(stream.frames[i].size());
            if (avcodec_send_packet(ctx, packet) == 0)
                while (avcodec_receive_frame(ctx, frame) == 0)
                    av_frame_unref(frame);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
    return best;
}

void BM_AlacDecode(benchmark::State& state)
{
    const Media& m = MediaFor(uint32_t(state.range(0)));
    if (m.stream.frames.empty()) {
        state.SkipWithError("ffmpeg could not make the test frames");
        return;
    }
    // Measured once, before the loop. It is a best time, while the framework's decoder is reported
    // as the mean of its passes.
    const double baseline = FfmpegSeconds(m.stream);
    AlacDecoder* d = AlacCreateDecoder(m.stream.record.data(), m.stream.record.size());
    // Room for one full frame, sized from the decoder's own values; each decoded frame overwrites
    // the one before.
    Bytes out(size_t(d->frameLength) * d->bytesPerSamplePair);
    double total = 0;
    int64_t passes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const Bytes& f : m.stream.frames) {
            int32_t length = 0;
            AlacDecodeFrame(d, f.data(), f.size(), out.data(), &length);
            benchmark::DoNotOptimize(length);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++passes;
    }
    AlacFreeDecoder(d);
    // Mean time of one pass over all frames, the same amount of work as one baseline run.
    const double seconds = total / double(passes);
    state.counters["samples_per_s"] = double(m.samples) / seconds;
    state.counters["ffmpeg_samples_per_s"] = double(m.samples) / baseline;
    // A ratio of times, so above 1 means slower than FFmpeg: 30 ms against 20 ms gives 1.5, while
    // the two sample rates stand the other way round.
    state.counters["ratio_to_ffmpeg"] = seconds / baseline;
}

} // namespace

BENCHMARK(BM_AlacDecode)->Arg(4096)->Arg(352)->Unit(benchmark::kMillisecond);
