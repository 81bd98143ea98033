// GET_APP_AVAILABILITY on the Cast channel with 1,000 and with 10,000 app ids:
// the whole message handled (parse, read, reply) against parsing the same
// payload alone, measured in the same run and reported as a ratio. Linear
// handling keeps the ratio flat from the small request to the large one.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target googlecast_availability_bench
//   run: build/bench/bench/googlecast/googlecast_availability_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "libs/googlecast/RembrelCastFrame.h"
#include "libs/googlecast/RembrelChannelSession.h"
#include "libs/googlecast/RembrelJsonWriter.h"

using namespace orvanti::rembrel::sdk;
using Clock = std::chrono::steady_clock;

namespace {

void BM_AppAvailability(benchmark::State& state)
{
    std::string payload = "{\"type\":\"GET_APP_AVAILABILITY\",\"requestId\":1,\"appId\":[";
    for (int64_t i = 0; i < state.range(0); ++i)
        payload += (i ? ",\"" : "\"") + std::to_string(10000000 + i) + "\"";
    payload += "]}";
    const std::string body
        = BuildCastMessage("urn:x-cast:com.google.cast.receiver", payload, "sender-0", "receiver-0", false)
              .SerializeAsString();
    RembrelChannelShared shared;
    shared.transportId = "transport";
    RembrelChannelSession session(shared, [] { return std::map<std::string, std::string>(); });
    std::vector<cast_channel::CastMessage> replies;

    double handled = 0;
    double parsed = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        replies.clear();
        session.HandleFrame(reinterpret_cast<const uint8_t*>(body.data()), body.size(), replies);
        benchmark::DoNotOptimize(replies.data());
        handled += std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        Json value = Json::parse(payload, nullptr, false);
        benchmark::DoNotOptimize(value);
        parsed += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (replies.size() != 1)
        state.SkipWithError("no reply");
    state.counters["us_per_request"] = handled / double(state.iterations()) * 1e6;
    state.counters["ratio_to_parse"] = handled / parsed;
}

} // namespace

BENCHMARK(BM_AppAvailability)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
