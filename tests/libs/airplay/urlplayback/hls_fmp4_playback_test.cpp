// The HLS module playing a fragmented-MP4 presentation (one file per
// rendition, segments as byte ranges, a video variant and an audio group)
// from the media server on the rig's peer side into a StreamConnection host:
// the frames against ffprobe's packets, the samples' key flags and decode
// times, and the end of playback at a segment that is not a fragment.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "libs/airplay/public/PelorusApi.h"
#include "libs/airplay/urlplayback/RzHLSStreamingModule.h"
#include "tests/libs/airplay/stream_test_support.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"

using namespace orvanti::pelorus::sdk;
using airplaytest::MediaServerPeer;
using airplaytest::ReceivedFrame;
using airplaytest::RunCommand;
using airplaytest::StreamConnection;

namespace {

using namespace std::chrono_literals;

// Makes a four-second stream with ffmpeg, serves it, plays it through the module and compares what
// the host received with what ffprobe lists for the same files. The suite's setup creates the
// files and starts the server once for the tests of the fixture. Probe gives the reference
// packets, ToLengths and Md5 bring received frames into the same form, and OfType separates media
// frames from parameter sets. Two tests call the fragment parser directly instead of playing, and
// the last of them builds its own fragment in memory.
class Listener : public OrvantiInitDeinitListener {
public:
    void VideoInit(int type) override { inits += type == 0; }
    void VideoDeinit(int type) override { deinits += type == 0; }
    // Atomic because a test polls the count while playback is running.
    std::atomic<int> inits{0};
    std::atomic<int> deinits{0};
};

struct Packet {
    double pts;
    bool key;
    std::string md5;
};

// Packets come in the order of the file, which is decode order, so the times of video packets need
// not rise. A line such as "0.040000,K__,MD5:ab12" becomes 0.04, true and "ab12".
std::vector<Packet> Probe(const std::string& file, const char* kind)
{
    std::istringstream lines(RunCommand("ffprobe -v error -select_streams " + std::string(kind)
                                        + " -show_data_hash MD5 -show_entries packet=pts_time,flags,data_hash"
                                        + " -of csv=p=0 '" + file + "'"));
    std::vector<Packet> packets;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream parts(line);
        std::string pts, flags, hash;
        std::getline(parts, pts, ',');
        std::getline(parts, flags, ',');
        std::getline(parts, hash, ',');
        // Lines without a flags field, such as blank ones, are skipped.
        if (!flags.empty())
            packets.push_back({std::atof(pts.c_str()), flags[0] == 'K', hash.substr(hash.find(':') + 1)});
    }
    return packets;
}

// Gives lower-case hex with the high half of each byte first, so 0xA9 becomes "a9", the form in
// which ffprobe prints its hashes.
std::string Md5(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i)
        out += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
    return out;
}

// A unit in start-code form back to 4-byte lengths, as the file holds it.
std::string ToLengths(const std::string& unit)
{
    std::vector<size_t> starts;
    // Writing the bound as i + 4 avoids the wrap that size() - 4 would have on a short string. The
    // explicit length 4 is needed because the pattern starts with zero bytes.
    for (size_t i = 0; i + 4 <= unit.size(); ++i)
        if (unit.compare(i, 4, std::string("\0\0\0\1", 4)) == 0)
            starts.push_back(i);
    std::string out;
    for (size_t k = 0; k < starts.size(); ++k) {
        // A unit runs to the next start code or to the end. With start codes at 0 and 10 in 20
        // bytes, the units are bytes 4 to 9 and 14 to 19, each given the length 6. Four bytes
        // replace four, so the total size stays the same.
        const size_t from = starts[k] + 4, to = k + 1 < starts.size() ? starts[k + 1] : unit.size();
        const uint32_t n = static_cast<uint32_t>(to - from);
        out += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        out += unit.substr(from, to - from);
    }
    return out;
}

// Returns copies in order of arrival. While playback runs, the caller must hold the host's mutex,
// as the vector is still growing.
std::vector<ReceivedFrame> OfType(const std::vector<ReceivedFrame>& frames, int type)
{
    std::vector<ReceivedFrame> out;
    for (const ReceivedFrame& f : frames)
        if (f.dataType == type)
            out.push_back(f);
    return out;
}

// The byte ranges of a media playlist's segments.
std::vector<std::pair<size_t, size_t>> Ranges(const std::string& playlist)
{
    std::vector<std::pair<size_t, size_t>> ranges;
    std::istringstream lines(airplaytest::ReadWholeFile(playlist));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("#EXT-X-BYTERANGE:", 0) == 0) {
            const size_t at = line.find('@');
            // The tag is 17 characters long and is followed by length@offset. The pair is stored
            // the other way round, offset first, so "800@0" becomes (0, 800).
            ranges.push_back({std::stoul(line.substr(at + 1)), std::stoul(line.substr(17, at - 17))});
        }
    }
    return ranges;
}

// The members are static because the stream, the server and the api are set up once and shared;
// tests must leave them as they found them.
class HlsFmp4PlaybackTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(std::getenv("LUMARO_PEER"), nullptr) << "runs under the avahi rig";
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/hls-fmp4.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        root = dir + "/root";
        int status = -1;
        RunCommand("mkdir -p " + root + "/fmp4", &status);
        ASSERT_TRUE(server.MakeCertificates(dir));
        api = new PelorusApi();
        // A key frame every 25 frames at 25 frames a second fits the one-second segments, so each
        // segment can open with a key frame. single_file puts a rendition's segments into one file
        // addressed by byte ranges. In the output names, v0 is the video and v1 the audio.
        RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                   "sine=frequency=440:sample_rate=44100 -t 4 -map 0:v -map 1:a -c:v libx264 -g 25 -pix_fmt yuv420p "
                   "-c:a aac -ac 2 -b:a 64k -f hls -hls_time 1 -hls_playlist_type vod -hls_segment_type fmp4 "
                   "-hls_flags single_file -master_pl_name master.m3u8 -var_stream_map 'v:0,agroup:aud "
                   "a:0,agroup:aud' " + root + "/fmp4/v%v.m3u8",
                   &status);
        ASSERT_EQ(status, 0);
        // The same video whose third segment is the file's start (not a fragment).
        const std::string v0 = airplaytest::ReadWholeFile(root + "/fmp4/v0.m3u8");
        const size_t third = v0.find("#EXT-X-BYTERANGE:", v0.find("#EXT-X-BYTERANGE:", v0.find("#EXT-X-BYTERANGE:") + 1) + 1);
        ASSERT_NE(third, std::string::npos);
        std::string broken = v0;
        // Only the text up to the line's end is replaced. The positions found in v0 hold for
        // broken too, because it is still an identical copy.
        broken.replace(third, v0.find('\n', third) - third, "#EXT-X-BYTERANGE:800@0");
        // The temporary stream closes at the end of this statement, so the playlist is complete
        // before the server starts.
        std::ofstream(root + "/fmp4/broken.m3u8") << broken;
        ASSERT_TRUE(server.Start(root)) << airplaytest::ReadWholeFile(dir + "/server.log");
    }

    static void TearDownTestSuite()
    {
        // The server stops before the directory it serves from is removed.
        server.Stop();
        delete api;
        api = nullptr;
        RunCommand("rm -rf '" + dir + "'");
    }

    static std::string dir;
    static std::string root;
    static MediaServerPeer server;
    static PelorusApi* api;
};

std::string HlsFmp4PlaybackTest::dir;
std::string HlsFmp4PlaybackTest::root;
MediaServerPeer HlsFmp4PlaybackTest::server;
PelorusApi* HlsFmp4PlaybackTest::api = nullptr;

TEST_F(HlsFmp4PlaybackTest, FramesEqualFfprobesPackets)
{
    const std::vector<Packet> v = Probe(root + "/fmp4/v0.m4s", "v");
    const std::vector<Packet> a = Probe(root + "/fmp4/v1.m4s", "a");
    // With an empty reference list the wait below would be satisfied before anything was played.
    ASSERT_GT(v.size(), 50u);
    ASSERT_GT(a.size(), 50u);
    StreamConnection host("hls");
    Listener listener;
    {
        // The module lives in an inner block, so it is stopped and destroyed before the host's
        // frames are read without the lock, and before the host and listener it points to go away.
        RzHLSStreamingModule module(&host, &listener, 2000000);
        ASSERT_EQ(module.Init(server.Url("http", "/range/fmp4/master.m3u8").c_str()), 0);
        EXPECT_TRUE(module.Fragmented());
        EXPECT_TRUE(module.HasAlternateAudio());
        ASSERT_EQ(module.Start(), 0);
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> lock(host.mutex);
                if (OfType(host.video, 0).size() >= v.size() && OfType(host.audio, 11).size() >= a.size())
                    break;
            }
            std::this_thread::sleep_for(50ms);
        }
        // Leaves time for surplus frames to arrive, so that the exact counts below also catch
        // duplicates.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(module.Stop(), 0);
    }
    ASSERT_FALSE(host.video.empty());
    ASSERT_FALSE(host.audio.empty());
    EXPECT_EQ(host.video[0].dataType, 1) << "parameter sets first";
    EXPECT_EQ(host.audio[0].dataType, 12) << "AudioSpecificConfig first";
    // The bits of 0x12 0x10 read as object type 2 (AAC LC), frequency index 4 (44100 Hz) and 2
    // channels, which matches the ffmpeg command.
    EXPECT_EQ(host.audio[0].bytes.substr(0, 2), std::string("\x12\x10", 2));

    // Segment k starts at k seconds on the playlist; its first sample (in
    // decode order) is placed there and the others keep their distance.
    const std::vector<ReceivedFrame> frames = OfType(host.video, 0);
    ASSERT_EQ(frames.size(), v.size());
    double segmentFirst = 0.0;
    int segment = -1;
    for (size_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        // A key packet marks the start of a segment. The counter begins at -1, so the first one
        // makes it 0.
        if (v[i].key) {
            ++segment;
            segmentFirst = v[i].pts;
        }
        // The host gets start codes while ffprobe hashes the length-prefixed bytes of the file, so
        // the frame is converted back before hashing.
        EXPECT_EQ(Md5(ToLengths(frames[i].bytes)), v[i].md5);
        // If segment 2 opens with a packet at 2.08, the packet at 2.12 is expected at 2.12 - 2.08
        // + 2 = 2.04.
        EXPECT_NEAR(frames[i].timestamp, v[i].pts - segmentFirst + segment, 0.001);
    }
    const std::vector<ReceivedFrame> audio = OfType(host.audio, 11);
    ASSERT_EQ(audio.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(Md5(audio[i].bytes), a[i].md5) << i;
    // Checked after both Stop and the destructor, so the two together may report only one deinit.
    EXPECT_EQ(listener.inits, 1);
    EXPECT_EQ(listener.deinits, 1);
}

TEST_F(HlsFmp4PlaybackTest, SampleKeyFlagsEqualFfprobesKFlags)
{
    const std::string file = root + "/fmp4/v0.m4s";
    const std::vector<Packet> v = Probe(file, "v");
    const std::string bytes = airplaytest::ReadWholeFile(file);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    StreamConnection host("hls");
    RzHLSStreamingModule module(&host, nullptr, 2000000);
    const auto ranges = Ranges(root + "/fmp4/v0.m3u8");
    ASSERT_FALSE(ranges.empty());
    // Everything before the first segment's offset is the initialization part with the movie box.
    // It must be read first, because the parsing below takes its track from Movie().
    module.ReadMovieBox(data, ranges[0].first);
    EXPECT_TRUE(module.Movie().hasVideo);
    std::vector<HlsFragmentSample> samples;
    // The samples of each segment are appended to the same vector, so its index runs on in step
    // with ffprobe's packets. The last argument is the segment's start in seconds.
    for (size_t k = 0; k < ranges.size(); ++k)
        RzHLSStreamingModule::ParseFragments(data + ranges[k].first, ranges[k].second, module.Movie().video, &samples,
                                             static_cast<double>(k));
    ASSERT_EQ(samples.size(), v.size());
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(samples[i].key, v[i].key) << i;
}

TEST_F(HlsFmp4PlaybackTest, ASegmentThatIsNotAFragmentEndsPlayback)
{
    StreamConnection host("hls");
    Listener listener;
    RzHLSStreamingModule module(&host, &listener, 2000000);
    ASSERT_EQ(module.Init(server.Url("http", "/range/fmp4/broken.m3u8").c_str()), 0);
    ASSERT_TRUE(module.Fragmented());
    // Capturing begins before Start, so that a message printed early in playback is not lost.
    testing::internal::CaptureStdout();
    ASSERT_EQ(module.Start(), 0);
    const auto until = std::chrono::steady_clock::now() + 30s;
    // Waits for the deinit before Stop is called; otherwise Stop could be what caused it.
    while (listener.deinits == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(listener.deinits, 1) << "the outputs are taken down without a stop";
    EXPECT_EQ(module.Stop(), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Main Stream doesn't contain moof Atom"),
              std::string::npos);
    // The two segments before it were played.
    EXPECT_GT(OfType(host.video, 0).size(), 40u);
}

// A run whose durations vary: each decode time is the sum of the durations before it.
TEST(HlsFragments, DecodeTimesAreTheRunningSumOfDurations)
{
    auto be = [](std::string* out, uint32_t v) { *out += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The size covers the 8 header bytes as well as the payload. The type is appended as a C
    // string, while the payload is a std::string and keeps its zero bytes.
    auto box = [&](const char* type, const std::string& payload) {
        std::string out;
        be(&out, static_cast<uint32_t>(8 + payload.size()));
        return out + type + payload;
    };
    std::string tfhd, tfdt, trun;
    // This flag makes data offsets count from the start of the moof. The word after it is the
    // track id, which must equal track.trackId below.
    be(&tfhd, 0x020000);
    be(&tfhd, 1);
    be(&tfdt, 0);
    be(&tfdt, 0);
    // The flags announce a data offset (0x1) and, for each sample, a duration (0x100) and a size
    // (0x200), so the words below must follow in that order.
    be(&trun, 0x000301);
    be(&trun, 3);
    const size_t trunAt = trun.size();
    be(&trun, 0); // data offset, set below
    // At 1000 ticks a second the decode times are 0, 1000 and 2000 ticks, so 0, 1 and 2 seconds.
    // The 1001 comes after the last start and must not show; using it for every sample would put
    // the second one at 1.001.
    for (uint32_t d : {1000u, 1000u, 1001u}) {
        be(&trun, d);
        be(&trun, 4);
    }
    const std::string mfhd = box("mfhd", std::string(8, '\0'));
    std::string moof = box("moof", mfhd + box("traf", box("tfhd", tfhd) + box("tfdt", tfdt) + box("trun", trun)));
    // The data starts after the moof and the 8-byte mdat header. The moof's size is known only
    // once it is built, so the offset is patched in afterwards, which leaves the size unchanged.
    const uint32_t offset = static_cast<uint32_t>(moof.size() + 8);
    // Skips the type to the trun payload, then trunAt, the 8 bytes of flags and sample count, to
    // reach the offset field.
    const size_t at = moof.find("trun") + 4 + trunAt;
    moof[at] = char(offset >> 24), moof[at + 1] = char(offset >> 16), moof[at + 2] = char(offset >> 8),
    moof[at + 3] = char(offset);
    const std::string segment = moof + box("mdat", std::string(12, 'x'));
    HlsFragmentTrack track;
    track.trackId = 1;
    track.timescale = 1000;
    std::vector<HlsFragmentSample> samples;
    RzHLSStreamingModule::ParseFragments(reinterpret_cast<const uint8_t*>(segment.data()), segment.size(), track,
                                         &samples, 0.0);
    ASSERT_EQ(samples.size(), 3u);
    const double expected[] = {0.0, 1.0, 2.0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(samples[i].time, expected[i]);
        // Offsets count from the start of the segment, and the samples of 4 bytes lie end to end,
        // filling the 12 bytes of mdat.
        EXPECT_EQ(samples[i].offset, moof.size() + 8 + 4 * i);
    }
}

} // namespace
