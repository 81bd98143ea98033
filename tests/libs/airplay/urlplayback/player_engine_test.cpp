// The URL player engine against the media server on the rig's peer side, with
// a StreamConnection host: module choice by probe and by URL text, the start
// position, the state rules, refused URLs and a server that keeps its answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "libs/airplay/FetchMediaUrl.h"
#include "libs/airplay/RzPelorusConnection.h"
#include "libs/airplay/urlplayback/OrvantiPlayerEngine.h"
#include "tests/libs/airplay/stream_test_support.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"

using namespace orvanti::pelorus::sdk;
using airplaytest::ReceivedFrame;
using airplaytest::RunCommand;
using airplaytest::StreamConnection;
using airplaytest::WaitFor;
using namespace std::chrono_literals;

namespace {

TEST(PlayerEngineUrlText, ChoosesTheModuleOnlyForHttpAndHttps)
{
    struct Case {
        const char* url;
        const char* domain;
        int kind;
    } cases[] = {
        {"http://a.test/x/list.m3u8", "", kMediaUrlHls},
        {"https://a.test/x.m3u8?k=1", "", kMediaUrlHls},
        {"http://a.test/clip.mp4", "", kMediaUrlMp4},
        {"https://a.test/clip.MOV", "", kMediaUrlMp4},
        {"http://a.test/watch?fmt=html5", "", kMediaUrlMp4},
        {"http://a.test/clip.webm", "", kMediaUrlUnknown},
        {"http://media.cdn.test/v/123", "cdn.test", kMediaUrlMp4},
        {"http://media.cdn.test/v/123", "", kMediaUrlUnknown},
        {"ftp://a.test/http/clip.mp4", "", kMediaUrlUnknown},
        {"ftp://a.test/http/list.m3u8", "", kMediaUrlUnknown},
        {"mlhls://localhost/master.m3u8", "", kMediaUrlUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrvantiPlayerEngine::ModuleForUrlText(c.url, c.domain), c.kind) << c.url;
}

std::vector<ReceivedFrame> Units(StreamConnection& host)
{
    std::lock_guard<std::mutex> lock(host.mutex);
    std::vector<ReceivedFrame> out;
    for (const ReceivedFrame& f : host.video)
        if (f.dataType == 0)
            out.push_back(f);
    return out;
}

bool WaitUnits(StreamConnection& host, size_t count, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (Units(host).size() < count) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class PlayerEngineTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(std::getenv("LUMARO_PEER"), nullptr) << "runs under the avahi rig";
        served = new airplaytest::ServedFolder("/tmp/player-engine.XXXXXX", [](const std::string& folder) {
            root = folder;
            return MakeFiles();
        });
        ASSERT_TRUE(served->ready) << airplaytest::ReadWholeFile(root + "/server.log");
        // Absolute segment addresses, so the playlist also plays from a path
        // whose answers the probe cannot read (gzip).
        std::ifstream in(root + "/hls.m3u8");
        std::ofstream out(root + "/absolute.m3u8");
        for (std::string line; std::getline(in, line);)
            out << (line.empty() || line[0] == '#' ? line : Url("/" + line)) << "\n";
    }

    static bool MakeFiles()
    {
        const std::string video = "-f lavfi -i testsrc2=size=320x240:rate=25 ";
        const std::string x264 = "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p ";
        return Make(video + "-t 20 " + x264, "long.mp4") && Make(video + "-t 3 " + x264, "short.mp4")
            && Make(video + "-t 6 " + x264 + "-f hls -hls_time 2 -hls_list_size 0", "hls.m3u8");
    }

    static bool Make(const std::string& arguments, const std::string& name)
    {
        const bool made = airplaytest::MakeMedia(root, arguments, name);
        EXPECT_TRUE(made) << name;
        return made;
    }

    static void TearDownTestSuite()
    {
        delete served;
        served = nullptr;
    }

    static std::string Url(const std::string& path) { return served->server.Url("http", path); }

    static inline std::string root;
    static inline airplaytest::ServedFolder* served = nullptr;
};

TEST_F(PlayerEngineTest, StartPositionPlaysFromTheKeyFrameBeforeTheFractionOrFromTheStart)
{
    struct Case {
        const char* name;
        double fraction;
        double from; // the first unit's time lies in [from, to]
        double to;
    } cases[] = {
        {"long.mp4", 0.5, 9.0, 10.0}, // 20 s: second 10, a key frame each second
        {"short.mp4", 0.5, 0.0, 0.1}, // 3 s: second 1, under two: from the start
        {"long.mp4", -1.0, 0.0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.fraction));
        StreamConnection host("engine");
        airplaytest::RecordingListener listener;
        {
            OrvantiPlayerEngine engine(&host, &listener);
            EXPECT_EQ(engine.Start(Url(std::string("/range/") + c.name).c_str(), 2000000, false, c.fraction), 0);
            ASSERT_TRUE(WaitUnits(host, 5, 30s));
            EXPECT_EQ(engine.GetState(), OrvantiPlayerEngine::kStatePlaying);
            const double first = Units(host).front().timestamp;
            EXPECT_GE(first, c.from - 0.001);
            EXPECT_LE(first, c.to);
            EXPECT_EQ(engine.Close(), 0);
        }
        EXPECT_EQ(listener.inits.load(), 1);
        EXPECT_EQ(listener.deinits.load(), 1);
    }
}

// Waits until no unit has come for `quiet`: a host that keeps every buffer
// has stalled the module.
void WaitStalled(StreamConnection& host, std::chrono::milliseconds quiet)
{
    size_t seen = Units(host).size();
    for (auto still = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - still < quiet;) {
        std::this_thread::sleep_for(20ms);
        if (Units(host).size() != seen) {
            seen = Units(host).size();
            still = std::chrono::steady_clock::now();
        }
    }
}

TEST_F(PlayerEngineTest, StateRulesOfPauseResumeAndClose)
{
    StreamConnection host("engine");
    airplaytest::RecordingListener listener;
    OrvantiPlayerEngine engine(&host, &listener);
    // Nothing is ready before the module opens: Play and Pause do nothing.
    EXPECT_EQ(engine.Play(), 0);
    EXPECT_EQ(engine.Pause(), 0);
    EXPECT_EQ(engine.GetDuration(), 0.0);

    // The host paces the unpaced module by keeping its buffers: playback
    // stops where the buffers run out, so the stored position is the last
    // unit's and the file's end stays far (a restart there has nothing left).
    host.KeepEveryBuffer(true);
    engine.Start(Url("/range/long.mp4").c_str(), 2000000, true, 0.5);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!engine.HasModule() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(engine.HasModule());
    EXPECT_NEAR(engine.GetDuration(), 20.0, 0.1);
    EXPECT_EQ(engine.GetState(), OrvantiPlayerEngine::kStateLoaded) << "manual start";
    EXPECT_EQ(engine.Pause(), -1) << "loaded, not playing";
    EXPECT_EQ(engine.Play(), 0);
    EXPECT_EQ(engine.Play(), 0) << "playing already";
    ASSERT_TRUE(WaitUnits(host, 10, 30s));
    WaitStalled(host, 300ms);

    EXPECT_EQ(engine.PauseAt(), 0);
    const size_t held = Units(host).size();
    const double resume = Units(host).back().timestamp;
    EXPECT_GE(resume, 9.0);
    EXPECT_EQ(engine.PauseAt(), -1) << "the first resume position stays";
    EXPECT_EQ(engine.GetState(), OrvantiPlayerEngine::kStatePaused);
    EXPECT_TRUE(host.WaitEvent("notify 3", 5s));
    EXPECT_EQ(engine.Play(), 0);
    ASSERT_TRUE(WaitUnits(host, held + 10, 30s));
    // Back at the key frame at or before the stored position.
    EXPECT_LE(Units(host)[held].timestamp, resume + 0.001);
    EXPECT_GE(Units(host)[held].timestamp, resume - 1.05);
    WaitStalled(host, 300ms);

    EXPECT_EQ(engine.Close(), 0);
    EXPECT_EQ(engine.Close(), -1);
    EXPECT_EQ(engine.GetState(), OrvantiPlayerEngine::kStateClosed);
    // The module lends new buffers at the restart; the kept ones stay with the host.
    host.KeepEveryBuffer(false);
    const size_t closed = Units(host).size();
    EXPECT_EQ(engine.Play(), 0) << "restarts the module";
    EXPECT_TRUE(WaitUnits(host, closed + 10, 30s));
}

TEST_F(PlayerEngineTest, AsynchronousSeekRestartsAtTheKeyFrameAtOrBeforeIt)
{
    StreamConnection host("engine");
    airplaytest::RecordingListener listener;
    OrvantiPlayerEngine engine(&host, &listener);
    // Playback starts at second 9 or later (the middle), so every unit before
    // 9 s comes from the seek back, however far playback ran before it.
    engine.Start(Url("/range/long.mp4").c_str(), 2000000, false, 0.5);
    ASSERT_TRUE(WaitUnits(host, 5, 30s));
    engine.SeekAsync(5.5);
    // The start position's own seek told "notify 7" already, and units from
    // before the seek may still come: wait for the first unit under 9 s,
    // which is the seek's key frame (one a second).
    double sought = -1.0;
    const bool arrived = WaitFor(
        [&] {
            for (const ReceivedFrame& unit : Units(host))
                if (unit.timestamp < 8.9) {
                    sought = unit.timestamp;
                    return true;
                }
            return false;
        },
        30s);
    ASSERT_TRUE(arrived);
    EXPECT_NEAR(sought, 5.0, 0.001);
    EXPECT_EQ(engine.Close(), 0);
}

TEST_F(PlayerEngineTest, HlsByProbeAndByUrlTextWhenTheProbeReadsNothing)
{
    for (const char* path : {"/hls.m3u8", "/gz/absolute.m3u8"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(FetchMediaUrl(Url(path).c_str(), nullptr),
                  std::string(path) == "/hls.m3u8" ? kMediaUrlHls : kMediaUrlUnknown);
        StreamConnection host("engine");
        airplaytest::RecordingListener listener;
        OrvantiPlayerEngine engine(&host, &listener);
        engine.Start(Url(path).c_str(), 2000000, false, -1.0);
        EXPECT_TRUE(WaitUnits(host, 10, 30s));
        EXPECT_NEAR(engine.GetDuration(), 6.0, 0.1);
        EXPECT_EQ(engine.Close(), 0);
    }
}

TEST_F(PlayerEngineTest, RefusedUrlsGetNoModuleAndReachNoListener)
{
    const std::string port = std::to_string(served->server.port["http"]);
    const std::string tooLong = Url("/range/long.mp4?") + std::string(2048, 'a');
    for (const std::string& url : {"ftp://media.test:" + port + "/http/long.mp4",
                                   "http://127.0.0.1:" + port + "/range/long.mp4", tooLong.substr(0, 2048)}) {
        SCOPED_TRACE(url.substr(0, 60));
        StreamConnection host("engine");
        airplaytest::RecordingListener listener;
        OrvantiPlayerEngine engine(&host, &listener);
        engine.Start(url.c_str(), 2000000, false, -1.0);
        EXPECT_EQ(engine.Close(), 0) << "joins the start worker";
        EXPECT_FALSE(engine.HasModule());
        EXPECT_TRUE(host.Events().empty());
        EXPECT_EQ(listener.inits.load(), 0);
    }
}

TEST_F(PlayerEngineTest, StartAndStateDoNotWaitForASlowServer)
{
    StreamConnection host("engine");
    airplaytest::RecordingListener listener;
    OrvantiPlayerEngine engine(&host, &listener);
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.Start(Url("/delay/long.mp4").c_str(), 2000000, false, 0.5), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 5; ++i) {
        began = std::chrono::steady_clock::now();
        EXPECT_EQ(engine.GetState(), OrvantiPlayerEngine::kStateLoaded);
        EXPECT_EQ(engine.GetDuration(), 0.0);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
        std::this_thread::sleep_for(200ms);
    }
    // A second start gives up the first one's probe.
    began = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.Start(Url("/range/short.mp4").c_str(), 2000000, false, -1.0), 0);
    EXPECT_TRUE(WaitUnits(host, 5, 30s));
    EXPECT_EQ(engine.Close(), 0);
}

// A playlist handed over in a request's body: its set-up probes the first
// segment, which a server sends one byte a second; the player's close ends
// that fetch within a read wait, not at the segment's deadline.
TEST_F(PlayerEngineTest, AHandedOverPlaylistsSetUpEndsWithTheClose)
{
    StreamConnection host("engine");
    airplaytest::RecordingListener listener;
    OrvantiPlayerEngine engine(&host, &listener);
    const std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n"
        + Url("/slow/hls0.ts") + "\n#EXT-X-ENDLIST\n";
    std::atomic<bool> done{false};
    std::thread setUp([&] {
        (void)engine.initWithM3u8Buffer(playlist.data(), static_cast<int>(playlist.size()), nullptr, 0, nullptr, 0);
        done = true;
    });
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(done) << "the probe still reads the slow segment";
    const auto closed = std::chrono::steady_clock::now();
    (void)engine.Close();
    setUp.join();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 5s);
}

// Records, at the drop, the video events the connection object had by then.
class DropHost : public airplaytest::RecordingHost {
public:
    void CBClientDrop(PelorusConnectionInterface* connection) override
    {
        eventsAtDrop = static_cast<StreamConnection*>(connection)->Events();
        RecordingHost::CBClientDrop(connection);
    }
    std::vector<std::string> eventsAtDrop;
};

std::vector<std::string> VideoEvents(const std::vector<std::string>& events)
{
    std::vector<std::string> video;
    for (const std::string& e : events)
        if (e.find("-video") != std::string::npos)
            video.push_back(e);
    return video;
}

TEST_F(PlayerEngineTest, TheConnectionListensToItsPlayerAndClosesItBeforeTheDrop)
{
    DropHost host;
    host.makeConnection = [](const std::string& id) { return std::make_unique<StreamConnection>(id); };
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    const uint8_t deviceIdBytes[6] = {1, 2, 3, 4, 5, 6};
    auto connection = std::make_unique<RzPelorusConnection>(&host, peer, deviceIdBytes);
    connection->SetDeviceId("11:22:33:44:55:66");
    ASSERT_EQ(connection->Join(nullptr, true), 0);
    auto* ci = static_cast<StreamConnection*>(connection->ConnectionInterface());
    ASSERT_NE(ci, nullptr);
    {
        std::lock_guard<std::mutex> lock(connection->playerLock);
        connection->player = std::make_unique<OrvantiPlayerEngine>(ci, connection.get());
        connection->player->Start(Url("/range/long.mp4").c_str(), 2000000, false, -1.0);
    }
    ASSERT_TRUE(WaitUnits(*ci, 5, 30s));
    connection.reset();
    // The mirroring video is closed, the player's opened, and closed again
    // before the host hears of the drop.
    const std::vector<std::string> expected = {"deinit-video 0", "init-video 0", "deinit-video 0"};
    EXPECT_EQ(VideoEvents(host.eventsAtDrop), expected);
    EXPECT_EQ(VideoEvents(ci->Events()), expected);
    EXPECT_EQ(host.drops.size(), 1u);
}

} // namespace
