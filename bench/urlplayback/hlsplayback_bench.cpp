// Download, decryption, demultiplexing and assembly of an AES-128 encrypted
// 60-s 1080p transport-stream presentation by the HLS module into a host that
// gives every buffer straight back, as a ratio to libavformat's HLS demuxer
// reading every packet of the same URL in the same run. Needs the media
// server on the avahi rig's peer side:
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target urlplayback_hlsplayback_bench
//   run: tests/rig/avahi --host media.test=peer -- build/bench/bench/urlplayback/urlplayback_hlsplayback_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

#include "libs/airplay/urlplayback/RzHLSStreamingModule.h"
#include "tests/libs/airplay/urlplayback/counting_host.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"

using namespace orvanti::pelorus::sdk;

namespace {

struct Setup {
    airplaytest::ServedFolder folder{"/tmp/hls-bench.XXXXXX", [](const std::string& dir) {
        int status = -1;
        airplaytest::RunCommand("mkdir -p " + dir + "/aes && head -c 16 /dev/urandom > " + dir + "/aes/k.bin", &status);
        std::ofstream(dir + "/keyinfo") << "k.bin\n" << dir << "/aes/k.bin\n";
        airplaytest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i "
                                "sine=sample_rate=44100 -t 60 -c:v libx264 -preset ultrafast -g 25 -c:a aac -f hls "
                                "-hls_playlist_type vod -hls_time 6 -hls_key_info_file "
                                    + dir + "/keyinfo " + dir + "/aes/index.m3u8",
                                &status);
        return status == 0;
    }};
    const bool ready = folder.ready;
    const std::string url = folder.server.Url("http", "/aes/index.m3u8");
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

// Video packets of the presentation through libavformat; -1 on failure.
long LibavReadAll(const std::string& url)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, url.c_str(), nullptr, nullptr) != 0)
        return -1;
    long video = 0;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        video += fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return video;
}

double NsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void BM_EncryptedHlsPlayback1080p(benchmark::State& state)
{
    Setup& setup = Shared();
    if (!setup.ready) {
        state.SkipWithError("needs the avahi rig, ffmpeg and the media server");
        return;
    }
    const long packets = LibavReadAll(setup.url);
    if (packets <= 1) {
        state.SkipWithError("libavformat could not read the presentation");
        return;
    }
    double oursNs = 0.0;
    double baselineNs = 0.0;
    for (auto _ : state) {
        airplaytest::CountingHost host;
        auto start = std::chrono::steady_clock::now();
        {
            RzHLSStreamingModule module(&host, nullptr, 100000000);
            if (module.Init(setup.url.c_str()) != 0 || module.Start() != 0) {
                state.SkipWithError("the module did not start");
                return;
            }
            // The parameter sets and every unit but the last.
            if (!host.WaitVideo(packets, std::chrono::minutes(5))) {
                state.SkipWithError("not every unit arrived");
                return;
            }
            oursNs += NsSince(start);
            (void)module.Stop();
        }
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(LibavReadAll(setup.url));
        baselineNs += NsSince(start);
    }
    state.counters["ms_per_pass"] = oursNs / 1e6 / static_cast<double>(state.iterations());
    state.counters["libav_ms_per_pass"] = baselineNs / 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio_to_baseline"] = oursNs / baselineNs;
}

} // namespace

BENCHMARK(BM_EncryptedHlsPlayback1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
