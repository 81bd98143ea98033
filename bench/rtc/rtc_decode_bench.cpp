// Cost of one 1080p H.264 picture from the engine decoder's Decode to the
// video source's setFrame (through the queued hand-over), as a ratio to bare
// libavcodec decoding of the same stream with the same thread settings.
// Needs no display. A fresh decoder per pass, as each call makes its own.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target rtc_decode_bench
//   run: build/bench/bench/rtc/rtc_decode_bench
#include "mediatestkit.h"

#include "rtc/h264ffmpegdecoderimpl.h"
#include "rtc/hardwarevideodecoder.h"
#include "rtc/videosource.h"

#include "platform/mediaflux/mediaflux.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <thread>


namespace {

using Clock = std::chrono::steady_clock;
using Packets = std::vector<std::vector<uint8_t>>;

const Packets& stream()
{
    static Packets packets = mediatest::benchStream1080p();
    return packets;
}

class Forward : public qvrtc::DecodedImageCallback {
public:
    explicit Forward(qvrtc::VideoSource* source)
        : m_source(source)
    {
    }
    int32_t Decoded(qvrtc::VideoFrame& frame) override
    {
        m_source->OnFrame(frame);
        return 0;
    }

private:
    qvrtc::VideoSource* m_source;
};

double decodeToSourceSeconds(qvrtc::VideoDecoder& decoder, const Packets& packets, int* pictures)
{
    qvrtc::VideoSource source;
    int shown = 0;
    QObject::connect(&source, &mediaflux::QTVideoSource::frameUpdated, [&] { ++shown; });
    Forward forward(&source);
    decoder.RegisterDecodeCompleteCallback(&forward);
    qvrtc::VideoDecoder::Settings settings;
    settings.codecType = qvrtc::kVideoCodecH264;
    settings.maxRenderWidth = 1920;
    settings.maxRenderHeight = 1080;
    if (!decoder.Configure(settings))
        return 0;
    const auto start = Clock::now();
    uint32_t rtp = 0;
    for (const auto& bytes : packets) {
        qvrtc::EncodedImage image;
        image.data = bytes.data();
        image.size = bytes.size();
        image.rtpTimestamp = rtp += 3000;
        decoder.Decode(image, false, 0);
        QCoreApplication::processEvents();
    }
    decoder.Flush();
    QCoreApplication::processEvents();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    decoder.Release();
    *pictures = shown;
    return seconds;
}

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "rtc_decode_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    mediaflux::initialize();
}

// kind 0: the FFmpeg decoder (one thread, pooled I420, one copy into the
// source); kind 1: the mediaflux-backed decoder (its session's threads, no copy).
void BM_DecodeToVideoSource1080p(benchmark::State& state)
{
    ensureApplication();
    const Packets& packets = stream();
    if (packets.empty()) {
        state.SkipWithError("ffmpeg could not make the test stream");
        return;
    }
    const bool hardware = state.range(0) == 1;
    // The mediaflux session's own thread count, so the baseline decodes alike.
    const int threads = hardware ? static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())))
                                 : 1;
    double raw = 0, ours = 0;
    int rawPictures = 0, ourPictures = 0;
    for (auto _ : state) {
        raw += mediatest::rawDecodeSeconds(packets, threads, false, &rawPictures);
        std::unique_ptr<qvrtc::VideoDecoder> decoder;
        if (hardware)
            decoder = std::make_unique<qvrtc::HardwareVideoDecoder>(0);
        else
            decoder = std::make_unique<qvrtc::H264FFmpegDecoderImpl>();
        const double seconds = decodeToSourceSeconds(*decoder, packets, &ourPictures);
        ours += seconds;
        state.SetIterationTime(seconds);
    }
    if (ourPictures != rawPictures) {
        state.SkipWithError("the decoder lost pictures");
        return;
    }
    const double frames = static_cast<double>(state.iterations()) * ourPictures;
    state.counters["ms_per_frame"] = ours * 1000 / frames;
    state.counters["raw_ms_per_frame"] = raw * 1000 / frames;
    state.counters["ratio_to_raw"] = ours / raw;
}
BENCHMARK(BM_DecodeToVideoSource1080p)
    ->ArgName("hardware")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
