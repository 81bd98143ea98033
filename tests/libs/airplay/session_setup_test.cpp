// Session set-up on the real server in a network namespace of its own (so the
// stream ports start where the receiver's defaults put them), driven by the
// Python sender peer, curl and raw sockets.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libs/airplay/PelorusStreamState.h"
#include "stream_test_support.h"

using namespace orvanti::pelorus::sdk;
using namespace airplaytest;

namespace {

std::string Zeros(size_t n)
{
    return std::string(n * 2, '0');
}

class AirplaySessionSetupTest : public StreamServerTest {
protected:
    std::map<std::string, std::string> Peer(const std::string& arguments)
    {
        return KeyValues(RunCommand(StreamPeer(arguments + " --port " + std::to_string(port))));
    }
};

TEST_F(AirplaySessionSetupTest, AnswersCarryTheirPropertyListsPortsAndSizes)
{
    auto r = Peer("setup --et");
    EXPECT_EQ(r["session_status"], "200");
    EXPECT_EQ(r["session_length"], "86");
    EXPECT_EQ(r["session_plist"], "{\"eventPort\": " + std::to_string(port) + ", \"streams\": [{\"type\": 0}]}");
    EXPECT_EQ(r["mirroring_status"], "200");
    EXPECT_EQ(r["mirroring_length"], "120");
    EXPECT_EQ(r["mirroring_plist"], "{\"streams\": [{\"dataPort\": 7100, \"type\": 110}], \"eventPort\": "
                                        + std::to_string(port) + ", \"timingPort\": 2001}");
    // The session was announced, so the audio answer names only the stream.
    EXPECT_EQ(r["audio_status"], "200");
    EXPECT_EQ(r["audio_length"], "104");
    EXPECT_EQ(r["audio_plist"], "{\"streams\": [{\"controlPort\": 61875, \"type\": 96, \"dataPort\": 61876}]}");
    // The second audio set-up stops the first stream, told to the host around
    // the stop, and binds the pair that the first one gave up.
    EXPECT_EQ(r["audio2_plist"], r["audio_plist"]);
    EXPECT_EQ(r["record_status"], "200");
    EXPECT_EQ(r["record_latency"], "2");
    // Two timing requests reach the sender's timing port.
    EXPECT_EQ(r["timing0"], "80d20007" + Zeros(28));
    EXPECT_EQ(r["timing1"], "80d20007" + Zeros(28));
    EXPECT_EQ(r["set_status"], "200");
    EXPECT_EQ(r["get_status"], "200");
    EXPECT_EQ(r["get_type"], "text/parameters");
    EXPECT_EQ(r["teardown_status"], "200");

    StreamConnection* phone = Phone();
    ASSERT_NE(phone, nullptr);
    {
        std::lock_guard<std::mutex> lock(phone->mutex);
        // "--5" and "-nan" are no levels: the volume stays as it was.
        EXPECT_EQ(phone->volumes, (std::vector<float>{14.5f, 0.0f}));
        // The mirroring stream's calls interleave; the audio ones keep their order.
        std::vector<std::string> audio;
        for (const std::string& e : phone->events) {
            if (e.find("audio") != std::string::npos || e == "notify 8" || e == "notify 9")
                audio.push_back(e);
        }
        // The first thread may start after the stop began, and under load it
        // may end on its own (no audio for 2 s) before the stop; either way it
        // has ended by the closing notification, and the second stream follows.
        auto count = [&](const std::string& e, size_t from, size_t to) {
            return std::count(audio.begin() + static_cast<long>(from), audio.begin() + static_cast<long>(to), e);
        };
        const size_t closed = static_cast<size_t>(std::find(audio.begin(), audio.end(), "notify 9") - audio.begin());
        ASSERT_LT(closed, audio.size()) << ::testing::PrintToString(audio);
        EXPECT_EQ(count("notify 8", 0, closed), 1) << ::testing::PrintToString(audio);
        EXPECT_EQ(count("init-audio 13", 0, closed), 1) << ::testing::PrintToString(audio);
        EXPECT_EQ(count("deinit-audio 13", 0, closed), 1) << ::testing::PrintToString(audio);
        EXPECT_EQ(count("init-audio 13", closed, audio.size()), 1) << ::testing::PrintToString(audio);
    }
    // The host's own level is what the sender reads back.
    EXPECT_EQ(r["get_body"], "volume: 0.000000");
}

TEST_F(AirplaySessionSetupTest, MirroringWithoutEtTakesTheNextFreePort)
{
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(7100);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(held, 1), 0);
    auto r = Peer("setup");
    ::close(held);
    EXPECT_EQ(r["mirroring_length"], "85");
    EXPECT_EQ(r["mirroring_plist"], "{\"streams\": [{\"type\": 110, \"dataPort\": 7101}]}");
}

TEST_F(AirplaySessionSetupTest, StreamsWithoutAVerifiedPairingOrAStreamKeyAreRefusedAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    auto r = Peer("setup --no-pair");
    EXPECT_EQ(r["session_status"], "200");
    EXPECT_EQ(r["mirroring_status"], "500");
    EXPECT_EQ(r["audio_status"], "500");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // Paired, but the shipped key exchange gives no stream key (replaced only
    // while no server runs).
    api.CloseServer();
    SetKeyExchange(nullptr);
    port = StartServer(api, &host);
    ASSERT_GT(port, 0);
    r = Peer("setup");
    EXPECT_EQ(r["mirroring_status"], "500");
    EXPECT_EQ(r["audio_status"], "500");
    StreamConnection* phone = Phone();
    ASSERT_NE(phone, nullptr);
    for (const std::string& e : phone->Events())
        EXPECT_EQ(e.find("init"), std::string::npos) << e;
}

TEST_F(AirplaySessionSetupTest, VolumeTextsMapToTheHostScale)
{
    const int s = Identified();
    StreamConnection* dev = Dev();
    ASSERT_NE(dev, nullptr);
    const struct {
        const char* text;
        float level;
    } cases[] = {
        {"volume: -144.000000\r\n", 0.0f},
        {"volume: -15.500000\r\n", 14.5f},
        {"volume: 0.000000\r\n", 30.0f},
        {"volume: -30.000000\r\n", 0.0f},
        {"volume: -0.500000\r\n", 29.5f},
    };
    int cseq = 10;
    for (const auto& c : cases) {
        const std::string body = c.text;
        ASSERT_TRUE(SendText(s, "SET_PARAMETER rtsp://x/1 RTSP/1.0\r\nCSeq: " + std::to_string(++cseq)
                                    + "\r\nContent-Type: text/parameters\r\nContent-Length: "
                                    + std::to_string(body.size()) + "\r\n\r\n" + body));
        EXPECT_EQ(ReadHead(s), "RTSP/1.0 200 OK\r\nServer: AirTunes/230.33\r\nCSeq: " + std::to_string(cseq)
                                   + "\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(dev->lastVolume.load(), c.level) << c.text;
    }

    // The curl command line cannot send GET_PARAMETER (it only sends OPTIONS
    // over RTSP), so the answer is read from the raw socket.
    for (const auto& [level, text] : {std::pair<float, std::string>{30.0f, "volume: 0.000000"},
                                      {20.0f, "volume: -10.000000"}, {0.0f, "volume: -30.000000"}}) {
        dev->hostLevel = level;
        ASSERT_TRUE(SendText(s, "GET_PARAMETER rtsp://x/1 RTSP/1.0\r\nCSeq: 40\r\nContent-Length: 8\r\n\r\nvolume\r\n"));
        const std::string body = text + "\r\n";
        EXPECT_EQ(ReadHead(s), "RTSP/1.0 200 OK\r\nServer: AirTunes/230.33\r\nCSeq: 40\r\nContent-Type: "
                               "text/parameters\r\nContent-Length: "
                                   + std::to_string(body.size()) + "\r\n\r\n");
        std::string got(body.size(), '\0');
        ASSERT_EQ(::recv(s, &got[0], got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
        EXPECT_EQ(got, body);
    }
    ::close(s);
}

TEST(AirplayTrackInformation, DmapItemsFillTheRecordUpToTheFirstBrokenItem)
{
    auto item = [](const char* tag, const std::string& value, uint32_t claimed = 0xFFFFFFFF) {
        const uint32_t n = claimed == 0xFFFFFFFF ? static_cast<uint32_t>(value.size()) : claimed;
        std::string out(tag, 4);
        out += static_cast<char>(n >> 24);
        out += static_cast<char>(n >> 16);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n);
        return out + value;
    };
    const std::string album(100, 'a');
    const std::string inner = item("asal", album) + item("asar", "Artist") + item("caps", std::string(1, '\x01'))
                              + item("astm", std::string("\x00\x01\x00\x00", 4)) + item("asgn", "Jazz");
    const std::string body = item("mlit", inner) + item("minm", "Title", 200);
    TrackInformation track;
    std::strcpy(track.title, "old");
    ReadTrackInformation(reinterpret_cast<const uint8_t*>(body.data()), body.size(), track);
    EXPECT_EQ(std::string(track.album), album.substr(0, 63));
    EXPECT_STREQ(track.artist, "Artist");
    EXPECT_STREQ(track.genre, "Jazz");
    EXPECT_EQ(track.playStatus, 1);
    EXPECT_EQ(track.songTimeMs, 65536u);
    // The title claims more than the body holds: ignored, and the record was cleared first.
    EXPECT_STREQ(track.title, "");
}

} // namespace
