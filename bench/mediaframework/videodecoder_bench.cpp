// Decode-to-hand-over time per 1080p picture through the exported video
// decoder (its queue, thread, libavcodec and the NV12 copy into the sink's
// buffers), as a ratio to the same work done raw: libavcodec with the
// decoder's thread settings and libyuv's I420-to-NV12 into a pool of eight
// buffers of the sink's layout. One decoder and one raw context serve every
// pass; passes alternate raw, decoder, decoder, raw.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target mediaframework_videodecoder_bench
//   run: build/bench/bench/mediaframework/mediaframework_videodecoder_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <libyuv/convert_from.h>

#include "tests/libs/mediaframework/h264testsupport.h"
#include "tests/libs/mediaframework/videotestconnection.h"
#include "libs/mediaframework/videodecoder.h"

using namespace MF_NAMESPACE;
using Buffer = MF_NAME(FrameBuffer);

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPictures = 60;
constexpr int kPoolSize = 8;

const h264test::SenderBuffers& Stream()
{
    static h264test::TempDir dir;
    static const h264test::SenderBuffers stream = h264test::SplitForSender(
        h264test::ReadFile(h264test::MakeStream(dir, "bench", "1920x1080", kPictures, "-bf 0 -g 60")));
    return stream;
}

// libavcodec and libyuv as the decoder drives them, without its queue and thread.
class RawDecoder {
public:
    RawDecoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        ctx_ = avcodec_alloc_context3(codec);
        // The decoder's slice threads: one per processor less one, automatic above four.
        const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
        ctx_->thread_type = FF_THREAD_SLICE;
        ctx_->thread_count = processors > 4 ? 0 : static_cast<int>(std::max<long>(1, processors - 1));
        ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(ctx_, codec, nullptr);
        pkt_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~RawDecoder()
    {
        av_frame_free(&frame_);
        av_packet_free(&pkt_);
        avcodec_free_context(&ctx_);
    }
    // Seconds for every picture; *pictures counts the outputs. The parameter
    // sets go in once, as the decoder skips a repeat of those it has.
    double Pass(const h264test::SenderBuffers& s, int* pictures)
    {
        *pictures = 0;
        const auto start = Clock::now();
        if (!configured_)
            Feed(s.parameterSets, pictures);
        configured_ = true;
        for (const auto& p : s.pictures)
            Feed(p, pictures);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    void Feed(const std::vector<uint8_t>& bytes, int* pictures)
    {
        pkt_->data = const_cast<uint8_t*>(bytes.data());
        pkt_->size = static_cast<int>(bytes.size());
        avcodec_send_packet(ctx_, pkt_);
        while (avcodec_receive_frame(ctx_, frame_) == 0) {
            const Nv12Layout layout = Nv12LayoutFor(frame_->width, frame_->height);
            std::vector<uint8_t>& target = pool_[next_++ % kPoolSize];
            target.resize(static_cast<size_t>(layout.bytes));
            libyuv::I420ToNV12(frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1],
                               frame_->data[2], frame_->linesize[2], target.data(), layout.pitch,
                               target.data() + int64_t{layout.pitch} * layout.lumaRows, layout.pitch,
                               frame_->width, frame_->height);
            av_frame_unref(frame_);
            ++*pictures;
        }
    }

    AVCodecContext* ctx_ = nullptr;
    AVPacket* pkt_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::vector<uint8_t> pool_[kPoolSize];
    size_t next_ = 0;
    bool configured_ = false;
};

// A sink that hands every picture straight back, and counts them.
class ReturningSink : public h264test::AllocatingVideoConnection, public MF_NAME(FrameCompletionInterface) {
public:
    int CBReceiveVideo(Buffer* b, bool) override
    {
        b->owner->VideoFrameComplete(b);
        std::lock_guard<std::mutex> lock(mutex_);
        ++pictures_;
        changed_.notify_all();
        return 0;
    }
    // Coded buffers come back here.
    void VideoFrameComplete(Buffer*) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++coded_;
        changed_.notify_all();
    }
    // False when the decoder stopped short of them for a second.
    bool WaitFor(int pictures, int coded)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool arrived = changed_.wait_for(lock, std::chrono::seconds(1),
                                               [&] { return pictures_ >= pictures && coded_ >= coded; });
        pictures_ = 0;
        coded_ = 0;
        return arrived;
    }
    void AudioFrameComplete(Buffer*) override {}

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int pictures_ = 0;
    int coded_ = 0;
};

// Seconds from the first Decode to the last picture and coded buffer back;
// negative when pictures were lost.
double DecoderPass(MF_NAME(VideoDecoder)& decoder, h264test::CodedBuffers& coded, ReturningSink& sink)
{
    const auto start = Clock::now();
    for (size_t i = 0; i < coded.size(); ++i)
        decoder.Decode(coded.at(i));
    if (!sink.WaitFor(kPictures, static_cast<int>(coded.size())))
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_DecodeToHandOver1080p(benchmark::State& state)
{
    const auto& s = Stream();
    if (s.pictures.size() != static_cast<size_t>(kPictures)) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    RawDecoder raw;
    ReturningSink sink;
    h264test::CodedBuffers coded(s, &sink);
    MF_NAME(VideoDecoder) decoder;
    decoder.Init(&sink, ENUM_INTERFACE_DATA_H264);
    // A pass each to open the codecs and fill the pools before timing.
    int rawPictures = 0;
    raw.Pass(s, &rawPictures);
    if (rawPictures != kPictures || DecoderPass(decoder, coded, sink) < 0) {
        state.SkipWithError("a decoder lost pictures");
        return;
    }
    double rawSeconds = 0.0, ourSeconds = 0.0;
    for (auto _ : state) {
        double ours[2] = {};
        rawSeconds += raw.Pass(s, &rawPictures);
        ours[0] = DecoderPass(decoder, coded, sink);
        ours[1] = DecoderPass(decoder, coded, sink);
        rawSeconds += raw.Pass(s, &rawPictures);
        if (ours[0] < 0 || ours[1] < 0 || rawPictures != kPictures) {
            state.SkipWithError("a decoder lost pictures");
            return;
        }
        ourSeconds += ours[0] + ours[1];
        state.SetIterationTime((ours[0] + ours[1]) / 2);
    }
    const double pictures = 2.0 * static_cast<double>(state.iterations()) * kPictures;
    state.counters["ms_per_picture"] = ourSeconds * 1000 / pictures;
    state.counters["raw_ms_per_picture"] = rawSeconds * 1000 / pictures;
    state.counters["ratio_to_raw"] = ourSeconds / rawSeconds;
}

} // namespace

BENCHMARK(BM_DecodeToHandOver1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
