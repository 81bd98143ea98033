// A sender's "/play" of an MP4 address on the receiver's control port until
// the first video unit reaches the host, as a ratio to libavformat opening
// the same URL and reading its first video packet in the same run. Needs the
// media server on the avahi rig's peer side:
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target urlplayback_urlplay_bench
//   run: tests/rig/avahi --host media.test=peer -- build/bench/bench/urlplayback/urlplayback_urlplay_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
}

#include "libs/airplay/PelorusBplistWriter.h"
#include "libs/airplay/PelorusKeyExchange.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/airplay/public/PelorusApi.h"
#include "tests/libs/airplay/airplay_test_support.h"
#include "tests/libs/airplay/urlplayback/counting_host.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"

using namespace orvanti::pelorus::sdk;

namespace {

// Every sender joins with the one counting host.
class Host : public PelorusInterface {
public:
    PelorusConnectionInterface* CBClientJoin(const std::string&, const std::wstring&, const std::string&,
                                             const std::string&) override
    {
        return &connection;
    }
    void CBClientDrop(PelorusConnectionInterface*) override {}
    void CBUnAuthorizedClient(const std::string&, const std::wstring&, const std::string&) override {}
    airplaytest::CountingHost connection;
};

struct Setup {
    // Made first, so it outlives the server, whose sockets release their
    // key-exchange state when the server closes at exit.
    PelorusKeyExchange& keyExchange = KeyExchange();
    airplaytest::ServedFolder folder{"/tmp/urlplay-bench.XXXXXX", [](const std::string& dir) {
        int status = -1;
        airplaytest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i "
                                "sine=sample_rate=44100 -t 30 -c:v libx264 -preset ultrafast -g 25 -c:a aac "
                                "-movflags +faststart " + dir + "/clip.mp4",
                                &status);
        ::setenv("PELORUS_STATE_DIR", (dir + "/state").c_str(), 1);
        return status == 0;
    }};
    Host host;
    PelorusApi api;
    int port = folder.ready ? airplaytest::StartServer(api, &host) : -1;
    const std::string url = folder.server.Url("http", "/range/clip.mp4");
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

std::string PlayRequest(const std::string& url)
{
    BplistWriter w;
    const auto root = w.Dict();
    w.Insert(root, w.Ascii("Content-Location"), w.Ascii(url));
    w.Insert(root, w.Ascii("Start-Position"), w.Real(0.0));
    const std::string body = w.Finish(root);
    return "POST /play HTTP/1.1\r\nContent-Type: application/x-apple-binary-plist\r\nContent-Length: "
           + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Opens the URL and reads up to its first video packet; false on failure.
bool LibavFirstVideoPacket(const std::string& url)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, url.c_str(), nullptr, nullptr) != 0)
        return false;
    bool found = false;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        while (!found && av_read_frame(fmt, pkt) >= 0) {
            found = fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    return found;
}

double NsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlayToFirstVideoFrame(benchmark::State& state)
{
    Setup& setup = Shared();
    if (setup.port <= 0) {
        state.SkipWithError("needs the avahi rig, ffmpeg and the media server");
        return;
    }
    if (!LibavFirstVideoPacket(setup.url)) {
        state.SkipWithError("libavformat could not read the file");
        return;
    }
    const int control = airplaytest::ConnectFrom("127.0.0.1", setup.port);
    double oursNs = 0.0;
    double baselineNs = 0.0;
    for (auto _ : state) {
        // The parameter sets, then the first unit.
        const long before = setup.host.connection.videoFrames.load();
        auto start = std::chrono::steady_clock::now();
        if (!airplaytest::SendText(control, PlayRequest(setup.url)) || airplaytest::ReadHead(control).empty()
            || !setup.host.connection.WaitVideo(before + 2, std::chrono::seconds(30))) {
            state.SkipWithError("no video reached the host");
            break;
        }
        oursNs += NsSince(start);
        // The stop answers once the player is closed.
        if (!airplaytest::SendText(control, "POST /stop HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
            || airplaytest::ReadHead(control).empty()) {
            state.SkipWithError("the stop was not answered");
            break;
        }
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(LibavFirstVideoPacket(setup.url));
        baselineNs += NsSince(start);
    }
    ::close(control);
    if (baselineNs > 0.0) {
        state.counters["ms_to_first_frame"] = oursNs / 1e6 / static_cast<double>(state.iterations());
        state.counters["libav_ms_to_first_packet"] = baselineNs / 1e6 / static_cast<double>(state.iterations());
        state.counters["ratio_to_baseline"] = oursNs / baselineNs;
    }
}

} // namespace

BENCHMARK(BM_PlayToFirstVideoFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
