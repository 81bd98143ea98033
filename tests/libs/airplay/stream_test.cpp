// Mirroring and audio streams end to end: real media made by ffmpeg, sent by the
// Python sender peer after a real pairing, encrypted with keys from the test
// key exchange's K0, received by the library and compared at the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "stream_test_support.h"

using namespace orvanti::pelorus::sdk;
using namespace airplaytest;

namespace {

// The frame lines of `ffmpeg -f framemd5` (comments left out).
std::string FrameMd5(const std::string& path)
{
    int status = -1;
    const std::string out = RunCommand("ffmpeg -v quiet -i '" + path + "' -f framemd5 - 2>/dev/null", &status);
    std::istringstream lines(out);
    std::string line;
    std::string frames;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#')
            frames += line + "\n";
    }
    return frames;
}

std::string Md5Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    return Hex(digest, size);
}

class AirplayStreamTest : public StreamServerTest {
protected:
    // An H.264 stream of `frames` frames made by ffmpeg; empty on failure.
    std::string MakeH264(int frames)
    {
        const std::string source = dir + "/source.h264";
        int status = -1;
        RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v " + std::to_string(frames)
                       + " -c:v libx264 -preset ultrafast -g 60 -bsf:v h264_metadata=aud=insert -f h264 '" + source
                       + "'",
                   &status);
        return status == 0 ? source : std::string();
    }

    std::string PeerArguments() const
    {
        return " --port " + std::to_string(port) + " --k0 " + Hex(TestKeys().streamK0.data(), 16);
    }

    // Runs the audio peer; the host must get the configuration buffer, then
    // exactly the frames the peer sent, in order and decrypted, 4,096 samples
    // apart, and the end of the stream after its silence.
    // `endsBeforePeer`: the stream must have ended by the time the peer exits
    // (it floods from another address long after its last frame).
    void ExpectAudio(const std::string& arguments, int frameType, int configType, const std::string& configHex,
                     int samplesPerPacket, bool endsBeforePeer = false)
    {
        const std::string output = RunCommand(StreamPeer("audio " + arguments + PeerArguments()));
        ASSERT_EQ(KeyValues(output)["audio_status"], "200") << output;
        if (endsBeforePeer) {
            ASSERT_NE(Phone(), nullptr);
            EXPECT_TRUE(Phone()->WaitEvent("deinit-audio " + std::to_string(frameType), std::chrono::milliseconds(0)))
                << "the flood from another address kept the stream alive";
        }
        std::vector<std::string> sent;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("frame_md5=", 0) == 0)
                sent.push_back(line.substr(10));
        }
        ASSERT_GT(sent.size(), 20u);
        StreamConnection* phone = Phone();
        ASSERT_NE(phone, nullptr);
        const std::string end = "deinit-audio " + std::to_string(frameType);
        ASSERT_TRUE(phone->WaitEvent(end, std::chrono::seconds(20)));

        std::lock_guard<std::mutex> lock(phone->mutex);
        ASSERT_EQ(phone->audio.size(), sent.size() + 1);
        EXPECT_EQ(phone->audio[0].dataType, configType);
        EXPECT_EQ(Hex(phone->audio[0].bytes), configHex);
        for (size_t i = 0; i < sent.size(); ++i) {
            const ReceivedFrame& f = phone->audio[i + 1];
            EXPECT_EQ(f.dataType, frameType) << i;
            EXPECT_EQ(Md5Hex(f.bytes), sent[i]) << i;
        }
        // Presentation times follow the RTP times.
        EXPECT_NEAR(phone->audio[2].timestamp - phone->audio[1].timestamp, samplesPerPacket / 44100.0, 0.002);
        EXPECT_EQ(phone->events.back(), end);
    }
};

TEST_F(AirplayStreamTest, MirroredH264ReachesTheHostFrameForFrame)
{
    const std::string source = MakeH264(300);
    ASSERT_FALSE(source.empty());

    // A connection from another address reaches the data port first: it is
    // closed, and the sender's own is taken.
    const auto r = KeyValues(
        RunCommand(StreamPeer("mirror --intruder 127.0.0.2 --h264 '" + source + "'" + PeerArguments())));
    ASSERT_EQ(r.at("mirroring_status"), "200");
    EXPECT_EQ(r.at("intruder"), "closed");
    ASSERT_EQ(r.at("sent_units"), "300");
    StreamConnection* phone = Phone();
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(phone->WaitFrames(phone->video, 301, std::chrono::seconds(60))) << phone->video.size();
    // The stream ends when the sender closes its data connection.
    ASSERT_TRUE(phone->WaitEvent("deinit-video 0", std::chrono::seconds(10)));

    std::lock_guard<std::mutex> lock(phone->mutex);
    const std::vector<std::string> firstEvents(phone->events.begin(), phone->events.begin() + 2);
    EXPECT_EQ(firstEvents, (std::vector<std::string>{"notify 0", "init-video 0"}));
    ASSERT_EQ(phone->video.size(), 301u);
    EXPECT_EQ(phone->video[0].dataType, ENUM_INTERFACE_DATA_H264_CONFIG_DATA);
    EXPECT_EQ(phone->video[0].bytes.compare(0, 4, std::string("\0\0\0\1", 4)), 0);
    const std::string received = dir + "/received.h264";
    std::ofstream out(received, std::ios::binary);
    for (size_t i = 0; i < phone->video.size(); ++i) {
        const ReceivedFrame& f = phone->video[i];
        if (i > 0) {
            EXPECT_EQ(f.dataType, ENUM_INTERFACE_DATA_H264) << i;
            // Each access unit ends with the delimiter the receiver appends.
            EXPECT_EQ(f.bytes.substr(f.bytes.size() - 6), std::string("\0\0\0\1\x09\x10", 6)) << i;
            // Packet times (1000 s + k/30) in whole milliseconds.
            EXPECT_NEAR(f.timestamp, 1000.0 + static_cast<double>(i - 1) / 30.0, 0.0011) << i;
        }
        out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
    }
    out.close();
    const std::string expected = FrameMd5(source);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 300);
    EXPECT_EQ(FrameMd5(received), expected);
}

TEST_F(AirplayStreamTest, ASenderThatStopsReadingHoldsUpNoOtherSender)
{
    const std::string source = MakeH264(60);
    ASSERT_FALSE(source.empty());
    // Its answers fill both socket buffers at once; the receiver then waits
    // for it to read. It holds long enough for a busy receiver to fill the
    // buffers and wait out its send deadline before it reads again.
    FILE* stalled = ::popen(PeerCommand("stall --port " + std::to_string(port)
                                        + " --src 127.0.0.2 --requests 3000 --hold 20 --linger 3")
                                .c_str(),
                            "r");
    ASSERT_NE(stalled, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), stalled), nullptr);
    ASSERT_EQ(std::string(line), "ready\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // A second sender pairs and mirrors meanwhile, and a third opens new
    // sockets: each is accepted and answered within one send deadline.
    FILE* mirror = ::popen(StreamPeer("mirror --frames 60 --h264 '" + source + "'" + PeerArguments()).c_str(), "r");
    ASSERT_NE(mirror, nullptr);
    auto worst = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int s = ConnectFrom("127.0.0.3", port);
        ASSERT_GE(s, 0);
        ASSERT_TRUE(SendText(s, "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
        EXPECT_EQ(ReadHead(s).rfind("RTSP/1.0 200 OK", 0), 0u) << i;
        worst = std::max(worst, std::chrono::steady_clock::now() - start);
        ::close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Nobody waits out the stalled socket's 4 s deadline, even in part.
    EXPECT_LT(worst, std::chrono::seconds(2));
    const auto r = KeyValues(Finish(mirror));
    EXPECT_EQ(r.count("mirroring_status") ? r.at("mirroring_status") : "", "200");
    StreamConnection* phone = Phone();
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(phone->WaitFrames(phone->video, 61, std::chrono::seconds(30))) << phone->video.size();

    // The sender that stopped reading lost its socket after its deadline.
    const std::string out = Finish(stalled);
    EXPECT_NE(out.find("CLOSED"), std::string::npos) << out;
}

TEST_F(AirplayStreamTest, MirroringSetUpOnASecondSocketReplacesTheSendersStream)
{
    const std::string source = MakeH264(40);
    ASSERT_FALSE(source.empty());
    const auto r = KeyValues(RunCommand(StreamPeer("mirror-twice --frames 40 --h264 '" + source + "'" + PeerArguments())));
    ASSERT_EQ(r.count("mirroring2_status"), 1u);
    EXPECT_EQ(r.at("mirroring_status"), "200");
    EXPECT_EQ(r.at("mirroring2_status"), "200");
    EXPECT_EQ(r.at("first_data"), "closed");
    StreamConnection* phone = Phone();
    ASSERT_NE(phone, nullptr);
    auto ended = [&] {
        const auto e = phone->Events();
        return std::count(e.begin(), e.end(), "deinit-video 0") == 2;
    };
    ASSERT_TRUE(WaitFor(ended, std::chrono::seconds(20))) << ::testing::PrintToString(phone->Events());
    // One stream at a time: the first is stopped, told to the host around the
    // stop, before the second starts.
    EXPECT_EQ(phone->Events(), (std::vector<std::string>{"notify 0", "init-video 0", "notify 10", "deinit-video 0",
                                                         "notify 11", "notify 0", "init-video 0", "deinit-video 0"}));
    std::lock_guard<std::mutex> lock(phone->mutex);
    EXPECT_EQ(phone->video.size(), 42u);
}

TEST_F(AirplayStreamTest, EncryptedAlacReachesTheHostInSequenceDespiteReorderingAndDuplicates)
{
    const std::string source = dir + "/source.m4a";
    int status = -1;
    RunCommand("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=3:sample_rate=44100 -af volume=0.05 -ac 2 "
               "-c:a alac -sample_fmt s16p '"
                   + source + "'",
               &status);
    ASSERT_EQ(status, 0);
    // Forged datagrams from another address never reach the host, and their
    // flood after the last frame does not hold off the 2-second silence end.
    ExpectAudio("--reorder --duplicates --inject-from 127.0.0.2 --foreign-flood 8 --m4a '" + source + "'",
                ENUM_INTERFACE_DATA_ALAC, ENUM_INTERFACE_DATA_ALAC_CONFIG_DATA,
                "00000000" "00100000" "00000000" "10000000" "28000000" "0a000000" "0e000000" "02000000" "ff000000"
                "00000000" "00000000" "44ac0000",
                4096, true);
}

TEST_F(AirplayStreamTest, AacEldStreamPlaysOnAfterALostPacket)
{
    // The sender's real AAC-ELD frames, 480 samples each.
    ExpectAudio("--eld --drop 10 --seconds 2", ENUM_INTERFACE_DATA_AAC, ENUM_INTERFACE_DATA_AAC_CONFIG_DATA, "f8e85000",
                480);
}

} // namespace
