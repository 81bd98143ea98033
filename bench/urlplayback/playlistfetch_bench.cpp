// A gzipped 20,000-segment playlist fetched over https and parsed
// (PlaylistFetch + M3u8Parser::Load), as a ratio to libcurl fetching and
// inflating the same URL in the same run. Needs the media server on the
// avahi rig's peer side:
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target urlplayback_playlistfetch_bench
//   run: tests/rig/avahi --host media.test=peer -- build/bench/bench/urlplayback/urlplayback_playlistfetch_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <curl/curl.h>
#include <fstream>

#include "libs/airplay/public/PelorusApi.h"
#include "libs/airplay/urlplayback/M3u8Parser.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"

using namespace orvanti::pelorus::sdk;

namespace {

constexpr int kSegments = 20000;

struct Setup {
    // Only the playlist is written; the segment files it names never exist, which is enough
    // because the benchmark fetches nothing but the playlist.
    airplaytest::ServedFolder folder{"/tmp/playlist-bench.XXXXXX", [](const std::string& dir) {
        std::ofstream playlist(dir + "/big.m3u8");
        // A target duration of 2 fits segments of 2.002 s, since HLS compares each duration after
        // rounding to the nearest whole second.
        playlist << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n";
        for (int i = 0; i < kSegments; ++i)
            playlist << "#EXTINF:2.002000,\nsegment_" << i << ".ts\n";
        playlist << "#EXT-X-ENDLIST\n";
        return static_cast<bool>(playlist);
    }};
    // Members are initialised in declaration order, so folder has to stay above ready and url,
    // which both read from it.
    const bool ready = folder.ready;
    const std::string url = folder.server.Url("https", "/gz/big.m3u8");
};

Setup& Shared()
{
    // Built on the first call and kept until the program exits, so a repeated run reuses the
    // folder and its server.
    static Setup setup;
    return setup;
}

size_t Collect(char* data, size_t size, size_t count, void* out)
{
    // The data is not null-terminated, so the length is passed; returning any other count would
    // make libcurl abort the transfer.
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// libcurl: the same URL, inflated by its own decoder, trusted by SSL_CERT_FILE.
double CurlNs(const std::string& url, size_t* bytes)
{
    const auto start = std::chrono::steady_clock::now();
    // A new handle for each call keeps no connection open between calls, so every measurement pays
    // for its own connection and TLS handshake.
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_CAINFO, std::getenv("SSL_CERT_FILE"));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    *bytes = body.size();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void BM_GzipPlaylistOverHttps(benchmark::State& state)
{
    Setup& setup = Shared();
    if (!setup.ready) {
        state.SkipWithError("media server not running (run under tests/rig/avahi --host media.test=peer)");
        return;
    }
    double oursNs = 0;
    double curlNs = 0;
    size_t segments = 0;
    size_t curlBytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Construction and Clear both fall inside the timed span, and a new parser each time
        // carries nothing over from the last pass.
        M3u8Parser parser;
        if (parser.Load(setup.url.c_str(), nullptr, 0, nullptr) != 0) {
            state.SkipWithError("fetch failed");
            return;
        }
        segments = parser.segments.size();
        parser.Clear();
        oursNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        curlNs += CurlNs(setup.url, &curlBytes);
    }
    state.counters["segments"] = static_cast<double>(segments);
    // Nanoseconds to milliseconds, then per iteration: a sum of 5e8 ns over 10 iterations gives
    // 50.
    state.counters["ms_per_fetch"] = oursNs / 1e6 / static_cast<double>(state.iterations());
    state.counters["curl_ms_per_fetch"] = curlNs / 1e6 / static_cast<double>(state.iterations());
    state.counters["curl_bytes"] = static_cast<double>(curlBytes);
    // Both sums cover the same iterations, so the count cancels out; above 1 means slower than
    // libcurl.
    state.counters["ratio_to_baseline"] = oursNs / curlNs;
}

} // namespace

// The benchmark's own time spans both fetches, so the separate costs are found only in the
// counters.
BENCHMARK(BM_GzipPlaylistOverHttps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
