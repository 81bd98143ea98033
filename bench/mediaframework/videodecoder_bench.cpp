// Decode-to-hand-over time per 1080p picture through the exported video
// decoder (its queue, thread, libavcodec and the NV12 copy into the sink's
// buffers), as a ratio to raw libavcodec decoding of the same access units
// with the same settings, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tests/libs/mediaframework/h264testsupport.h"
#include "tests/libs/mediaframework/videotestconnection.h"
#include "libs/mediaframework/videodecoder.h"

using namespace MF_NAMESPACE;
using Buffer = MF_NAME(FrameBuffer);

namespace {

constexpr int kPictures = 60;

const h264test::SenderBuffers& Stream()
{
    static h264test::TempDir dir;
    static const h264test::SenderBuffers stream = h264test::SplitForSender(
        h264test::ReadFile(h264test::MakeStream(dir, "bench", "1920x1080", kPictures, "-bf 0 -g 60")));
    return stream;
}

// Raw libavcodec with the decoder's settings; nanoseconds per picture.
double RawDecodeNsPerPicture()
{
    const auto& s = Stream();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->thread_count = processors > 4 ? 0 : static_cast<int>(std::max<long>(1, processors - 1));
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto feed = [&](const std::vector<uint8_t>& bytes) {
        pkt->data = const_cast<uint8_t*>(bytes.data());
        pkt->size = static_cast<int>(bytes.size());
        avcodec_send_packet(ctx, pkt);
        while (avcodec_receive_frame(ctx, frame) == 0)
            av_frame_unref(frame);
    };
    const auto start = std::chrono::steady_clock::now();
    feed(s.parameterSets);
    for (const auto& p : s.pictures)
        feed(p);
    const auto took = std::chrono::steady_clock::now() - start;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return std::chrono::duration<double, std::nano>(took).count() / static_cast<double>(s.pictures.size());
}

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
    void WaitFor(int pictures, int coded)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return pictures_ >= pictures && coded_ >= coded; });
        pictures_ = 0;
        coded_ = 0;
    }
    void AudioFrameComplete(Buffer*) override {}

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int pictures_ = 0;
    int coded_ = 0;
};

void BM_DecodeToHandOver1080p(benchmark::State& state)
{
    const auto& s = Stream();
    if (s.pictures.size() != static_cast<size_t>(kPictures)) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    double baselineNs = 0.0;
    for (int i = 0; i < 3; ++i)
        baselineNs += RawDecodeNsPerPicture() / 3.0;

    ReturningSink sink;
    h264test::CodedBuffers coded(s, &sink);
    double totalNs = 0.0;
    int64_t pictures = 0;
    for (auto _ : state) {
        // A fresh decoder per pass, so every pass starts at the parameter set.
        MF_NAME(VideoDecoder) decoder;
        decoder.Init(&sink, ENUM_INTERFACE_DATA_H264);
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < coded.size(); ++i)
            decoder.Decode(coded.at(i));
        sink.WaitFor(kPictures, static_cast<int>(coded.size()));
        totalNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        pictures += kPictures;
    }
    const double ns = totalNs / static_cast<double>(pictures);
    state.counters["ns_per_picture"] = ns;
    state.counters["raw_libavcodec_ns_per_picture"] = baselineNs;
    state.counters["ratio_to_baseline"] = ns / baselineNs;
}

} // namespace

BENCHMARK(BM_DecodeToHandOver1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
