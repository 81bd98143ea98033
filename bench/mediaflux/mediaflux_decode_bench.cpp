// Cost of one 1080p H.264 picture from `decode` to the video source's
// `setFrame`, as a ratio to bare libavcodec decoding of the same stream.
#include "mediatestkit.h"

#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qtmediafluxvideodecoder.h"
#include "platform/mediaflux/qtvideosource.h"
#include "platform/mediaflux/qvconditionalsync.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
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

double decoderToSourceSeconds(const Packets& packets, int* pictures)
{
    mediaflux::QTVideoSource source;
    mediaflux::QTMediafluxVideoDecoder decoder;
    std::atomic<int> delivered{0};
    QObject::connect(&decoder, &mediaflux::QTMediafluxVideoDecoder::decodedVideoFrame, &source,
                     [&](std::shared_ptr<mediaflux::VideoDataFrame> frame) {
                         source.setFrame(frame);
                         ++delivered;
                     },
                     Qt::DirectConnection);
    mediaflux::QVConditionalSync sync;
    decoder.init(1920, 1080, mediaflux::VIDEO_CODEC_H264, nullptr, &sync, false);
    sync.wait();
    const auto start = Clock::now();
    for (const auto& bytes : packets)
        decoder.decode(std::make_shared<mediaflux::EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 1920, 1080, true));
    decoder.destroy();
    *pictures = delivered;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_DecodeToSetFrame1080p(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "mediaflux_decode_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    mediaflux::initialize();
    const Packets& packets = stream();
    if (packets.empty()) {
        state.SkipWithError("ffmpeg could not make the test stream");
        return;
    }
    double raw = 0, ours = 0;
    int rawPictures = 0, ourPictures = 0;
    for (auto _ : state) {
        raw += mediatest::rawDecodeSeconds(
            packets, static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency()))), true,
            &rawPictures);
        const double seconds = decoderToSourceSeconds(packets, &ourPictures);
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
BENCHMARK(BM_DecodeToSetFrame1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
