// Capture conversion cost against bare libyuv calls on the same pictures:
// the screen's scale and conversion per 3840x2160 picture against ARGBScale +
// ARGBToI420, and the Active Display NV12 conversion against NV12ToI420.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target rtc_capture_bench
//   run: build/bench/bench/rtc/rtc_capture_bench
#include "rtc/activedisplayvideocaptureimpl.h"
#include "rtc/desktopcapture.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <chrono>
#include <cstdlib>
#include <vector>

using namespace qvrtc;

namespace {

constexpr int kScreenWidth = 3840;
constexpr int kScreenHeight = 2160;
constexpr int kSentWidth = 1920;
constexpr int kSentHeight = 1080;

// Bytes wrap modulo 256. `i * 7` alone repeats every 256 bytes, and a row of 15360 bytes is a
// multiple of that, so all rows would be equal; `i >> 12` adds one per 4096 bytes, so row 1 starts
// with 3 where row 0 starts with 0.
std::vector<uint8_t> screenPicture()
{
    std::vector<uint8_t> picture(size_t(kScreenWidth) * kScreenHeight * 4);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(i * 7 + (i >> 12));
    return picture;
}

// Handing the buffer pointer to DoNotOptimize makes the converted picture count as used; nothing
// is kept after the call.
class NullSink : public VideoSinkInterface
{
public:
    void OnFrame(const VideoFrame& frame) override { benchmark::DoNotOptimize(frame.buffer.get()); }
};

// The screen module fed by hand: no X server and no capture thread.
class FedDesktopModule : public DesktopVideoCapturerImpl
{
public:
    // The size given here must stay equal to the baseline's scaled size, or the two sides would do
    // different amounts of work.
    FedDesktopModule()
        : DesktopVideoCapturerImpl(-1, "DesktopId", QSize(kSentWidth, kSentHeight), 66)
    {
    }
    bool CaptureStarted() override { return true; }
    using DesktopVideoCapturerImpl::onCaptureResult;
};

// The baselines' destination: one sent-size I420 picture.
struct I420Target {
    // Y takes 2073600 bytes, U and V a quarter of that each, 3110400 in all. U therefore starts at
    // 2073600 and V at 2592000; the planes have no row padding, and the divisions are exact
    // because both sides are even.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kSentWidth) * kSentHeight * 3 / 2);
    uint8_t* y() { return bytes.data(); }
    uint8_t* u() { return y() + kSentWidth * kSentHeight; }
    uint8_t* v() { return u() + kSentWidth * kSentHeight / 4; }
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration runs the baseline and then ours on the same picture.
void BM_DesktopScaleAndConvert(benchmark::State& state)
{
    // Everything the baseline writes to is allocated before the loop, so its timing holds no
    // allocation.
    const auto picture = screenPicture();
    FedDesktopModule module;
    NullSink sink;
    module.RegisterCaptureDataCallback(&sink);
    std::vector<uint8_t> scaled(size_t(kSentWidth) * kSentHeight * 4);
    I420Target i420;
    double baseline = 0;
    double ours = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        libyuv::ARGBScale(picture.data(), kScreenWidth * 4, kScreenWidth, kScreenHeight, scaled.data(),
                          kSentWidth * 4, kSentWidth, kSentHeight, libyuv::kFilterBilinear);
        libyuv::ARGBToI420(scaled.data(), kSentWidth * 4, i420.y(), kSentWidth, i420.u(), kSentWidth / 2, i420.v(),
                           kSentWidth / 2, kSentWidth, kSentHeight);
        benchmark::DoNotOptimize(i420.y());
        baseline += secondsSince(start);
        start = Clock::now();
        module.onCaptureResult(true, picture.data(), kScreenWidth * 4, kScreenWidth, kScreenHeight);
        ours += secondsSince(start);
    }
    // Google Benchmark's own time column covers both sides of an iteration; only these counters
    // separate them. A ratio above 1 means ours is slower: 0.06 s against 0.05 s gives 1.2.
    state.counters["ms_per_picture"] = 1000.0 * ours / double(state.iterations());
    state.counters["ratio_to_libyuv"] = ours / baseline;
}

std::shared_ptr<mediaflux::VideoDataFrame> nv12Picture()
{
    // NV12 holds a full Y plane and then U and V interleaved at half height, hence 3/2 bytes per
    // pixel.
    const size_t size = size_t(kSentWidth) * kSentHeight * 3 / 2;
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    for (size_t i = 0; i < size; ++i)
        block[i] = uint8_t(i * 13);
    return std::make_shared<mediaflux::VideoDataFrame>(block, kSentWidth, kSentWidth, kSentHeight,
                                                       mediaflux::COLOR_FORMAT_NV12, 0, false);
}

void BM_ActiveDisplayNv12Conversion(benchmark::State& state)
{
    const auto frame = nv12Picture();
    I420Target i420;
    double baseline = 0;
    double ours = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // The interleaved plane has 960 UV pairs per row, so its stride is 1920 like the Y
        // plane's, while the separate output planes use 960.
        libyuv::NV12ToI420(frame->plane(0), kSentWidth, frame->plane(1), kSentWidth, i420.y(), kSentWidth,
                           i420.u(), kSentWidth / 2, i420.v(), kSentWidth / 2, kSentWidth, kSentHeight);
        benchmark::DoNotOptimize(i420.y());
        baseline += secondsSince(start);
        start = Clock::now();
        // The result is a temporary that dies at the end of this statement, so its release is
        // timed along with the conversion.
        benchmark::DoNotOptimize(toI420Buffer(*frame));
        ours += secondsSince(start);
    }
    state.counters["us_per_frame"] = 1e6 * ours / double(state.iterations());
    state.counters["ratio_to_libyuv"] = ours / baseline;
}

} // namespace

BENCHMARK(BM_DesktopScaleAndConvert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActiveDisplayNv12Conversion)->Unit(benchmark::kMicrosecond);
