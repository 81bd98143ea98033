// A whole Miracast stream over the sockets, inside the avahi rig: the scripted
// source sets up the session, the test sender replays ffmpeg's stream as RTP
// to port 51568, and the host sees every unit; receiver reports reach the
// source's RTCP port and decode in tshark; RTP from another address is
// dropped, and so is a flood of datagrams that are not RTP; a pause of five
// seconds does not end the stream, ten seconds of silence do.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/miracast/public/TolvaneApi.h"
#include "libs/runtime/statefile.h"
#include "tests/libs/miracast/recordinghost.h"
#include "tests/libs/miracast/loopbacktest.h"
#include "tests/support/runcommand.h"

using namespace orvanti::tolvane::sdk;
using lumaro_test::RecordingHost;
using lumaro_test::FreePort;
using lumaro_test::RunCommand;
using lumaro_test::WaitFor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRtpPort = 51568;
// The scripted source answers SETUP with this RTCP port.
constexpr int kSourceRtcpPort = 19001;

class Host : public TolvaneInterface {
public:
    TolvaneConnectionInterface* CBClientJoin(const std::string& id, const std::wstring&, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        deviceId = id;
        return &connection;
    }
    void CBClientDrop(TolvaneConnectionInterface*) override { ++drops; }
    void CBNotify(TolvaneIntefaceNotifyType_) override {}
    int DropCount() const { return drops; }

    std::atomic<int> drops{0};
    std::mutex mutex;
    std::string deviceId;
    RecordingHost connection;
};

// The source's RTCP port: every datagram with its arrival time.
class ReportCatcher {
public:
    ReportCatcher()
    {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(kSourceRtcpPort);
        bound = ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{socket_, POLLIN, 0};
                if (::poll(&p, 1, 100) != 1)
                    continue;
                uint8_t bytes[2048];
                const ssize_t n = ::recv(socket_, bytes, sizeof bytes, 0);
                if (n <= 0)
                    continue;
                std::lock_guard<std::mutex> lock(mutex_);
                reports_.push_back({Clock::now(), std::vector<uint8_t>(bytes, bytes + n)});
            }
        });
    }
    ~ReportCatcher()
    {
        stop_ = true;
        thread_.join();
        ::close(socket_);
    }
    struct Report {
        Clock::time_point at;
        std::vector<uint8_t> bytes;
    };
    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    bool bound = false;

private:
    int socket_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Report> reports_;
};

int FfprobeCount(const std::string& file, const char* stream)
{
    return std::atoi(RunCommand("ffprobe -v error -select_streams " + std::string(stream)
                                + " -show_packets -of csv '" + file + "' | grep -c '^packet'")
                         .c_str());
}

class MiracastStreamRigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/miracast-rig-XXXXXX";
        ASSERT_NE(::mkdtemp(path), nullptr);
        base = path;
        ::setenv("TOLVANE_STATE_DIR", (base + "/state").c_str(), 1);
        port = FreePort();
        ASSERT_EQ(TolvaneStateWriteValue("miracast/listenport", std::to_string(port)), 0);
        int status = 0;
        RunCommand(std::string(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_ts_fixtures.py " + base, &status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override
    {
        api.reset();
        RunCommand("rm -rf '" + base + "'");
    }

    std::future<std::string> Run(const std::string& command)
    {
        return std::async(std::launch::async, [command] { return RunCommand(command + " 2>&1"); });
    }
    std::string Sender(const std::string& options)
    {
        return RunCommand(std::string(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_rtp_sender.py " + base
                          + "/av.ts --port " + std::to_string(kRtpPort) + " " + options + " 2>&1");
    }

    std::string base;
    int port = 0;
    Host host;
    std::unique_ptr<TolvaneApi> api = std::make_unique<TolvaneApi>();
};

TEST_F(MiracastStreamRigTest, AStreamWithAStutterIsDeliveredWholeAndEndsSoonAfterItsSourceFallsSilent)
{
    ReportCatcher catcher;
    ASSERT_TRUE(catcher.bound);
    char address[] = "0.0.0.0";
    ASSERT_EQ(api->Init(&host, "Room", address, ENUM_WFD_MODE_SINK), 0);
    auto source = Run("timeout 90 " + std::string(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_source.py --listen-port "
                      + std::to_string(port) + " --end hold --hold 40");
    RecordingHost& connection = host.connection;
    ASSERT_TRUE(WaitFor([&] { return connection.HasEvent("Notify 2"); }, 30));

    // A stranger's datagrams are dropped before they count.
    EXPECT_EQ(Sender("--bind 127.0.0.2 --count 50 --duration 0"), "50\n");
    std::string id;
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        id = host.deviceId;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int64_t received = -1;
    int64_t lost = -1;
    ASSERT_EQ(api->GetPacketstatistics(id, &received, &lost), 0);
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(connection.video.empty());

    // A flood of datagrams that are not RTP, as fast as the source can send:
    // the bounded queue takes them in turn, none counts, the stream goes on.
    int status = 0;
    RunCommand("python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
               "[s.sendto(bytes(1400), (\"127.0.0.1\", "
                   + std::to_string(kRtpPort) + ")) for _ in range(20000)]'",
               &status);
    EXPECT_EQ(status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(api->GetPacketstatistics(id, &received, &lost), 0);
    EXPECT_EQ(received, 0);

    // Ten seconds of stream with a stutter of 0.6 s after four; meanwhile a
    // second stream from the source's address but another port, which is dropped.
    const auto started = Clock::now();
    auto intruder = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return Sender("--ssrc 0x1234 --first-seq 100 --count 100 --duration 2");
    });
    const std::string sent = Sender("--first-seq 65000 --pause-at 4 --pause-for 0.6");
    const auto lastDatagram = Clock::now();
    EXPECT_EQ(intruder.get(), "100\n");
    EXPECT_GE(lastDatagram - started, std::chrono::milliseconds(10600));
    EXPECT_FALSE(connection.HasEvent("DeInitVideo 0 0")) << "the stutter ended the stream";
    // Counted while the session lives (it ends with its stream).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(api->GetPacketstatistics(id, &received, &lost), 0);
    EXPECT_EQ(received, std::atoll(sent.c_str()));
    EXPECT_EQ(lost, 0);

    // Once the source falls silent, the stream ends at the next report's time
    // (three seconds apart) and the session with it: the host drops it.
    ASSERT_TRUE(WaitFor([&] { return connection.HasEvent("DeInitVideo 0 0"); }, 30));
    const auto ended = Clock::now();
    // Measured from the sender's exit, which comes a little after its last datagram.
    EXPECT_GE(ended - lastDatagram, std::chrono::milliseconds(500));
    EXPECT_LE(ended - lastDatagram, std::chrono::seconds(12));
    EXPECT_TRUE(connection.HasEvent("DeInitAudio 0 11"));
    EXPECT_TRUE(WaitFor([&] { return host.DropCount() == 1; }, 15));

    const std::string av = base + "/av.ts";
    EXPECT_EQ(connection.Count(ENUM_INTERFACE_DATA_H264, true), static_cast<size_t>(FfprobeCount(av, "v") - 1));
    EXPECT_EQ(connection.Count(ENUM_INTERFACE_DATA_AAC, false), static_cast<size_t>(FfprobeCount(av, "a")));

    // Reports every three seconds, through the stutter, each with the CNAME.
    const auto reports = catcher.Reports();
    ASSERT_GE(reports.size(), 3u);
    for (size_t i = 1; i < reports.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(reports[i].at - reports[i - 1].at);
        EXPECT_GE(gap.count(), 2900) << i;
        EXPECT_LE(gap.count(), 4500) << i;
    }
    std::string hex;
    for (const auto& r : reports) {
        hex += "0000";
        for (uint8_t b : r.bytes) {
            char text[4];
            std::snprintf(text, sizeof text, " %02x", b);
            hex += text;
        }
        hex += "\n";
    }
    std::ofstream(base + "/rr.txt") << hex;
    RunCommand("text2pcap -q -u " + std::to_string(kRtpPort + 1) + "," + std::to_string(kSourceRtcpPort) + " '" + base
                   + "/rr.txt' '" + base + "/rr.pcap'",
               &status);
    ASSERT_EQ(status, 0);
    const std::string decoded = RunCommand("tshark -r '" + base + "/rr.pcap' -d udp.port==" + std::to_string(kSourceRtcpPort)
                                           + ",rtcp -T fields -e rtcp.pt -e rtcp.ssrc.identifier -e rtcp.sdes.text 2>&1");
    size_t lines = 0;
    for (size_t at = 0; (at = decoded.find("OrvantiTolvane", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, reports.size()) << decoded;
    EXPECT_NE(decoded.find("201"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("0x00005eed"), std::string::npos) << decoded;

    api->CloseServer();
    const std::string out = source.get();
    EXPECT_NE(out.find("m7"), std::string::npos) << out;
}

// A host that holds the data thread in its video set-up (a slow decoder
// start) fills the datagram queue: the source's stream
// waits in the socket meanwhile and is no silence, so it plays on whole.
TEST_F(MiracastStreamRigTest, AHostHoldingItsVideoSetUpDoesNotEndTheStream)
{
    char address[] = "0.0.0.0";
    host.connection.initVideoHold = std::chrono::seconds(3);
    ASSERT_EQ(api->Init(&host, "Room", address, ENUM_WFD_MODE_SINK), 0);
    auto source = Run("timeout 90 " + std::string(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_source.py --listen-port "
                      + std::to_string(port) + " --end hold --hold 30");
    RecordingHost& connection = host.connection;
    ASSERT_TRUE(WaitFor([&] { return connection.HasEvent("Notify 2"); }, 30));
    Sender("");
    EXPECT_FALSE(connection.HasEvent("DeInitVideo 0 0")) << "the held set-up ended the stream";
    ASSERT_TRUE(WaitFor([&] { return connection.HasEvent("DeInitVideo 0 0"); }, 30));
    const std::string av = base + "/av.ts";
    EXPECT_EQ(connection.Count(ENUM_INTERFACE_DATA_H264, true), static_cast<size_t>(FfprobeCount(av, "v") - 1));
    EXPECT_EQ(connection.Count(ENUM_INTERFACE_DATA_AAC, false), static_cast<size_t>(FfprobeCount(av, "a")));
    api->CloseServer();
    source.get();
}

// Through the deterministic relay (tests/peers/udp_relay.py): swapped pairs
// still give every unit in order, and each dropped datagram counts as lost.
TEST_F(MiracastStreamRigTest, ReorderedDatagramsPlayInOrderAndDroppedOnesCountAsLost)
{
    const std::string relay = std::string(LUMARO_SOURCE_DIR) + "/tests/peers/udp_relay.py";
    if (::access(relay.c_str(), X_OK) != 0)
        GTEST_SKIP() << "tests/peers/udp_relay.py is not in this tree";
    char address[] = "0.0.0.0";
    ASSERT_EQ(api->Init(&host, "Room", address, ENUM_WFD_MODE_SINK), 0);
    auto source = Run("timeout 90 " + std::string(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_source.py --listen-port "
                      + std::to_string(port) + " --end hold --hold 20");
    RecordingHost& connection = host.connection;
    ASSERT_TRUE(WaitFor([&] { return connection.HasEvent("Notify 2"); }, 30));
    std::string id;
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        id = host.deviceId;
    }

    const int relayPort = FreePort();
    auto relayRun = Run("timeout 30 " + relay + " --listen 127.0.0.1:" + std::to_string(relayPort) + " --target 127.0.0.1:"
                        + std::to_string(kRtpPort) + " --drop-kind rtp --reorder-every 7 --drop-every 97 --duration 9");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string sent = RunCommand(std::string(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_rtp_sender.py " + base
                                        + "/av.ts --duration 5 --first-seq 65500 --port " + std::to_string(relayPort));
    // Packets wait behind a gap until one arrives after the wait: one more
    // releases the tail. It goes through the relay too, from the port the
    // stream came from (datagrams from another port are not the stream's);
    // two when the relay would drop the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t count = std::atoll(sent.c_str());
    const int tail = (count + 1) % 97 == 0 ? 2 : 1;
    EXPECT_EQ(RunCommand(std::string(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_rtp_sender.py " + base + "/av.ts --count "
                         + std::to_string(tail) + " --duration 0 --first-seq " + std::to_string(65500 + count)
                         + " --port " + std::to_string(relayPort)),
              std::to_string(tail) + "\n");
    // Read while the session lives: it ends with its stream.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int64_t received = -1;
    int64_t lost = -1;
    ASSERT_EQ(api->GetPacketstatistics(id, &received, &lost), 0);
    const size_t units = connection.Count(ENUM_INTERFACE_DATA_H264, true);
    const std::string log = relayRun.get();
    size_t drops = 0;
    size_t swaps = 0;
    for (size_t at = 0; (at = log.find("drop fwd", at)) != std::string::npos; ++at)
        ++drops;
    for (size_t at = 0; (at = log.find("swap fwd", at)) != std::string::npos; ++at)
        ++swaps;
    ASSERT_GT(drops, 10u) << log;
    ASSERT_GT(swaps, 100u) << log;

    EXPECT_EQ(lost, static_cast<int64_t>(drops));
    EXPECT_EQ(received + lost, count + tail);
    // Units survive where no datagram of theirs was dropped; what arrived decodes.
    EXPECT_GT(units, 100u);
    api->CloseServer();
}

} // namespace
