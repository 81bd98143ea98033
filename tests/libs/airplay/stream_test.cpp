// Mirroring and audio streams end to end: real media made by ffmpeg, sent by the
// Python sender peer after a real pairing, encrypted with keys from the test
// key exchange's K0, received by the library and compared at the host.
#include <gtest/gtest.h>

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
    std::string PeerArguments() const
    {
        return " --port " + std::to_string(port) + " --k0 " + Hex(TestKeys().streamK0.data(), 16);
    }

    // Runs the audio peer; the host must get the configuration buffer, then
    // exactly the frames the peer sent, in order and decrypted, 4,096 samples
    // apart, and the end of the stream after its silence.
    void ExpectAudio(const std::string& arguments, int frameType, int configType, const std::string& configHex)
    {
        const std::string output = RunCommand(StreamPeer("audio " + arguments + PeerArguments()));
        ASSERT_EQ(KeyValues(output)["audio_status"], "200") << output;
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
        // Presentation times follow the RTP times (4,096 samples per packet).
        EXPECT_NEAR(phone->audio[2].timestamp - phone->audio[1].timestamp, 4096.0 / 44100.0, 0.002);
        EXPECT_EQ(phone->events.back(), end);
    }
};

TEST_F(AirplayStreamTest, MirroredH264ReachesTheHostFrameForFrame)
{
    const std::string source = dir + "/source.h264";
    int status = -1;
    RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 300 -c:v libx264 -preset "
               "ultrafast -g 60 -bsf:v h264_metadata=aud=insert -f h264 '"
                   + source + "'",
               &status);
    ASSERT_EQ(status, 0);

    const auto r = KeyValues(RunCommand(StreamPeer("mirror --h264 '" + source + "'" + PeerArguments())));
    ASSERT_EQ(r.at("mirroring_status"), "200");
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

TEST_F(AirplayStreamTest, EncryptedAlacReachesTheHostInSequenceDespiteReorderingAndDuplicates)
{
    const std::string source = dir + "/source.m4a";
    int status = -1;
    RunCommand("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=3:sample_rate=44100 -af volume=0.05 -ac 2 "
               "-c:a alac -sample_fmt s16p '"
                   + source + "'",
               &status);
    ASSERT_EQ(status, 0);
    ExpectAudio("--reorder --duplicates --m4a '" + source + "'", ENUM_INTERFACE_DATA_ALAC,
                ENUM_INTERFACE_DATA_ALAC_CONFIG_DATA,
                "00000000" "00100000" "00000000" "10000000" "28000000" "0a000000" "0e000000" "02000000" "ff000000"
                "00000000" "00000000" "44ac0000");
}

TEST_F(AirplayStreamTest, AacEldStreamPlaysOnAfterALostPacket)
{
    // AAC-LC frames stand in for AAC-ELD ones: the receiver does not look inside.
    const std::string source = dir + "/source.m4a";
    int status = -1;
    RunCommand("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=2:sample_rate=44100 -ac 2 -c:a aac -b:a 64k '"
                   + source + "'",
               &status);
    ASSERT_EQ(status, 0);
    ExpectAudio("--eld --drop 10 --m4a '" + source + "'", ENUM_INTERFACE_DATA_AAC, ENUM_INTERFACE_DATA_AAC_CONFIG_DATA,
                "f8e85000");
}

} // namespace
