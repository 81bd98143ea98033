// The audio renderer on a real PulseAudio server (the pulse rig's null sink):
// a tone recorded from the sink's monitor by parec, buffer hand-back, pause
// and volume.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "audiotestmedia.h"
#include "recordingowner.h"
#include "libs/mediaframework/audiorenderer.h"
#include "tests/support/runcommand.h"
#include "tests/support/steadysound.h"

using namespace MF_NAMESPACE;
using namespace audiotest;
using lumaro_test::RunCommand;
using namespace std::chrono_literals;

namespace {

using FrameBuffer = MF_NAME(FrameBuffer);
using AudioRenderer = MF_NAME(AudioRenderer);
constexpr int kRate = 44100;
constexpr int kBufferBytes = 4096; // 1,024 stereo samples

using Owner = RecordingOwner;

std::vector<FrameBuffer*> Allocate(AudioRenderer& r, Owner* owner, int count)
{
    CBAudioDataStruct_ d{};
    d.size = kBufferBytes;
    d.sampleFreq = kRate;
    d.channels = 2;
    d.dataType = ENUM_INTERFACE_DATA_PCM_DATA;
    std::vector<FrameBuffer*> out;
    EXPECT_EQ(r.AllocateMemory(d, count, out), count);
    for (FrameBuffer* b : out)
        b->owner = owner;
    return out;
}

// parec recording the null sink's monitor into a raw s16le stereo file.
class Recorder {
public:
    explicit Recorder(const std::string& path)
    {
        pid_ = fork();
        if (pid_ == 0) {
            execlp("parec", "parec", "--device=rig_sink.monitor", "--format=s16le", "--rate=44100",
                   "--channels=2", "--raw", "--latency-msec=10", path.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Recorder() { Stop(); }
    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGINT);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

} // namespace

TEST(AudioRendererTest, ToneIsPlayedAtItsFrequencyAndLengthAndEveryBufferComesBackOnce)
{
    TempDir dir;
    const std::string capture = dir.Path("capture.raw");
    Recorder recorder(capture);
    Owner owner;
    AudioRenderer renderer;
    ASSERT_EQ(renderer.Init("default", kRate, 2, 16, kBufferBytes), 0);
    owner.Give(Allocate(renderer, &owner, 16));
    // The null sink's monitor loses up to about 0.9 s when a stream starts on
    // an idle sink, and well over 1.5 s on a busy machine, so 3 s of silence
    // lead in; then 1.5 s of a 1 kHz sine and 0.3 s of silence, written into
    // whichever buffer came back.
    constexpr int kLead = kRate * 3;
    constexpr int kTone = kRate * 3 / 2;
    constexpr int kTotalSamples = kLead + kTone + kRate * 3 / 10;
    constexpr int kPerBuffer = kBufferBytes / 4;
    int written = 0;
    int rendered = 0;
    while (written < kTotalSamples) {
        FrameBuffer* b = owner.TakeFree();
        ASSERT_NE(b, nullptr) << "no buffer came back";
        const int n = std::min(kPerBuffer, kTotalSamples - written);
        auto* s = static_cast<int16_t*>(b->data);
        for (int i = 0; i < n; ++i) {
            const int k = written + i;
            const bool tone = k >= kLead && k < kLead + kTone;
            const auto v = tone ? int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000.0 * k / kRate))) : int16_t(0);
            s[2 * i] = v;
            s[2 * i + 1] = v;
        }
        b->size = n * 4;
        written += n;
        ASSERT_EQ(renderer.RenderFrame(b), 0);
        ++rendered;
    }
    ASSERT_TRUE(owner.WaitForFree(16));
    EXPECT_EQ(owner.Total(), rendered); // once per rendered buffer
    std::this_thread::sleep_for(300ms);
    recorder.Stop();
    renderer.Close();

    const Bytes raw = ReadFile(capture);
    const size_t frames = raw.size() / 4;
    ASSERT_GT(frames, size_t(kRate));
    std::vector<int16_t> left(frames);
    for (size_t i = 0; i < frames; ++i)
        left[i] = int16_t(raw[4 * i] | raw[4 * i + 1] << 8);
    size_t first = 0;
    while (first < frames && std::abs(left[first]) < 1000)
        ++first;
    size_t last = frames;
    while (last > first && std::abs(left[last - 1]) < 1000)
        --last;
    ASSERT_LT(first, last);
    const double seconds = double(last - first) / kRate;
    EXPECT_NEAR(seconds, 1.5, 0.15);
    int crossings = 0;
    for (size_t i = first + 1; i < last; ++i)
        if ((left[i - 1] < 0) != (left[i] < 0))
            ++crossings;
    EXPECT_NEAR(crossings / 2.0 / seconds, 1000.0, 10.0);
}

// PCM that arrives at the pace it plays, as a live stream's decoder delivers
// it: one block as each is due, or several at once as a muxer that packs many
// frames into one packet gives them, is heard steadily at the level written;
// also on a sink that cannot take back what it has already mixed (as sound
// servers without rewinds and many devices are).
TEST(AudioRendererTest, PcmArrivingAtItsOwnPaceIsHeardSteadily)
{
    struct Case {
        const char* name;
        bool fixedSink; // a null sink without rewinds, else the rig's own
        int blocksAtOnce;
        int jitterMs; // each delivery up to this much late, at random
    };
    constexpr const char* kFixedSink = "fixed_sink";
    const std::string module = RunCommand(std::string("pactl load-module module-null-sink norewinds=true sink_name=")
                                          + kFixedSink);
    ASSERT_FALSE(module.empty());
    for (const Case& c : {Case {"one block at a time", false, 1, 0}, Case {"eight blocks at once, no rewinds", true, 8, 0},
                          Case {"one block up to 60 ms late, no rewinds", true, 1, 60}}) {
        SCOPED_TRACE(c.name);
        const std::string sink = c.fixedSink ? kFixedSink : "rig_sink";
        RunCommand("pactl set-default-sink " + sink);
        {
            constexpr int kLiveRate = steadysound::kRate;
            constexpr int kFrames = 1024;
            constexpr double kPeak = steadysound::kFfmpegSinePeak;
            Owner owner;
            AudioRenderer renderer;
            ASSERT_EQ(renderer.Init("default", kLiveRate, 2, 16, kFrames * 4), 0);
            CBAudioDataStruct_ d{};
            d.size = kFrames * 4;
            d.sampleFreq = kLiveRate;
            d.channels = 2;
            d.dataType = ENUM_INTERFACE_DATA_PCM_DATA;
            std::vector<FrameBuffer*> buffers;
            ASSERT_EQ(renderer.AllocateMemory(d, 16, buffers), 16);
            for (FrameBuffer* b : buffers)
                b->owner = &owner;
            owner.Give(buffers);
            std::atomic<bool> stop{false};
            std::atomic<bool> starved{false};
            std::thread writer([&] {
                const auto begun = std::chrono::steady_clock::now();
                long long sample = 0;
                uint32_t random = 12345;
                for (int block = 0; !stop; ++block) {
                    random = random * 1103515245u + 12345u;
                    const long long lateUs = c.jitterMs ? (random >> 8) % (c.jitterMs * 1000) : 0;
                    if (block % c.blocksAtOnce == 0)
                        std::this_thread::sleep_until(
                            begun + std::chrono::microseconds(sample * 1000000 / kLiveRate + lateUs));
                    FrameBuffer* b = owner.TakeFree();
                    if (!b) {
                        starved = true;
                        return;
                    }
                    auto* s = static_cast<int16_t*>(b->data);
                    for (int i = 0; i < kFrames; ++i, ++sample) {
                        const auto v
                            = int16_t(std::lround(kPeak * std::sin(2 * M_PI * 1000.0 * sample / kLiveRate)));
                        s[2 * i] = v;
                        s[2 * i + 1] = v;
                    }
                    b->size = kFrames * 4;
                    renderer.RenderFrame(b);
                }
            });
            const steadysound::Result heard
                = steadysound::Record(1000.0, steadysound::SineRms(kPeak), 10, sink);
            stop = true;
            writer.join();
            renderer.Close();
            EXPECT_FALSE(starved.load());
            EXPECT_TRUE(heard.steady()) << heard.describe();
            std::cout << c.name << ": " << heard.describe() << std::endl;
        }
    }
    RunCommand("pactl set-default-sink rig_sink");
    RunCommand("pactl unload-module " + module);
}

TEST(AudioRendererTest, PauseHoldsTheQueuedBuffersUntilResumed)
{
    Owner owner;
    AudioRenderer renderer;
    ASSERT_EQ(renderer.Init("default", kRate, 2, 16, kBufferBytes), 0);
    const std::vector<FrameBuffer*> buffers = Allocate(renderer, &owner, 16);
    renderer.Pause(true);
    for (FrameBuffer* b : buffers) {
        std::memset(b->data, 0, kBufferBytes);
        ASSERT_EQ(renderer.RenderFrame(b), 0);
    }
    EXPECT_FALSE(owner.WaitForFree(1, 500ms));
    renderer.Pause(false);
    EXPECT_TRUE(owner.WaitForFree(16));
    EXPECT_EQ(owner.Total(), 16);
}

TEST(AudioRendererTest, ForeignBuffersAndCloseHandBuffersBack)
{
    Owner owner;
    AudioRenderer renderer;
    ASSERT_EQ(renderer.Init("default", kRate, 2, 16, kBufferBytes), 0);
    const std::vector<FrameBuffer*> buffers = Allocate(renderer, &owner, 4);

    std::vector<uint8_t> elsewhere(kBufferBytes);
    FrameBuffer foreign;
    foreign.data = elsewhere.data();
    foreign.size = kBufferBytes;
    foreign.owner = &owner;
    EXPECT_EQ(renderer.RenderFrame(&foreign), -1);
    EXPECT_EQ(owner.Total(), 1);

    // Queued while paused: Close gives them all back.
    renderer.Pause(true);
    for (FrameBuffer* b : buffers)
        ASSERT_EQ(renderer.RenderFrame(b), 0);
    renderer.Close();
    EXPECT_EQ(owner.Total(), 5);
    FrameBuffer after;
    after.owner = &owner;
    EXPECT_EQ(renderer.RenderFrame(&after), -1);
    EXPECT_EQ(owner.Total(), 6);
}

TEST(AudioRendererTest, CloseWhileRenderFrameWaitsForAFreeBlock)
{
    Owner owner;
    AudioRenderer renderer;
    ASSERT_EQ(renderer.Init("default", kRate, 2, 16, kBufferBytes), 0);
    const std::vector<FrameBuffer*> buffers = Allocate(renderer, &owner, 2);
    renderer.Pause(true);
    for (FrameBuffer* b : buffers)
        ASSERT_EQ(renderer.RenderFrame(b), 0);
    // Both blocks are queued in the paused output: the next write waits.
    std::atomic<int> result{1};
    std::thread writer([&] { result = renderer.RenderFrame(buffers[0]); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(result.load(), 1);
    renderer.Close();
    writer.join();
    EXPECT_EQ(result.load(), -1);
    // The two played blocks came back from Close, the refused one from the writer.
    EXPECT_EQ(owner.Total(), 3);
    // Reset and Init make it usable again.
    renderer.Reset();
    ASSERT_EQ(renderer.Init("default", kRate, 2, 16, kBufferBytes), 0);
    const std::vector<FrameBuffer*> again = Allocate(renderer, &owner, 2);
    ASSERT_EQ(renderer.RenderFrame(again[0]), 0);
    EXPECT_TRUE(owner.WaitForTotal(4));
}

TEST(AudioRendererTest, VolumeIsSetAndReadOnAScaleOf30)
{
    ASSERT_EQ(AudioRenderer::SetVolume(15.0f), 0);
    float volume = -1;
    ASSERT_EQ(AudioRenderer::GetVolume(&volume), 0);
    EXPECT_NEAR(volume, 15.0f, 0.01f);
    ASSERT_EQ(AudioRenderer::SetVolume(30.0f), 0);
    ASSERT_EQ(AudioRenderer::GetVolume(&volume), 0);
    EXPECT_NEAR(volume, 30.0f, 0.01f);
}
