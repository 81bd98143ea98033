// The Google Cast decoders against the bare codecs on the same frames (made
// by the ffmpeg command line), measured in the same run and reported as a
// ratio: VP8 decode plus the copy into a sink buffer per 1280x720 frame
// against bare libvpx with the same post-processing, AAC and Opus per frame
// against bare libavcodec and libopus.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target googlecast_decoders_bench
//   run: build/bench/bench/googlecast/googlecast_decoders_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <opus/opus.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include "audiotestmedia.h"
#include "libs/mediaframework/audiodecoder.h"
#include "libs/mediaframework/videodecoder.h"
#include "tests/libs/googlecast/hostdouble.h"

using namespace orvanti::rembrel::sdk;
using namespace audiotest;
using Clock = std::chrono::steady_clock;

namespace {

// A host that hands out buffers and gives every picture or PCM buffer back at once.
class Sink : public casttest::QuietConnection {
public:
    // Buffers are freed here, not when a decoder gives them back, so their pointers stay valid for
    // as long as the sink lives.
    ~Sink() override
    {
        for (RembrelFrameBuffer* b : made_) {
            std::free(b->data);
            delete b;
        }
    }
    // Mallocs fresh buffers on each call and appends them to `out`. The caller only borrows the
    // pointers; `made_` keeps them for the destructor.
    int Allocate(int size, int count, std::vector<RembrelFrameBuffer*>& out)
    {
        for (int i = 0; i < count; ++i) {
            auto* b = new RembrelFrameBuffer();
            b->data = std::malloc(size_t(size));
            b->dataSize = size;
            made_.push_back(b);
            out.push_back(b);
        }
        return count;
    }
    int CBAllocateVideo(const CBVideoDataStruct_ d, int n, std::vector<RembrelFrameBuffer*>& out) override
    {
        return Allocate(d.size, n, out);
    }
    int CBAllocateAudio(const CBAudioDataStruct_ d, int n, std::vector<RembrelFrameBuffer*>& out) override
    {
        return Allocate(d.size, n, out);
    }
    // Completes the buffer inside the callback, so the sink adds no queueing time of its own to
    // the measured pass.
    int CBReceiveVideo(RembrelFrameBuffer* b, bool) override
    {
        b->owner->VideoFrameComplete(b);
        return 0;
    }
    int CBReceiveAudio(RembrelFrameBuffer* b, bool) override
    {
        b->owner->AudioFrameComplete(b);
        return 0;
    }

private:
    std::vector<RembrelFrameBuffer*> made_;
};

// Waits until every coded buffer came back.
class Sender : public RembrelFrameCompletionInterface {
public:
    void VideoFrameComplete(RembrelFrameBuffer*) override { Back(); }
    void AudioFrameComplete(RembrelFrameBuffer*) override { Back(); }
    // `n` is a running total since this Sender was built, not a count for one pass, because
    // `total_` is never reset. There is no timeout: the wait ends only once that many buffers are
    // completed.
    void WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return total_ >= n; });
    }

private:
    // Counts under the mutex that WaitFor holds while testing `total_`, so a buffer completed on
    // another thread cannot slip between the test and the sleep.
    void Back()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++total_;
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    int total_ = 0;
};

// Copies no media: each buffer points into `frames`, which must outlive the result and stay
// unresized. `types` needs an entry for every frame. Rate and channels share their fields with
// width and height; the video benchmark leaves them 0.
std::vector<RembrelFrameBuffer> Buffers(std::vector<Bytes>& frames, const std::vector<int32_t>& types,
                                        Sender* owner, int rate = 0, int channels = 0)
{
    std::vector<RembrelFrameBuffer> out(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        out[i].data = frames[i].data();
        out[i].dataSize = int32_t(frames[i].size());
        out[i].dataType = types[i];
        out[i].sampleRateOrWidth = rate;
        out[i].channelsOrHeight = channels;
        out[i].owner = owner;
    }
    return out;
}

// Seconds for one pass of the library decoder over all buffers.
template <typename Decoder>
double LibraryPass(Decoder& decoder, std::vector<RembrelFrameBuffer>& buffers, Sender& sender, int* done)
{
    // The clock runs until the last buffer is back, not until the last Decode returns, so decoding
    // done on another thread is counted too.
    const auto start = Clock::now();
    for (RembrelFrameBuffer& b : buffers)
        decoder.Decode(&b);
    *done += int(buffers.size());
    // `done` carries the total across passes with one sender: with 120 buffers the first pass
    // waits for 120 and a second would wait for 240.
    sender.WaitFor(*done);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Vp8Media {
    std::vector<Bytes> frames;
    std::vector<int32_t> types;
};

// The stream is made once and kept for the process. If ffmpeg fails, `frames` stays empty, which
// callers must check, and the next call tries again.
const Vp8Media& Vp8()
{
    static Vp8Media m;
    if (m.frames.empty()) {
        TempDir dir;
        const std::string ivf = dir.Path("hd.ivf");
        if (Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 120 "
                "-c:v libvpx -b:v 2M -g 60 -auto-alt-ref 0 '" + ivf + "'")) {
            const Bytes all = ReadFile(ivf);
            // An IVF file has a 32-byte header, then a 12-byte header before each frame that
            // starts with the little-endian frame size. A first frame of 1,000 bytes is read from
            // 44 to 1043, and the next header starts at 1044.
            for (size_t at = 32; at + 12 <= all.size();) {
                // The top byte is widened to unsigned before the shift, since shifting it as an
                // int could reach the sign bit.
                const uint32_t size = all[at] | all[at + 1] << 8 | all[at + 2] << 16 | uint32_t(all[at + 3]) << 24;
                at += 12;
                // A frame cut off at the end of the file is dropped instead of read past the
                // buffer.
                if (at + size > all.size())
                    break;
                m.frames.emplace_back(all.begin() + long(at), all.begin() + long(at + size));
                // The lowest bit of a VP8 frame's first byte is 0 for a key frame. The size test
                // comes first because an empty frame has no byte to look at.
                m.types.push_back(size > 0 && (all[at] & 1) == 0 ? ENUM_INTERFACE_DATA_VP8_KEY_FRAME
                                                                 : ENUM_INTERFACE_DATA_VP8);
                at += size;
            }
        }
    }
    return m;
}

// Opens a new context for each pass outside the clock, just as the library decoder's Init is left
// out of LibraryPass.
double BareVpxSeconds(const Vp8Media& m)
{
    vpx_codec_ctx_t ctx;
    vpx_codec_dec_cfg_t cfg{};
    cfg.threads = 4;
    vpx_codec_dec_init(&ctx, vpx_codec_vp8_dx(), &cfg, VPX_CODEC_USE_POSTPROC);
    const auto start = Clock::now();
    for (size_t i = 0; i < m.frames.size(); ++i) {
        // Flags are 11 for the first frame and 9 for the rest, with deblocking level 3 and no
        // noise. They must match what the library decoder uses, or the ratio compares different
        // work.
        vp8_postproc_cfg_t pp{i == 0 ? 11 : 9, 3, 0};
        vpx_codec_control(&ctx, VP8_SET_POSTPROC, &pp);
        vpx_codec_decode(&ctx, m.frames[i].data(), unsigned(m.frames[i].size()), nullptr, 1);
        vpx_codec_iter_t iter = nullptr;
        // libvpx applies VP8 post-processing when the picture is fetched, so without this call the
        // baseline would leave that cost out. The picture is not copied.
        benchmark::DoNotOptimize(vpx_codec_get_frame(&ctx, &iter));
    }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    vpx_codec_destroy(&ctx);
    return s;
}

void BM_Vp8DecodeAndCopy(benchmark::State& state)
{
    // A copy, because Buffers needs frames it can point to as writable data.
    Vp8Media m = Vp8();
    if (m.frames.empty()) {
        state.SkipWithError("ffmpeg could not make the VP8 stream");
        return;
    }
    double baseline = 0, library = 0;
    for (auto _ : state) {
        // Declaration order matters: the decoder is destroyed before the sender and the sink,
        // whose callbacks and buffers it uses.
        Sink sink;
        Sender sender;
        RembrelVideoDecoder decoder;
        decoder.Init(&sink, ENUM_INTERFACE_DATA_VP8);
        auto buffers = Buffers(m.frames, m.types, &sender);
        int done = 0;
        library += LibraryPass(decoder, buffers, sender, &done);
        baseline += BareVpxSeconds(m);
    }
    // Three iterations of 120 frames give 360; 1.8 s in the library would then be reported as 5 ms
    // per frame.
    const double frames = double(m.frames.size()) * double(state.iterations());
    state.counters["ms_per_frame"] = library / frames * 1e3;
    state.counters["bare_libvpx_ms_per_frame"] = baseline / frames * 1e3;
    state.counters["ratio_to_libvpx"] = library / baseline;
}

struct AudioMedia {
    Bytes extradata;
    std::vector<Bytes> packets;
};

// Keeps one entry per codec name; references into a std::map stay valid when the other codec is
// added. Any name but "aac" produces Opus, in 10 ms frames.
const AudioMedia& Audio(const std::string& codec)
{
    static std::map<std::string, AudioMedia> media;
    AudioMedia& m = media[codec];
    if (m.packets.empty()) {
        TempDir dir;
        const std::string file = dir.Path(codec == "aac" ? "a.m4a" : "a.ogg");
        if (Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"aevalsrc=" + SignalExpression(2) +
                ":s=48000:d=5\" -c:a " + (codec == "aac" ? "aac" : "libopus -frame_duration 10") + " '" + file + "'"))
            Demux(file, &m.extradata, &m.packets);
    }
    return m;
}

double BareAacSeconds(const AudioMedia& m)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // The AAC setup data travels outside the packets, so the decoder needs it before opening. It
    // comes from av_mallocz because avcodec_free_context releases it.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(m.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(m.extradata.begin(), m.extradata.end(), ctx->extradata);
    ctx->extradata_size = int(m.extradata.size());
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // libavcodec may read beyond a packet's end, so each one is copied with zeroed padding before
    // the clock starts. The size passed on is still the unpadded one.
    std::vector<Bytes> padded;
    for (const Bytes& p : m.packets) {
        padded.push_back(p);
        padded.back().resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    const auto start = Clock::now();
    for (size_t i = 0; i < padded.size(); ++i) {
        packet->data = padded[i].data();
        packet->size = int(m.packets[i].size());
        if (avcodec_send_packet(ctx, packet) == 0)
            while (avcodec_receive_frame(ctx, frame) == 0)
                av_frame_unref(frame);
    }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return s;
}

double BareOpusSeconds(const AudioMedia& m)
{
    int error = 0;
    OpusDecoder* d = opus_decoder_create(48000, 2, &error);
    // 5,760 samples per channel is 120 ms at 48 kHz, the longest Opus packet, so any packet fits.
    std::vector<opus_int16> pcm(5760 * 2);
    const auto start = Clock::now();
    for (const Bytes& p : m.packets)
        benchmark::DoNotOptimize(opus_decode(d, p.data(), int(p.size()), pcm.data(), 5760, 0));
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    opus_decoder_destroy(d);
    return s;
}

void BM_AudioDecode(benchmark::State& state, const std::string& codec)
{
    AudioMedia m = Audio(codec);
    if (m.packets.empty()) {
        state.SkipWithError("ffmpeg could not make the audio stream");
        return;
    }
    const bool aac = codec == "aac";
    // The configuration goes in as the first buffer, empty for Opus, with the packets after it.
    // `types` is filled with the packet type and then entry 0 is overwritten to match.
    std::vector<Bytes> frames = {aac ? m.extradata : Bytes{}};
    frames.insert(frames.end(), m.packets.begin(), m.packets.end());
    std::vector<int32_t> types(frames.size(), aac ? ENUM_INTERFACE_DATA_AAC : ENUM_INTERFACE_DATA_OPUS);
    types[0] = aac ? ENUM_INTERFACE_DATA_AAC_CONFIG_DATA : ENUM_INTERFACE_DATA_OPUS_CONFIG_DATA;
    double baseline = 0, library = 0;
    for (auto _ : state) {
        Sink sink;
        Sender sender;
        RembrelAudioDecoder decoder;
        decoder.Init(&sink, aac ? ENUM_INTERFACE_DATA_AAC : ENUM_INTERFACE_DATA_OPUS);
        auto buffers = Buffers(frames, types, &sender, 48000, 2);
        int done = 0;
        library += LibraryPass(decoder, buffers, sender, &done);
        baseline += aac ? BareAacSeconds(m) : BareOpusSeconds(m);
    }
    // Counts packets only; the configuration buffer adds its time to the library side but is not a
    // frame.
    const double n = double(m.packets.size()) * double(state.iterations());
    state.counters["us_per_frame"] = library / n * 1e6;
    state.counters["bare_us_per_frame"] = baseline / n * 1e6;
    state.counters["ratio_to_bare"] = library / baseline;
}

} // namespace

// The time the framework prints covers both the library and the baseline, as both run inside the
// loop. The counters hold the separate results.
BENCHMARK(BM_Vp8DecodeAndCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_AudioDecode, aac, std::string("aac"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_AudioDecode, opus, std::string("opus"))->Unit(benchmark::kMillisecond)->Iterations(3);
