// The library as Miracast sources and a second machine see it, inside the
// avahi rig: the DNS-SD registration (avahi-browse on the peer side), the
// connection-establishment listener and the RTSP session against the scripted
// source tests/peers/miracast_source.py.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/miracast/TolvaneServer.h"
#include "libs/miracast/public/TolvaneApi.h"
#include "libs/runtime/statefile.h"
#include "tests/libs/miracast/loopbacktest.h"
#include "tests/support/avahipeer.h"
#include "tests/support/runcommand.h"

using namespace orvanti::tolvane::sdk;
using lumaro_test::FreePort;
using lumaro_test::RunCommand;
using lumaro_test::WaitFor;

namespace {

class Connection : public TolvaneConnectionInterface {
public:
    void CBInitVideo(bool, TolvaneInterfaceVideoDataType_, int, int) override {}
    void CBInitAudio(bool, TolvaneInterfaceAudioDataType_, int, int, int, int) override {}
    void CBDeInitVideo(bool, TolvaneInterfaceVideoDataType_) override {}
    void CBDeInitAudio(bool, TolvaneInterfaceAudioDataType_) override {}
    int CBAllocateVideo(const CBVideoDataStruct_, int, std::vector<TolvaneFrameBuffer*>&) override { return 0; }
    int CBAllocateAudio(const CBAudioDataStruct_, int, std::vector<TolvaneFrameBuffer*>&) override { return 0; }
    int CBReceiveVideo(TolvaneFrameBuffer*, bool) override { return 0; }
    int CBReceiveAudio(TolvaneFrameBuffer*, bool) override { return 0; }
    void CBFreeVideo(std::vector<TolvaneFrameBuffer*>&) override {}
    void CBFreeAudio(std::vector<TolvaneFrameBuffer*>&) override {}
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(TolvaneIntefaceNotifyType_ type) override { notified = type; }
    std::string CBPasswordRequested() override
    {
        ++pinRequests;
        return {};
    }
    double CBGetCurrentPlaybackTime() override { return 0; }
    void CBReserved(int32_t, int32_t) override {}

    std::atomic<int> notified{-1};
    static std::atomic<int> pinRequests;
};
std::atomic<int> Connection::pinRequests{0};

class Host : public TolvaneInterface {
public:
    TolvaneConnectionInterface* CBClientJoin(const std::string& id, const std::wstring& name,
                                             const std::string& ip) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        joins.push_back({id, name, ip});
        if (!giveObjects)
            return nullptr;
        last = new Connection();
        return last;
    }
    void CBClientDrop(TolvaneConnectionInterface* connection) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++drops;
        if (connection == last)
            last = nullptr;
        delete connection;
    }
    void CBNotify(TolvaneIntefaceNotifyType_) override {}

    struct Join {
        std::string id;
        std::wstring name;
        std::string ip;
    };
    std::mutex mutex;
    std::vector<Join> joins;
    int drops = 0;
    Connection* last = nullptr;
    bool giveObjects = true;

    size_t JoinCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return joins.size();
    }
    int DropCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return drops;
    }
};

// From `from` (a loopback address, host order) when given.
int ConnectTo(int port, uint32_t from = 0)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from);
        if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(s);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// True when the receiver closes `s` within the deadline.
bool ClosedByPeer(int s, int seconds)
{
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, seconds * 1000) != 1)
        return false;
    char c;
    return ::recv(s, &c, 1, 0) <= 0;
}

class MiracastServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/miracast-state-XXXXXX";
        ASSERT_NE(::mkdtemp(path), nullptr);
        base = path;
        ::setenv("TOLVANE_STATE_DIR", (base + "/state").c_str(), 1);
        port = FreePort();
        ASSERT_EQ(TolvaneStateWriteValue("miracast/listenport", std::to_string(port)), 0);
    }
    void TearDown() override
    {
        api.reset();
        RunCommand("rm -rf '" + base + "'");
    }

    int Init(const char* name = "Room")
    {
        char address[] = "0.0.0.0";
        return api->Init(&host, name, address, ENUM_WFD_MODE_SINK);
    }

    // Runs the scripted source in the background; its output when it ends.
    std::future<std::string> Source(const std::string& options)
    {
        const std::string command = std::string("timeout 60 ") + LUMARO_SOURCE_DIR
            + "/tests/peers/miracast_source.py --listen-port " + std::to_string(port) + " " + options + " 2>&1";
        return std::async(std::launch::async, [command] { return RunCommand(command); });
    }

    std::string DeviceId(int rtspPort)
    {
        char text[16];
        std::snprintf(text, sizeof text, "7f000001%04x", rtspPort);
        return text;
    }

    std::string base;
    int port = 0;
    Host host;
    std::unique_ptr<TolvaneApi> api = std::make_unique<TolvaneApi>();
};

bool EndsOk(const std::string& out)
{
    return out.size() >= 3 && out.compare(out.size() - 3, 3, "ok\n") == 0;
}

// The watchdog restarts an idle sink within a few seconds; allow for a busy machine.
bool SinkStarted()
{
    return WaitFor([] { return TolvaneServer::Existing()->SinkState() == TolvaneServer::kStateStarted; }, 24);
}

int RtpPortOf(const std::string& out)
{
    const size_t at = out.find("client_port=");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 12);
}

} // namespace

TEST_F(MiracastServerTest, RegistrationCarriesNamePortAndContainerIdAndIsWithdrawn)
{
    ASSERT_EQ(Init("Room"), 0);
    const std::string container = TolvaneStateValue("miracast/containerid", "");
    ASSERT_EQ(container.size(), 38u);
    EXPECT_EQ(container.front(), '{');
    avahi_peer::Service seen;
    const auto listed = [&seen] {
        for (const auto& s : avahi_peer::browse("_display._tcp"))
            if (s.name == "Room") {
                seen = s;
                return true;
            }
        return false;
    };
    ASSERT_TRUE(WaitFor(listed, 15));
    EXPECT_EQ(seen.port, port);
    EXPECT_EQ(seen.txt.value("container_id").toStdString(), container);
    api->CloseServer();
    // The peer's cache drops the record after the goodbye.
    EXPECT_TRUE(WaitFor([&] { return !listed(); }, 15));
    // The container id stays across runs.
    ASSERT_EQ(Init("Room"), 0);
    EXPECT_EQ(TolvaneStateValue("miracast/containerid", ""), container);
}

TEST_F(MiracastServerTest, TakenListenPortFailsInit)
{
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Init(), -1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("WFDDisplay Not Supported"), std::string::npos) << log;
    EXPECT_NE(log.find("Starting Server Failed"), std::string::npos) << log;
    ::close(taken);
}

TEST_F(MiracastServerTest, CallsBeforeInit)
{
    int64_t received = 0;
    int64_t lost = 0;
    EXPECT_EQ(api->SetNumSimultaneousConnectionsAllowed(1), -1);
    EXPECT_EQ(api->SetMirroringQuality(ENUM_INTERFACE_MIRROR_QUALITY_HIGH), -1);
    EXPECT_EQ(api->GetPacketstatistics("7f0000011c44", &received, &lost), -1);
    EXPECT_EQ(api->RemoveClient("7f0000011c44"), -1);
    EXPECT_EQ(api->ChangeServerName("Other"), -1);
    EXPECT_EQ(api->SetPasswordType(ENUM_INTERFACE_PASSWORD_PIN), 0);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(TolvaneServer::Existing()->PasswordType(), 1);
    EXPECT_EQ(api->ChangeServerName("Other"), 0);
    EXPECT_EQ(TolvaneServer::Existing()->ReceiverName(), "Room");
    // A restart by a new pairing method serves again.
    EXPECT_EQ(api->SetPasswordType(ENUM_INTERFACE_PASSWORD_PUSH_BUTTON_OR_PIN), 0);
    const int s = ConnectTo(port);
    EXPECT_GE(s, 0);
    ::close(s);
}

TEST_F(MiracastServerTest, SessionFromAnnouncementToStopProjection)
{
    ASSERT_EQ(Init("Ro\r\nom"), 0);
    auto source = Source("--name Tablet --end stop");
    const std::string out = source.get();
    ASSERT_TRUE(EndsOk(out)) << out;
    const int rtspPort = std::atoi(out.c_str() + out.find("rtsp ") + 5);
    ASSERT_EQ(host.JoinCount(), 1u);
    EXPECT_EQ(host.joins[0].id, DeviceId(rtspPort));
    EXPECT_EQ(host.joins[0].name, L"Tablet");
    EXPECT_EQ(host.joins[0].ip, "");
    EXPECT_EQ(RtpPortOf(out), 51568);
    // The answer to M3, byte for byte, as the source printed it (Python repr).
    const size_t m3 = out.find("m3 '");
    ASSERT_NE(m3, std::string::npos);
    const std::string answer = out.substr(m3 + 4, out.find('\n', m3) - m3 - 5);
    EXPECT_EQ(answer.substr(0, answer.find("\\r\\n\\r\\n")),
              "RTSP/1.0 200 OK\\r\\nCSeq: 2\\r\\nContent-Type: text/parameters\\r\\nContent-Length: 1514");
    EXPECT_NE(answer.find("intel_friendly_name: Room\\r\\n"), std::string::npos);
    EXPECT_NE(answer.find("wfd_client_rtp_ports: RTP/AVP/UDP;unicast 51568 0 mode=play\\r\\n"), std::string::npos);
    EXPECT_NE(answer.find("wfd_video_formats: 28 00 01 01"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return host.DropCount() == 1; }, 5));
    EXPECT_EQ(Connection::pinRequests, 0);

    // The watchdog restarts the idle sink; the next session starts at the first port pair again.
    // On a busy machine the watchdog may already have restarted it.
    const int ended = TolvaneServer::Existing()->SinkState();
    EXPECT_TRUE(ended == TolvaneServer::kStateIdle || ended == TolvaneServer::kStateStarted) << ended;
    EXPECT_TRUE(SinkStarted());
    auto again = Source("--end close --wfd2 --session 42");
    const std::string second = again.get();
    ASSERT_TRUE(EndsOk(second)) << second;
    EXPECT_EQ(RtpPortOf(second), 51568);
    EXPECT_NE(second.find("Session: 42\\r\\nContent-Length: 1535"), std::string::npos) << second;
    EXPECT_NE(second.find("wfd2_video_formats: 00 01 01 0008 000000000020"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return host.DropCount() == 2; }, 5));
    EXPECT_EQ(host.JoinCount(), 2u);
}

TEST_F(MiracastServerTest, LimitRemoveClientAndStatistics)
{
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(api->SetNumSimultaneousConnectionsAllowed(1), 0);
    ASSERT_EQ(api->SetMirroringQuality(ENUM_INTERFACE_MIRROR_QUALITY_HIGH), 0);
    // Nothing serves these RTSP ports; the announcements stay open meanwhile.
    auto first = Source("--scenario announce --no-name --rtsp-port 7236 --hold 40");
    ASSERT_TRUE(WaitFor([&] { return host.JoinCount() == 1; }, 10));
    auto second = Source("--scenario announce --rtsp-port 7238 --hold 2");
    second.get();
    EXPECT_EQ(host.JoinCount(), 1u);
    EXPECT_EQ(host.joins[0].id, "7f0000011c44");
    EXPECT_EQ(host.joins[0].name, L"127.0.0.1");
    EXPECT_EQ(api->GetPacketstatistics("7f0000011c44", nullptr, nullptr), 0);
    int64_t received = -1;
    int64_t lost = -1;
    EXPECT_EQ(api->GetPacketstatistics("7f0000011c44", &received, &lost), 0);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(api->GetPacketstatistics("7f0000011c4", &received, &lost), -1);
    EXPECT_EQ(api->RemoveClient("7f0000011c44"), 0);
    EXPECT_EQ(host.DropCount(), 1);
    EXPECT_EQ(api->RemoveClient("7f0000011c44"), -1);
    // Closing the server ends the announcement, and the source with it.
    api->CloseServer();
    first.get();
    EXPECT_EQ(host.DropCount(), 1);
}

TEST_F(MiracastServerTest, UnreachableSourceIsNotified)
{
    ASSERT_EQ(Init(), 0);
    const int closed = FreePort();
    auto source = Source("--scenario announce --hold 30 --rtsp-port " + std::to_string(closed));
    ASSERT_TRUE(WaitFor([&] { return host.JoinCount() == 1; }, 10));
    // At most 21 refusals 400 ms apart.
    EXPECT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(host.mutex);
            return host.last && host.last->notified == ENUM_INTERFACE_NOTIFY_SOURCE_UNREACHABLE;
        },
        40));
    // The ended session does not stay with the host.
    EXPECT_TRUE(WaitFor([&] { return host.DropCount() == 1; }, 10));
    // The source comes back on the same port while its old announcement is
    // still open: it gets a new session.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string again = Source("--end teardown --rtsp-port " + std::to_string(closed)).get();
    EXPECT_TRUE(EndsOk(again)) << again;
    EXPECT_EQ(host.JoinCount(), 2u);
    api->CloseServer();
    EXPECT_EQ(host.DropCount(), 2);
    source.get();
}

TEST_F(MiracastServerTest, HostileSources)
{
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Init(), 0);
    // A source that sends a size that would allocate gets closed, the same for
    // the other malformed and unsupported messages.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"size below 4", std::string("\x00\x03\x01\x01", 4)},
        {"version 2", std::string("\x00\x04\x02\x01", 4)},
        {"TLV past the message", std::string("\x00\x08\x01\x01\x02\x00\x09\x00", 8)},
        {"no RTSP port", std::string("\x00\x04\x01\x01", 4)},
        {"RTSP port 0", std::string("\x00\x09\x01\x01\x02\x00\x02\x00\x00", 9)},
        {"security handshake", std::string("\x00\x04\x01\x03", 4)},
        {"PIN challenge", std::string("\x00\x04\x01\x04", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int s = ConnectTo(port);
        ASSERT_GE(s, 0);
        ASSERT_EQ(::send(s, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        EXPECT_TRUE(ClosedByPeer(s, 5));
        ::close(s);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("unsupported command 3"), std::string::npos) << log;
    EXPECT_EQ(host.JoinCount(), 0u);
}

TEST_F(MiracastServerTest, SourceEndsAndRefusals)
{
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Init(), 0);
    // A source TEARDOWN is answered and not echoed.
    std::string out = Source("--end teardown").get();
    EXPECT_TRUE(EndsOk(out)) << out;
    EXPECT_TRUE(WaitFor([&] { return host.DropCount() == 1; }, 5));
    // An announcement is only heard while the sink runs; each source waits for the watchdog's restart.
    ASSERT_TRUE(SinkStarted());
    // A body of ten million bytes ends the session without TEARDOWN.
    out = Source("--scenario bigbody").get();
    EXPECT_NE(out.find("closed"), std::string::npos) << out;
    ASSERT_TRUE(SinkStarted());
    // Content protection is answered, then torn down; no stream starts.
    out = Source("--scenario protect").get();
    EXPECT_NE(out.find("closed"), std::string::npos) << out;
    EXPECT_EQ(out.find("m6"), std::string::npos);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("content protection requested; not supported"), std::string::npos) << log;
    EXPECT_NE(log.find("ending the session"), std::string::npos) << log;
}

TEST_F(MiracastServerTest, SessionWithoutHostObjectEndsAfterSetup)
{
    host.giveObjects = false;
    ASSERT_EQ(Init(), 0);
    const std::string out = Source("--nohost --end hold").get();
    EXPECT_TRUE(EndsOk(out)) << out;
    EXPECT_EQ(host.JoinCount(), 1u);
    EXPECT_EQ(host.DropCount(), 0);
}

// Silent connections to the announcement port cannot lock sources out: at
// most four are kept per address and sixteen in all, a newcomer takes the
// place of the oldest one without a running session, and each is closed five
// seconds after it came; a real source projects meanwhile. Sixteen from one
// address, then one from each of sixteen addresses.
TEST_F(MiracastServerTest, SilentConnectionsAreClosedOnScheduleAndMakeRoomForASource)
{
    ASSERT_EQ(Init(), 0);
    struct Case {
        const char* name;
        bool spread; // each from its own address, else all from 127.0.0.1
    };
    for (const Case& c : {Case {"sixteen from one address", false}, Case {"one from each of sixteen", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SinkStarted());
        const auto opened = std::chrono::steady_clock::now();
        std::vector<int> silent;
        for (uint32_t i = 0; i < 16; ++i) {
            silent.push_back(ConnectTo(port, c.spread ? INADDR_LOOPBACK + 2 + i : 0));
            ASSERT_GE(silent.back(), 0);
        }
        const size_t joins = host.JoinCount();
        // The source comes while they are all open, from 127.0.0.1, and
        // projects past their deadline.
        auto source = Source("--end hold --hold 16");
        EXPECT_TRUE(WaitFor([&] { return host.JoinCount() == joins + 1; }, 10));
        for (int s : silent) {
            EXPECT_TRUE(ClosedByPeer(s, 20));
            ::close(s);
        }
        // Closed by their deadline, not by the end of the source's session.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
        EXPECT_LT(seconds, 15.0);
        const std::string out = source.get();
        EXPECT_TRUE(EndsOk(out)) << out;
    }
    EXPECT_EQ(host.JoinCount(), 2u);
}

// A source whose RTSP port accepts and never answers holds its session slot
// only until the set-up deadline: the host drops it, and a real source gets
// the only slot afterwards.
TEST_F(MiracastServerTest, ASessionThatNeverReachesPlayEndsAndFreesItsSlot)
{
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(api->SetNumSimultaneousConnectionsAllowed(1), 0);
    const auto announced = std::chrono::steady_clock::now();
    auto mute = Source("--scenario mute --hold 60");
    ASSERT_TRUE(WaitFor([&] { return host.JoinCount() == 1; }, 10));
    EXPECT_TRUE(WaitFor([&] { return host.DropCount() == 1; }, 45));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - announced).count();
    EXPECT_GE(seconds, 14.0);
    const std::string muted = mute.get();
    EXPECT_NE(muted.find("closed"), std::string::npos) << muted;
    ASSERT_TRUE(SinkStarted());
    const std::string out = Source("--end stop").get();
    EXPECT_TRUE(EndsOk(out)) << out;
    EXPECT_EQ(host.JoinCount(), 2u);
}

// A source is known by its Source ID: a new announcement of one whose session
// runs ends that session and gets a new one, and two sources whose ids differ
// only in where unpadded digits would run together get a session each.
TEST_F(MiracastServerTest, SourcesAreKnownByTheirSourceId)
{
    ASSERT_EQ(Init(), 0);
    auto first = Source("--source-id 0a0b0c0d0e0f --end hold --hold 30");
    ASSERT_TRUE(WaitFor([&] { return host.JoinCount() == 1; }, 10));
    // The same source, back from elsewhere while its old session lives.
    const std::string again = Source("--source-id 0a0b0c0d0e0f --end stop").get();
    EXPECT_TRUE(EndsOk(again)) << again;
    EXPECT_EQ(host.JoinCount(), 2u);
    EXPECT_TRUE(WaitFor([&] { return host.DropCount() == 2; }, 10));
    // Its old session was torn down under it.
    const std::string old = first.get();
    EXPECT_FALSE(EndsOk(old)) << old;
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        EXPECT_EQ(host.joins[0].id, "0a0b0c0d0e0f");
        EXPECT_EQ(host.joins[1].id, "0a0b0c0d0e0f");
    }

    // 172.16.1.17 and 172.16.17.1 with one port: "ac10111" and "ac10111" unpadded.
    ASSERT_TRUE(SinkStarted());
    auto one = Source("--source-id ac1001111c44 --end hold --hold 4");
    auto other = Source("--source-id ac1011011c44 --end hold --hold 4");
    const std::string oneOut = one.get();
    const std::string otherOut = other.get();
    EXPECT_TRUE(EndsOk(oneOut)) << oneOut;
    EXPECT_TRUE(EndsOk(otherOut)) << otherOut;
    std::lock_guard<std::mutex> lock(host.mutex);
    ASSERT_EQ(host.joins.size(), 4u);
    EXPECT_NE(host.joins[2].id, host.joins[3].id);
}

// While one source announces and closes in a loop (each round ends a
// session), another source's announcement is answered and its session runs
// through, the loop going on meanwhile.
TEST_F(MiracastServerTest, ASourceIsAnsweredWhileAnotherAnnouncesAndClosesInALoop)
{
    ASSERT_EQ(Init(), 0);
    const std::string closed = std::to_string(FreePort());
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread loop([&] {
        while (!stop && rounds < 40) {
            Source("--scenario announce --hold 0.3 --rtsp-port " + closed).get();
            ++rounds;
        }
    });
    EXPECT_TRUE(WaitFor([&] { return rounds >= 2; }, 30));
    const std::string out = Source("--end stop").get();
    const int after = rounds;
    stop = true;
    loop.join();
    EXPECT_TRUE(EndsOk(out)) << out;
    EXPECT_LT(after, 40) << "answered only once the loop had run out";
}

// The watchdog restarts the sink once its last session has ended. A source
// that connected meanwhile and has not announced yet keeps its connection
// through the restart and is answered when it announces; the channel of the
// ended session goes.
TEST_F(MiracastServerTest, TheIdleSinksRestartKeepsAConnectionStillToAnnounce)
{
    ASSERT_EQ(Init(), 0);
    const auto sourceReady = [](int s, int rtspPort) {
        const char bytes[] = {0x00, 0x09, 0x01, 0x01, 0x02, 0x00, 0x02, static_cast<char>(rtspPort >> 8),
                              static_cast<char>(rtspPort & 0xff)};
        return ::send(s, bytes, sizeof bytes, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof bytes);
    };
    const int ended = ConnectTo(port);
    ASSERT_GE(ended, 0);
    ASSERT_TRUE(sourceReady(ended, FreePort()));
    ASSERT_TRUE(WaitFor([&] { return host.JoinCount() == 1; }, 10));
    std::string id;
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        id = host.joins[0].id;
    }
    ASSERT_EQ(api->RemoveClient(id), 0);
    const int early = ConnectTo(port);
    ASSERT_GE(early, 0);
    // The restart comes on the watchdog's period, after this connection.
    ASSERT_EQ(TolvaneServer::Existing()->SinkState(), TolvaneServer::kStateIdle);
    ASSERT_TRUE(SinkStarted());
    EXPECT_TRUE(ClosedByPeer(ended, 5));
    pollfd p{early, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the restart closed a connection that had not announced yet";
    ASSERT_TRUE(sourceReady(early, FreePort()));
    EXPECT_TRUE(WaitFor([&] { return host.JoinCount() == 2; }, 10));
    ::close(ended);
    ::close(early);
}
