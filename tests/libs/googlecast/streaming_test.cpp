// Streaming end to end: the Python Cast sender streams ffmpeg-made fixtures
// (encrypted, with sender reports and retransmissions) to the server started
// through the public API, optionally through the deterministic UDP relay;
// the host double dumps what it is handed. Runs in the avahi rig.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/googlecast/RembrelFrameAssembler.h"
#include "libs/googlecast/RembrelServer.h"
#include "libs/googlecast/public/RembrelApi.h"
#include "tests/libs/googlecast/apitest.h"
#include "tests/libs/googlecast/hostdouble.h"
#include "tests/support/runcommand.h"

using namespace orvanti::rembrel::sdk;
using casttest::OwnedBuffers;
using casttest::QuietConnection;
using lumaro_test::RunCommand;

namespace {

int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Delivered {
    int32_t type;
    std::vector<uint8_t> data;
};

// The host side: real buffers of the sizes asked for; every frame is copied
// into a dump. With holdVideo set, video buffers are kept until released.
class DumpingHost : public RembrelInterface, public QuietConnection {
public:
    RembrelConnectionInterface* CBClientJoin(const std::string&, const std::wstring&, const std::string&) override
    {
        Record("join");
        return this;
    }
    void CBClientDrop(RembrelConnectionInterface*) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(dropDelayMs.load()));
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back("drop");
        dropMs_ = WallMs();
        changed_.notify_all();
    }
    void CBInitVideo(bool, RembrelInterfaceVideoDataType_ t, int, int) override { Record("initVideo " + std::to_string(t)); }
    void CBInitAudio(bool, RembrelInterfaceAudioDataType_ t, int, int, int, int) override
    {
        Record("initAudio " + std::to_string(t));
    }
    void CBDeInitVideo(bool, RembrelInterfaceVideoDataType_ t) override { Record("deinitVideo " + std::to_string(t)); }
    void CBDeInitAudio(bool, RembrelInterfaceAudioDataType_ t) override { Record("deinitAudio " + std::to_string(t)); }
    int CBAllocateVideo(const CBVideoDataStruct_ d, int count, std::vector<RembrelFrameBuffer*>& buffers) override
    {
        return buffers_.Allocate(d.size, count, buffers);
    }
    int CBAllocateAudio(const CBAudioDataStruct_ d, int count, std::vector<RembrelFrameBuffer*>& buffers) override
    {
        return buffers_.Allocate(d.size, count, buffers);
    }
    int CBReceiveVideo(RembrelFrameBuffer* b, bool) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        dataThread_ = static_cast<pid_t>(::syscall(SYS_gettid));
        const auto* p = static_cast<const uint8_t*>(b->data);
        video_.push_back({b->dataType, std::vector<uint8_t>(p, p + b->dataSize)});
        changed_.notify_all();
        if (holdVideo) {
            held_.push_back(b);
            return 0;
        }
        lock.unlock();
        b->owner->VideoFrameComplete(b);
        return 0;
    }
    int CBReceiveAudio(RembrelFrameBuffer* b, bool) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto* p = static_cast<const uint8_t*>(b->data);
            audio_.push_back({b->dataType, std::vector<uint8_t>(p, p + b->dataSize)});
        }
        b->owner->AudioFrameComplete(b);
        return 0;
    }
    // Gives one held video buffer back.
    void ReleaseOne()
    {
        RembrelFrameBuffer* b = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            holdVideo = false;
            b = held_.front();
            held_.erase(held_.begin());
        }
        b->owner->VideoFrameComplete(b);
    }
    // Waits until at least `count` video buffers have arrived.
    bool WaitVideo(size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return video_.size() >= count; });
    }
    bool WaitDrop(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return dropMs_ != 0; });
    }
    std::vector<Delivered> Video()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return video_;
    }
    std::vector<Delivered> Audio()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return audio_;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    int64_t DropMs()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return dropMs_;
    }
    pid_t DataThread()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return dataThread_;
    }

    bool holdVideo = false;
    // How long a drop takes the host.
    std::atomic<int> dropDelayMs{0};

private:
    void Record(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
    }
    OwnedBuffers buffers_; // outlives the held list below
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<Delivered> video_;
    std::vector<Delivered> audio_;
    std::vector<RembrelFrameBuffer*> held_;
    int64_t dropMs_ = 0;
    pid_t dataThread_ = 0;
};

struct ManifestFrame {
    bool key;
    std::vector<uint8_t> data;
};

std::vector<ManifestFrame> ReadManifest(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<ManifestFrame> frames;
    for (;;) {
        uint8_t head[5];
        if (!in.read(reinterpret_cast<char*>(head), 5))
            return frames;
        const uint32_t n = (uint32_t{head[1]} << 24) | (uint32_t{head[2]} << 16) | (uint32_t{head[3]} << 8) | head[4];
        ManifestFrame f{head[0] != 0, std::vector<uint8_t>(n)};
        in.read(reinterpret_cast<char*>(f.data.data()), n);
        frames.push_back(std::move(f));
    }
}

std::string LineValue(const std::string& out, const std::string& key)
{
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + " ", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

// Captures the library's stderr log lines into a file while alive.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) : path_(path)
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { Stop(); }
    std::string Stop()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
    int saved_ = -1;
};

class GoogleCastStreamingTest : public casttest::CastApiTest<DumpingHost> {
protected:
    GoogleCastStreamingTest() : CastApiTest("googlecast-stream") {}
    static void SetUpTestSuite()
    {
        char path[] = "/tmp/googlecast-fixtures-XXXXXX";
        ASSERT_NE(::mkdtemp(path), nullptr);
        fixtures = path;
    }
    static void TearDownTestSuite() { RunCommand("rm -rf '" + fixtures + "'"); }
    // Makes a fixture with ffmpeg from a lavfi source, once per suite.
    static std::string Fixture(const std::string& name, const std::string& input, const std::string& codec)
    {
        const std::string out = fixtures + "/" + name;
        if (::access(out.c_str(), R_OK) == 0)
            return out;
        int status = 0;
        const std::string text = RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i '" + input + "' " + codec
                                                + " '" + out + "' 2>&1",
                                            &status);
        EXPECT_EQ(status, 0) << name << ": " << text;
        return out;
    }
    static std::string H264(const std::string& name, const std::string& size)
    {
        return Fixture(name, "testsrc=size=" + size + ":rate=30:duration=2",
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 15 -bf 0 -x264-params aud=1 -f h264");
    }
    static std::string Vp8(const std::string& name, const std::string& size)
    {
        return Fixture(name, "testsrc=size=" + size + ":rate=30:duration=2",
                       "-c:v libvpx -deadline realtime -cpu-used 16 -g 15 -b:v 300k -f ivf");
    }
    static std::string Opus()
    {
        return Fixture("a.ogg", "sine=frequency=440:sample_rate=48000:duration=4", "-ac 2 -c:a libopus -f ogg");
    }
    static std::string Aac()
    {
        return Fixture("a.aac", "sine=frequency=440:sample_rate=48000:duration=4", "-ac 2 -c:a aac -f adts");
    }

    std::string Sender(const std::string& args, int* status)
    {
        const std::string peers = std::string(LUMARO_SOURCE_DIR) + "/tests/peers";
        return RunCommand("timeout 90 /usr/bin/python3 " + peers + "/cast_sender.py --port "
                              + std::to_string(RembrelServer::Existing()->Port()) + " --manifest '" + base + "' "
                              + args + " 2>&1",
                          status);
    }

    // The video buffers of data type `type`, and all buffers of the others.
    static std::vector<std::vector<uint8_t>> OfType(const std::vector<Delivered>& all, int32_t type)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& d : all)
            if (d.type == type)
                out.push_back(d.data);
        return out;
    }
    // "" when the delivered frames are the fixture's, else where they differ.
    static std::string Compare(const std::vector<std::vector<uint8_t>>& delivered,
                               const std::vector<ManifestFrame>& fixture)
    {
        for (size_t i = 0; i < std::min(delivered.size(), fixture.size()); ++i)
            if (delivered[i] != fixture[i].data)
                return "frame " + std::to_string(i) + " differs (" + std::to_string(delivered[i].size()) + " vs "
                       + std::to_string(fixture[i].data.size()) + " bytes)";
        if (delivered.size() != fixture.size())
            return std::to_string(delivered.size()) + " frames delivered of " + std::to_string(fixture.size());
        return "";
    }

    static std::string fixtures;
};

std::string GoogleCastStreamingTest::fixtures;

namespace castwait {

bool Until(const std::function<bool()>& condition, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

} // namespace castwait

// The idle-connection peer, running beside the test until its --wait ends.
class IdleChannels {
public:
    IdleChannels(const std::string& args)
    {
        const std::string command = "/usr/bin/python3 " + std::string(LUMARO_SOURCE_DIR)
                                    + "/tests/peers/cast_idle_channels.py " + args + " 2>&1";
        pipe_ = ::popen(command.c_str(), "r");
    }
    ~IdleChannels() { (void)Finish(); }
    // The first line: "open N" once all are connected.
    std::string Opened() { return Line(); }
    // Waits for the peer to end; each closed connection's seconds, by index.
    std::vector<double> Finish(size_t* left = nullptr)
    {
        std::vector<double> closed;
        for (std::string line = Line(); !line.empty(); line = Line()) {
            size_t index = 0;
            double seconds = 0;
            if (std::sscanf(line.c_str(), "closed %zu %lf", &index, &seconds) == 2) {
                closed.resize(std::max(closed.size(), index + 1), -1);
                closed[index] = seconds;
            } else if (left) {
                (void)std::sscanf(line.c_str(), "left %zu", left);
            }
        }
        if (pipe_)
            ::pclose(pipe_);
        pipe_ = nullptr;
        return closed;
    }

private:
    std::string Line()
    {
        char text[256] = {};
        return pipe_ && std::fgets(text, sizeof(text), pipe_) ? std::string(text) : std::string();
    }
    FILE* pipe_ = nullptr;
};

// The addresses 127.0.0.2 to 127.0.0.(1 + count) as --from options.
std::string FromAddresses(int count)
{
    std::string args;
    for (int i = 2; i < 2 + count; ++i)
        args += " --from 127.0.0." + std::to_string(i);
    return args;
}

TEST_F(GoogleCastStreamingTest, Vp8OpusArriveWholeAndForeignDatagramsAreDropped)
{
    const std::string args = "--video " + Vp8("a.ivf", "320x240") + " --video " + Vp8("b.ivf", "176x144")
                             + " --audio " + Opus() + " --foreign --flood --hold 9";
    StderrCapture log(base + "/stderr.log");
    int status = 0;
    const std::string out = Sender(args, &status);
    const std::string logText = log.Stop();
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(host.WaitDrop(std::chrono::milliseconds(1000))) << out;

    const auto video = ReadManifest(base + "/video.frames");
    const auto audio = ReadManifest(base + "/audio.frames");
    ASSERT_EQ(video.size(), 120u);
    const auto delivered = host.Video();
    EXPECT_EQ(Compare(OfType(delivered, 2), video), "");
    // Each key frame: type 3, then the same bytes as type 2.
    size_t keys = 0;
    for (size_t i = 0; i < delivered.size(); ++i) {
        if (delivered[i].type != 3)
            continue;
        ++keys;
        ASSERT_LT(i + 1, delivered.size());
        EXPECT_EQ(delivered[i + 1].type, 2);
        EXPECT_TRUE(delivered[i + 1].data == delivered[i].data) << i;
    }
    size_t fixtureKeys = 0;
    for (const auto& f : video)
        fixtureKeys += f.key ? 1 : 0;
    EXPECT_EQ(keys, fixtureKeys);
    EXPECT_GE(keys, 2u);
    const auto sound = host.Audio();
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound[0].type, 18);
    EXPECT_EQ(Compare(OfType(sound, 19), audio), "");

    EXPECT_NE(logText.find("Dropping packet with a non matching sender SSRC: 4000000000"), std::string::npos) << logText;
    EXPECT_NE(logText.find("Dropping packet from a host other than the sender: 127.0.0.2"), std::string::npos);

    const auto events = host.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"deinitAudio 15", "deinitVideo 0", "drop"}));
    const int64_t last = std::stoll(LineValue(out, "last"));
    EXPECT_GE(host.DropMs() - last, 4000) << out;
    EXPECT_LE(host.DropMs() - last, 15000) << out;
}

// A second OFFER on the same channel: the first stream's client is dropped,
// the same client id joins again, and the second stream arrives whole.
TEST_F(GoogleCastStreamingTest, ASecondOfferStreamsAgainUnderTheSameClientId)
{
    const std::string args = "--video " + Vp8("a.ivf", "320x240") + " --renegotiate " + Vp8("b.ivf", "176x144")
                             + " --linger 1 --hold 6";
    int status = 0;
    const std::string out = Sender(args, &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(host.WaitDrop(std::chrono::milliseconds(1000))) << out;
    size_t answers = 0;
    for (size_t at = out.find("answer "); at != std::string::npos; at = out.find("answer ", at + 1))
        ++answers;
    EXPECT_EQ(answers, 2u) << out;
    const auto events = host.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "join"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "drop"), 2);
    EXPECT_EQ(OfType(host.Video(), 2).size(), 120u) << out;
}

// Senders that hold a channel and never speak do not lock the others out:
// the one longest without streaming makes room, and each is closed once its
// time without a CONNECT has passed.
TEST_F(GoogleCastStreamingTest, IdleChannelsMakeRoomForARealSenderAndAreClosedOnSchedule)
{
    struct Case {
        const char* what;
        std::string idle;
        size_t count;
        // Channels of a streaming sender are PINGed and end sooner.
        double earliestClose;
    };
    const Case cases[] = {
        {"eight idle senders", "--tls" + FromAddresses(8), 8, 9.5},
        {"sixteen idle channels of the sender's own address", "--tls --count 16 --from 127.0.0.1", 16, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IdleChannels idle("--port " + std::to_string(RembrelServer::Existing()->Port()) + " --wait 25 " + c.idle);
        ASSERT_EQ(idle.Opened(), "open " + std::to_string(c.count) + "\n");
        const size_t before = host.Video().size();
        int status = 0;
        const std::string out = Sender("--video " + Vp8("a.ivf", "320x240") + " --hold 1", &status);
        EXPECT_EQ(status, 0) << out;
        const std::vector<Delivered> video = host.Video();
        EXPECT_EQ(OfType(std::vector<Delivered>(video.begin() + before, video.end()), 2).size(), 60u) << out;
        size_t left = 0;
        const std::vector<double> closed = idle.Finish(&left);
        EXPECT_EQ(left, 0u);
        ASSERT_EQ(closed.size(), c.count);
        // The oldest made room at once; the others went by their time-outs.
        EXPECT_GE(closed[0], 0.0);
        EXPECT_LT(closed[0], 5.0);
        for (size_t i = 1; i < closed.size(); ++i) {
            EXPECT_GE(closed[i], c.earliestClose) << i;
            EXPECT_LE(closed[i], 13.0) << i;
        }
    }
}

// Stalled requests on the description port: the oldest makes room for a real
// one, and the others are dropped after 5 s.
TEST_F(GoogleCastStreamingTest, IdleDescriptionRequestsDoNotBlockTheDescription)
{
    IdleChannels idle("--port 1400 --wait 15" + FromAddresses(8));
    ASSERT_EQ(idle.Opened(), "open 8\n");
    int status = 0;
    const std::string answer
        = RunCommand("curl -s -i --max-time 10 http://127.0.0.1:1400/ssdp/device-desc.xml 2>&1", &status);
    EXPECT_EQ(status, 0) << answer;
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
    size_t left = 0;
    const std::vector<double> closed = idle.Finish(&left);
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(closed.size(), 8u);
    EXPECT_LT(closed[0], 4.5);
    for (size_t i = 1; i < closed.size(); ++i) {
        EXPECT_GE(closed[i], 4.5) << i;
        EXPECT_LE(closed[i], 8.0) << i;
    }
}

// OFFERs that get no stream still move the port counter: past 65534 it
// wraps, and the next stream's port is one that can be bound and reached.
TEST_F(GoogleCastStreamingTest, AfterSixThousandEmptyOffersTheAnswersPortIsValidAndBound)
{
    int status = 0;
    const std::string out = Sender("--empty-offers 6000 --video " + Vp8("a.ivf", "320x240") + " --hold 1", &status);
    ASSERT_EQ(status, 0) << out;
    const int port = std::stoi(LineValue(out, "answer"));
    EXPECT_GE(port, 1024);
    EXPECT_LE(port, 65535);
    EXPECT_EQ(OfType(host.Video(), 2).size(), 60u) << out;
}

// Tearing a finished sender down waits for the host's drop; meanwhile the
// server goes on accepting: another sender's handshake completes.
TEST_F(GoogleCastStreamingTest, ANewSendersHandshakeIsAcceptedWhileAnotherIsTornDown)
{
    host.dropDelayMs = 6000;
    int status = 0;
    const std::string out = Sender("--video " + Vp8("a.ivf", "320x240") + " --linger 0 --hold 0", &status);
    ASSERT_EQ(status, 0) << out;
    // The next reaping pass (within a second) starts the teardown.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto start = std::chrono::steady_clock::now();
    IdleChannels other("--port " + std::to_string(RembrelServer::Existing()->Port())
                       + " --wait 0 --tls --from 127.0.0.2");
    EXPECT_EQ(other.Opened(), "open 1\n");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    EXPECT_EQ(host.DropMs(), 0) << "the teardown had already ended";
    EXPECT_TRUE(host.WaitDrop(std::chrono::milliseconds(15000)));
}

// 19-byte packets of frames that never complete: what the flooding sender's
// streams hold, counted with each packet's bookkeeping, stays within its
// budget, and another sender's picture arrives whole meanwhile.
TEST_F(GoogleCastStreamingTest, AFloodOfEmptyPacketsStaysWithinTheSendersBudget)
{
    SenderBudget::ResetPeak();
    const std::string peers = std::string(LUMARO_SOURCE_DIR) + "/tests/peers";
    const std::string flood = base + "/flood.out";
    RunCommand("timeout 60 /usr/bin/python3 " + peers + "/cast_sender.py --port "
               + std::to_string(RembrelServer::Existing()->Port()) + " --video " + Vp8("a.ivf", "320x240")
               + " --flood-empty 10 --hold 0 > '" + flood + "' 2>&1 &");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int status = 0;
    const std::string out = Sender("--source 127.0.0.2 --video " + Vp8("a.ivf", "320x240") + " --hold 1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(OfType(host.Video(), 2).size(), 60u) << out;
    std::string flooded;
    EXPECT_TRUE(castwait::Until([&] {
        std::ifstream in(flood);
        flooded = std::string(std::istreambuf_iterator<char>(in), {});
        return flooded.find("ok") != std::string::npos || flooded.find("FAIL") != std::string::npos;
    }, 30000)) << flooded;
    EXPECT_NE(flooded.find("ok"), std::string::npos) << flooded;
    // The flood was counted (a busy machine's flooder reaches some 6 MB), and
    // never past the budget.
    EXPECT_GT(SenderBudget::Peak(), FrameAssembler::kMaxBytes / 16) << flooded;
    EXPECT_LE(SenderBudget::Peak(), SenderBudget::kMaxBytes);
}

// The sender's address sends from another port too: each frame two ahead
// under a key nobody offered. None of it shows, and the real stream arrives
// whole.
TEST_F(GoogleCastStreamingTest, AnotherPortOfTheSendersAddressNeitherShowsNorStallsTheStream)
{
    int status = 0;
    const std::string out = Sender("--video " + Vp8("a.ivf", "320x240") + " --rogue --hold 1", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(Compare(OfType(host.Video(), 2), ReadManifest(base + "/video.frames")), "");
}

// A NAT rebinding: the stream moves to a new port of the sender's address
// between two key frames. The picture goes on from the next key frame, and
// the reports and ACKs follow the sender to its new port.
TEST_F(GoogleCastStreamingTest, ASenderMovingToAnotherPortKeepsItsPictureAndItsAcks)
{
    int status = 0;
    const std::string out = Sender("--video " + Vp8("a.ivf", "320x240") + " --move-port-at 20 --hold 1", &status);
    ASSERT_EQ(status, 0) << out;
    const auto fixture = ReadManifest(base + "/video.frames");
    ASSERT_EQ(fixture.size(), 60u);
    const auto delivered = OfType(host.Video(), 2);
    // Frames 20 to 29 (up to the next key frame) may be lost, the rest not.
    ASSERT_GE(delivered.size(), 50u) << out;
    EXPECT_TRUE(delivered.back() == fixture.back().data);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_TRUE(delivered[i] == fixture[i].data) << i;
    EXPECT_GT(std::stoi(LineValue(out, "acked-after-move")), 10) << out;
}

TEST_F(GoogleCastStreamingTest, H264AacThroughALossyRelayAreNackedAndComplete)
{
    const std::string args = "--video " + H264("a.h264", "320x240") + " --video " + H264("b.h264", "640x480")
                             + " --audio " + Aac()
                             + " --relay '--drop-kind rtp --drop-every 20 --reorder-every 7' --hold 9";
    int status = 0;
    const std::string out = Sender(args, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_GT(std::stoi(LineValue(out, "dropped")), 10) << out;
    EXPECT_GT(std::stoi(LineValue(out, "retransmitted")), 0) << out;
    ASSERT_TRUE(host.WaitDrop(std::chrono::milliseconds(10000))) << out;

    const auto video = ReadManifest(base + "/video.frames");
    const auto audio = ReadManifest(base + "/audio.frames");
    ASSERT_EQ(video.size(), 120u);
    const auto delivered = host.Video();
    EXPECT_EQ(Compare(OfType(delivered, 0), video), "");
    // The parameter sets at the start and once after the resolution change.
    EXPECT_EQ(OfType(delivered, 1).size(), 2u);
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered[0].type, 1);
    const auto sound = host.Audio();
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound[0].type, 17);
    EXPECT_EQ(Compare(OfType(sound, 15), audio), "");
}

TEST_F(GoogleCastStreamingTest, HeldBuffersPauseTheDataThreadUntilOneReturns)
{
    host.holdVideo = true;
    const std::string args = "--video " + Vp8("a.ivf", "320x240") + " --video " + Vp8("b.ivf", "176x144")
                             + " --linger 0 --hold 6";
    int status = 0;
    std::string out;
    std::thread sender([&] { out = Sender(args, &status); });
    ASSERT_TRUE(host.WaitVideo(8, std::chrono::milliseconds(20000)));
    const pid_t tid = host.DataThread();
    const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::ifstream in(stat);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const size_t close = text.rfind(')');
        ASSERT_NE(close, std::string::npos) << stat;
        EXPECT_EQ(text.substr(close + 2, 1), "S") << text;
        EXPECT_EQ(host.Video().size(), 8u);
    }
    host.ReleaseOne();
    EXPECT_TRUE(host.WaitVideo(9, std::chrono::milliseconds(3000)));
    sender.join();
    EXPECT_EQ(status, 0) << out;
}

} // namespace
