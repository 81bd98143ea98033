// A full sample pass (every sample read with its presentation time) over an
// hour of 25 fps H.264 with B-frames and AAC held in memory, as a ratio to
// libavformat's mov demuxer reading every packet of the same bytes through a
// memory AVIOContext, measured in the same run.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target urlplayback_mp4demux_bench
//   run: build/bench/bench/urlplayback/urlplayback_mp4demux_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "libs/airplay/urlplayback/mp4/Mp4Demuxer.h"
#include "bench/urlplayback/memory_avio.h"
#include "tests/libs/airplay/urlplayback/mp4/mp4_test_media.h"

using namespace orvanti::urlplayback;

namespace {

const std::vector<uint8_t>& Movie()
{
    static const std::vector<uint8_t> bytes = benchavio::FfmpegBytes("hour.mp4",
        "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=22050 -t 3600 -c:v libx264 "
        "-preset ultrafast -bf 2 -g 250 -b:v 60k -c:a aac -b:a 24k");
    return bytes;
}

// Samples read by the demuxer, each with its time; -1 when the file did not open.
int64_t ReadEverySample(mp4test::MemoryFile& file, std::vector<uint8_t>& buffer)
{
    std::unique_ptr<Mp4Demuxer> demuxer = Mp4Demuxer::Open(file.Callbacks(), nullptr, nullptr);
    if (!demuxer)
        return -1;
    buffer.resize(demuxer->LargestSampleSize());
    int64_t samples = 0;
    uint32_t track = 0, length = 0;
    uint64_t index = 0;
    while (demuxer->ReadSample(buffer.data(), buffer.size(), &track, &index, &length) == 0) {
        benchmark::DoNotOptimize(demuxer->GetSampleTime(track, index));
        ++samples;
    }
    return samples;
}

void BM_Mp4SamplePassOneHour(benchmark::State& state)
{
    const auto& movie = Movie();
    if (movie.empty()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    // The demuxer reads through callbacks: the bytes are served from one copy, as libavformat's are.
    mp4test::MemoryFile file;
    file.bytes = movie;
    std::vector<uint8_t> buffer;
    double oursNs = 0.0;
    double baselineNs = 0.0;
    int64_t ours = 0;
    int64_t baseline = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ours += ReadEverySample(file, buffer);
        oursNs += benchavio::NsSince(start);

        start = std::chrono::steady_clock::now();
        baseline += benchavio::CountPackets(movie, "mov");
        baselineNs += benchavio::NsSince(start);
    }
    if (ours <= 0 || baseline <= 0) {
        state.SkipWithError("no samples");
        return;
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["ms_per_pass"] = oursNs / passes / 1e6;
    state.counters["libav_ms_per_pass"] = baselineNs / passes / 1e6;
    state.counters["ratio_to_baseline"] = oursNs / baselineNs;
    state.counters["samples_per_pass"] = static_cast<double>(ours) / passes;
    state.counters["libav_packets_per_pass"] = static_cast<double>(baseline) / passes;
}

} // namespace

BENCHMARK(BM_Mp4SamplePassOneHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
