// The box tree and the fragment parsing over a 20 MB fragmented MP4 of 200
// fragments held in memory, as a ratio to libavformat's mov demuxer reading
// every packet of the same bytes from a memory AVIOContext, measured in the
// same run.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target urlplayback_boxtree_bench
//   run: build/bench/bench/urlplayback/urlplayback_boxtree_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "libs/airplay/urlplayback/HlsFragmentParser.h"
#include "libs/airplay/urlplayback/box/Mp4BoxTree.h"
#include "bench/urlplayback/memory_avio.h"
#include "tests/libs/mediaframework/h264testsupport.h"

using namespace orvanti::pelorus::sdk;
using namespace orvanti::urlplayback;

namespace {

const std::vector<uint8_t>& File()
{
    static const std::vector<uint8_t> bytes = benchavio::FfmpegBytes("bench.mp4",
        // 2 Mbit/s constant rate for 80 s with a key frame every 10 pictures:
        // about 20 MB in 200 fragments.
        "-f lavfi -i testsrc2=size=640x360:rate=25 -t 80 -c:v libx264 -preset ultrafast -g 10 -b:v 2000k "
        "-minrate 2000k -maxrate 2000k -bufsize 1000k -x264-params nal-hrd=cbr "
        "-movflags frag_keyframe+empty_moov+default_base_moof");
    return bytes;
}

// Boxes in the tree, and samples the fragments give.
size_t ReadTreeAndFragments(const std::vector<uint8_t>& file, size_t* boxes)
{
    mp4_stream stream;
    mp4_memory_stream memory;
    mp4_memory_stream_init(&stream, &memory, file.data(), file.size());
    mp4_box* root = mp4_box_get_root(&stream, file.size());
    size_t count = 0;
    for (mp4_box* b = root ? root->first_child : nullptr; b; b = b->next)
        ++count;
    *boxes = count;
    mp4_box_free(root);

    HlsMovieSetup setup;
    (void)ReadHlsMovieBox(file.data(), file.size(), 532, &setup);
    std::vector<HlsFragmentSample> samples;
    ParseHlsFragments(file.data(), file.size(), setup.video, &samples, 0.0);
    benchmark::DoNotOptimize(samples.data());
    return samples.size();
}

void BM_BoxTreeAndFragments20MB(benchmark::State& state)
{
    const auto& file = File();
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    double oursNs = 0.0;
    double baselineNs = 0.0;
    size_t samples = 0;
    size_t boxes = 0;
    int64_t packets = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        samples = ReadTreeAndFragments(file, &boxes);
        oursNs += benchavio::NsSince(start);

        start = std::chrono::steady_clock::now();
        packets = benchavio::CountPackets(file, "mov");
        baselineNs += benchavio::NsSince(start);
    }
    if (samples == 0 || packets <= 0) {
        state.SkipWithError("no samples");
        return;
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["ms_per_pass"] = oursNs / passes / 1e6;
    state.counters["libav_ms_per_pass"] = baselineNs / passes / 1e6;
    state.counters["ratio_to_baseline"] = oursNs / baselineNs;
    state.counters["top_level_boxes"] = static_cast<double>(boxes);
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["libav_packets"] = static_cast<double>(packets);
}

} // namespace

BENCHMARK(BM_BoxTreeAndFragments20MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
