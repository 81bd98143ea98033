// The HLS module playing ffmpeg-made transport-stream presentations from the
// media server on the rig's peer side into a StreamConnection host: the
// frames against ffprobe's packets, encrypted against clear, key rotation and
// unusable keys, the variant choice, a seek, and a stop while the host holds
// every buffer and a download hangs on a silent server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "libs/airplay/public/PelorusApi.h"
#include "libs/airplay/urlplayback/MediaBudget.h"
#include "libs/airplay/urlplayback/RzHLSStreamingModule.h"
#include "tests/libs/airplay/stream_test_support.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"
#include "tests/libs/airplay/urlplayback/media_server_suite.h"

using namespace orvanti::pelorus::sdk;
using airplaytest::MediaServerPeer;
using airplaytest::OfType;
using airplaytest::ReceivedFrame;
using airplaytest::RunCommand;
using airplaytest::StreamConnection;

namespace {

using namespace std::chrono_literals;

// The %s stands for the frame size and is filled in by Source. Input 0 is the picture and input 1
// the tone, which is why the master presentation maps 0:v and 1:a.
const std::string kAv = "-f lavfi -i testsrc2=size=%s:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 ";
// At 25 frames a second, -g 25 puts a key frame at each full second. Segments are cut at key
// frames, so the -hls_time values of 1, 2 and 10 below can be met exactly.
const std::string kHls = "-c:v libx264 -preset ultrafast -g 25 -c:a aac -f hls -hls_playlist_type vod ";

// Gives the start of an ffmpeg command; the caller appends codec options and the output path, so
// the trailing space matters. The lavfi sources have no end of their own, and -t placed after the
// inputs bounds the output to `seconds`.
std::string Source(const char* size, int seconds)
{
    std::string s = kAv;
    s.replace(s.find("%s"), 2, size);
    return "ffmpeg -v error -y " + s + "-t " + std::to_string(seconds) + " ";
}

using Listener = airplaytest::RecordingListener;

// Time is in seconds and size in bytes, as ffprobe prints pts_time and size.
struct Packet {
    double time;
    int size;
};

// ffprobe's packets of one stream kind ("v" or "a") of a playlist file.
std::vector<Packet> Probe(const std::string& playlist, const char* kind)
{
    // ffmpeg's HLS reader refuses file extensions outside its own list, hence -allowed_extensions
    // ALL. With csv=p=0 the section name is left out, so a line starts with the time itself.
    std::istringstream lines(RunCommand("ffprobe -v error -allowed_extensions ALL -select_streams " + std::string(kind)
                                        + " -show_entries packet=pts_time,size -of csv=p=0 '" + playlist + "'"));
    std::vector<Packet> packets;
    for (std::string line; std::getline(lines, line);) {
        // A line such as "1.480000,4021" gives 1.48 and 4021, since atof stops at the comma. Lines
        // without a comma, an empty one for example, are skipped. If ffprobe fails the result is
        // empty, and callers that subtract one from the size rely on its having found packets.
        const size_t comma = line.find(',');
        if (comma != std::string::npos)
            packets.push_back({std::atof(line.c_str()), std::atoi(line.c_str() + comma + 1)});
    }
    return packets;
}

// Looks for an Annex B start code followed by a NAL unit of type 5, an IDR slice. The type is in
// the low five bits: 0x65 & 0x1F is 5. A four-byte start code is found too, as its last three
// bytes are 00 00 01.
bool HasIdr(const std::string& unit)
{
    // Written as i + 3 < size, not i < size - 3, because the unsigned subtraction would wrap for
    // units shorter than three bytes.
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

// The presentations are made once for the whole suite, because encoding them is slow; the tests
// share them and the server. A test that needs more files puts them in a directory of its own
// under root, as the budget test does.
class HlsPlaybackTest : public airplaytest::MediaServerSuite<HlsPlaybackTest> {
protected:
    // The order counts. MakeRotation encrypts the vod segments again and writes a playlist into
    // the long directory, so it runs after both exist, and the server is started once the
    // presentations are there.
    static void SetUpTestSuite()
    {
        // A fatal assertion inside Prepare returns from Prepare alone; this wrapper makes it end
        // the set-up here as well.
        ASSERT_NO_FATAL_FAILURE(
            Prepare("/tmp/hls-playback.XXXXXX", {"vod", "master", "aes", "aesnoiv", "rot", "long"}));
        int status = -1;

        // Three seconds cut at one second give index0.ts, index1.ts and index2.ts, the three
        // segments that MakeRotation uses.
        RunCommand(Source("1920x1080", 3) + kHls + "-hls_time 1 " + root + "/vod/index.m3u8", &status);
        ASSERT_EQ(status, 0);
        // %v counts the entries of the stream map: the videos become v0 to v2 in rising bitrate
        // and the audio rendition becomes v3. The master test depends on these numbers.
        RunCommand(Source("320x180", 4) + "-map 0:v -map 0:v -map 0:v -map 1:a -b:v:0 800k -b:v:1 1500k -b:v:2 3000k "
                       + "-b:a 64k " + kHls + "-hls_time 2 -master_pl_name master.m3u8 -var_stream_map "
                       + "'v:0,agroup:aud v:1,agroup:aud v:2,agroup:aud a:0,agroup:aud' " + root + "/master/v%v.m3u8",
                   &status);
        ASSERT_EQ(status, 0);
        // Both encrypted presentations use the same key. It is copied into aesnoiv because each
        // playlist names it by the relative address k.bin, which is looked up next to that
        // playlist.
        RunCommand("head -c 16 /dev/urandom > " + root + "/aes/k.bin && cp " + root + "/aes/k.bin " + root
                       + "/aesnoiv/k.bin",
                   &status);
        // A key info file holds the key's address for the playlist, the path ffmpeg reads the key
        // from, and optionally the IV. The temporary stream is closed at the end of the statement,
        // so the file is complete before ffmpeg runs.
        std::ofstream(dir + "/iv.keyinfo") << "k.bin\n" << root << "/aes/k.bin\n000102030405060708090a0b0c0d0e0f\n";
        // Without the third line ffmpeg encrypts each segment with its sequence number as the IV,
        // so the module has to derive the same value.
        std::ofstream(dir + "/noiv.keyinfo") << "k.bin\n" << root << "/aes/k.bin\n";
        RunCommand(Source("1920x1080", 2) + kHls + "-hls_time 1 -hls_key_info_file " + dir + "/iv.keyinfo " + root
                       + "/aes/index.m3u8",
                   &status);
        ASSERT_EQ(status, 0);
        RunCommand(Source("1920x1080", 2) + kHls + "-hls_time 1 -hls_key_info_file " + dir + "/noiv.keyinfo " + root
                       + "/aesnoiv/index.m3u8",
                   &status);
        ASSERT_EQ(status, 0);
        // Thirty seconds cut at ten give three segments starting 0, 10 and 20 seconds into the
        // presentation; the seek test counts on that.
        RunCommand(Source("320x180", 30) + kHls + "-hls_time 10 " + root + "/long/index.m3u8", &status);
        ASSERT_EQ(status, 0);
        MakeRotation();
        ASSERT_TRUE(server.Start(root)) << airplaytest::ReadWholeFile(dir + "/server.log");
    }

    // The clear vod segments again: the first under key a with an IV line, the
    // second under key b with the sequence as IV, the third clear; and
    // playlists whose keys cannot be used.
    static void MakeRotation()
    {
        int status = -1;
        const std::string v = root + "/vod/", r = root + "/rot/";
        RunCommand("head -c 16 /dev/urandom > " + r + "a.bin && head -c 16 /dev/urandom > " + r + "b.bin && head -c 16 "
                       + "/dev/zero > " + r + "zero.bin && cp " + v + "index2.ts " + r + "s2.ts",
                   &status);
        ASSERT_EQ(status, 0);
        // od prints the bytes as spaced hex without offsets, and tr joins them into the single
        // 32-digit string that openssl's -K expects.
        auto hex = [&](const std::string& file) { return RunCommand("od -An -tx1 " + file + " | tr -d ' \\n'"); };
        // The IV here must match the one in the first key line of index.m3u8 below. openssl enc
        // adds PKCS#7 padding by default, which is also what HLS prescribes for AES-128 segments.
        RunCommand("openssl enc -aes-128-cbc -K " + hex(r + "a.bin") + " -iv 0f0e0d0c0b0a09080706050403020100 -in " + v
                       + "index0.ts -out " + r + "s0.ts",
                   &status);
        ASSERT_EQ(status, 0);
        // The playlist starts at media sequence 0, so its second segment has sequence 1. Written
        // as a 16-byte big-endian number that is the IV given here, and the b.bin key line
        // therefore carries none.
        RunCommand("openssl enc -aes-128-cbc -K " + hex(r + "b.bin") + " -iv 00000000000000000000000000000001 -in " + v
                       + "index1.ts -out " + r + "s1.ts",
                   &status);
        ASSERT_EQ(status, 0);
        const std::string head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                 "#EXT-X-PLAYLIST-TYPE:VOD\n";
        // A key line applies to the segments after it until the next key line. METHOD=NONE is
        // therefore needed before s2.ts, which is a plain copy; without it the module would
        // decrypt clear data with key b.
        std::ofstream(r + "index.m3u8")
            << head << "#EXT-X-KEY:METHOD=AES-128,URI=\"a.bin\",IV=0x0f0e0d0c0b0a09080706050403020100\n"
            << "#EXTINF:1.0,\ns0.ts\n#EXT-X-KEY:METHOD=AES-128,URI=\"b.bin\"\n#EXTINF:1.0,\ns1.ts\n"
            << "#EXT-X-KEY:METHOD=NONE\n#EXTINF:1.0,\ns2.ts\n#EXT-X-ENDLIST\n";
        for (const char* key : {"METHOD=SAMPLE-AES,URI=\"a.bin\"", "METHOD=AES-128,URI=\"missing.bin\"",
                                "METHOD=AES-128,URI=\"zero.bin\""}) {
            // The counter outlives each pass of the loop, so the playlists become bad0, bad1 and
            // bad2 in the order of the list. UnusableKeysGiveProtectedContentAndNoFrame walks
            // through the same three numbers.
            static int n = 0;
            std::ofstream(r + "bad" + std::to_string(n++) + ".m3u8")
                << head << "#EXT-X-KEY:" << key << "\n#EXTINF:2.0,\ns2.ts\n#EXT-X-ENDLIST\n";
        }
        // The first segment as it is, the second from a server that goes silent.
        std::ofstream(root + "/long/silent.m3u8")
            << head << "#EXTINF:10.0,\nindex0.ts\n#EXTINF:10.0,\n/silentts/long/index1.ts\n#EXT-X-ENDLIST\n";
    }

    // Plays `url` until `videoUnits` video units (type 0) and `audioFrames`
    // AAC frames came, or 60 s passed.
    static void Play(const std::string& url, size_t videoUnits, size_t audioFrames, StreamConnection* host,
                     Listener* listener)
    {
        // The last argument is the bandwidth cap in bits per second, against which a variant of a
        // master playlist is chosen.
        RzHLSStreamingModule module(host, listener, 2000000);
        ASSERT_EQ(module.Init(url.c_str()), 0);
        ASSERT_EQ(module.Start(), 0);
        // Running out of time is not reported here. The caller's comparison of the counts then
        // fails and says what is missing.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            {
                // Frames arrive while this loop looks at them, so the host's lists are read under
                // its mutex. The inner block lets go of the lock before the sleep, so that the
                // host can go on receiving.
                std::lock_guard<std::mutex> lock(host->mutex);
                if (OfType(host->video, 0).size() >= videoUnits && OfType(host->audio, 11).size() >= audioFrames)
                    break;
            }
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(300ms); // nothing more may come
        EXPECT_EQ(module.Stop(), 0);
    }

    // The frames equal ffprobe's packets of `videoPlaylist` and `audioPlaylist`.
    static void ExpectLikeFfprobe(StreamConnection& host, const std::string& videoPlaylist,
                                  const std::string& audioPlaylist)
    {
        // Call this after the module was stopped: the host's lists are read here without its
        // mutex.
        const std::vector<Packet> v = Probe(videoPlaylist, "v");
        const std::vector<Packet> a = Probe(audioPlaylist, "a");
        // At least two packets are needed, because one is subtracted below and units[0] is read.
        ASSERT_GT(v.size(), 1u);
        ASSERT_GT(a.size(), 1u);
        ASSERT_FALSE(host.video.empty());
        EXPECT_EQ(host.video[0].dataType, 1) << "parameter sets first";
        // host.video also holds the parameter sets (type 1), so the units are picked out by type
        // before they are matched with packets by index.
        const auto units = OfType(host.video, 0);
        ASSERT_EQ(units.size(), v.size() - 1) << "all units but the last, which waits for a next one";
        for (size_t i = 0; i < units.size(); ++i)
            ASSERT_NEAR(units[i].timestamp, v[i].time, 1e-3) << i;
        EXPECT_TRUE(HasIdr(units[0].bytes));
        ASSERT_FALSE(host.audio.empty());
        EXPECT_EQ(host.audio[0].dataType, 12);
        EXPECT_EQ(host.audio[0].bytes.size(), 2u);
        const auto frames = OfType(host.audio, 11);
        ASSERT_EQ(frames.size(), a.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            // In a transport stream each AAC frame carries a 7-byte ADTS header, which ffprobe
            // counts and the module strips. A packet of 200 bytes must therefore arrive as a frame
            // of 193.
            ASSERT_EQ(static_cast<int>(frames[i].bytes.size()) + 7, a[i].size) << i;
            ASSERT_NEAR(frames[i].timestamp, a[i].time, 2e-3) << i;
        }
        // The Annex B stream decodes without a complaint.
        std::ofstream dump(dir + "/dump.h264", std::ios::binary);
        // The parameter sets go first, as a decoder cannot read the slices without them.
        dump << host.video[0].bytes;
        for (const ReceivedFrame& u : units)
            dump << u.bytes;
        // Closing flushes the file; ffmpeg would otherwise read a truncated stream and complain
        // about it.
        dump.close();
        // At -v error ffmpeg prints nothing but errors, and 2>&1 brings them into the compared
        // output, so one damaged unit is enough to fail.
        EXPECT_EQ(RunCommand("ffmpeg -v error -f h264 -i " + dir + "/dump.h264 -f null - 2>&1"), "");
    }
};

// `local` is the playlist on disk whose packets are expected. It differs from `path` where the
// server merely delivers the files in another way (/chunked), and for the rotated keys, whose
// segments are the vod segments encrypted.
TEST_F(HlsPlaybackTest, ClearAndEncryptedTransportStreamsGiveFfprobesPackets)
{
    struct Case {
        const char* kind;
        const char* path;
        const char* local;
    } cases[] = {
        {"http", "/vod/index.m3u8", "/vod/index.m3u8"},
        {"https", "/vod/index.m3u8", "/vod/index.m3u8"},
        {"http", "/chunked/aesnoiv/index.m3u8", "/aesnoiv/index.m3u8"},
        {"https", "/aes/index.m3u8", "/aes/index.m3u8"},
        {"http", "/aesnoiv/index.m3u8", "/aesnoiv/index.m3u8"},
        {"https", "/rot/index.m3u8", "/vod/index.m3u8"},
    };
    // Filled by the vod cases and compared by the rot case, so vod has to stay ahead of rot in the
    // table.
    std::vector<ReceivedFrame> clear;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + c.path);
        const std::string local = root + c.local;
        StreamConnection host("hls");
        Listener listener;
        // One video unit fewer than ffprobe's packets is awaited, because the last is held back
        // until another follows; waiting for all of them would use up the full 60 seconds.
        Play(server.Url(c.kind, c.path), Probe(local, "v").size() - 1, Probe(local, "a").size(), &host, &listener);
        ExpectLikeFfprobe(host, local, local);
        EXPECT_EQ(listener.inits, 1);
        EXPECT_EQ(listener.deinits, 1);
        if (std::string(c.path) == "/vod/index.m3u8")
            clear = host.video;
        if (std::string(c.path) == "/rot/index.m3u8") {
            // Timestamps and sizes were already matched with ffprobe. This compares the bytes, so
            // a wrong key or IV after a rotation shows up even where the sizes agree.
            ASSERT_EQ(host.video.size(), clear.size());
            for (size_t i = 0; i < clear.size(); ++i)
                ASSERT_EQ(host.video[i].bytes, clear[i].bytes) << "rotated keys give the clear units, " << i;
        }
    }
}

TEST_F(HlsPlaybackTest, MasterWithAudioGroupPlaysTheChosenVariantAndTheRendition)
{
    StreamConnection host("hls");
    Listener listener;
    RzHLSStreamingModule module(&host, &listener, 2000000);
    ASSERT_EQ(module.Init(server.Url("http", "/master/master.m3u8").c_str()), 0);
    EXPECT_EQ(module.ChosenVariant(), 1) << "800k, 1.5M and 3M under a cap of 2M";
    EXPECT_TRUE(module.HasAlternateAudio());
    EXPECT_TRUE(module.HasAudio());
    EXPECT_TRUE(module.HasVideo());
    // The audio segments read as one stream: the playlist reader retimes audio-only packets.
    const std::string v1 = root + "/master/v1.m3u8",
                      a = "concat:" + RunCommand("ls " + root + "/master/v3*.ts | paste -sd '|' | tr -d '\\n'");
    // The rendition's files start with v3, the fourth entry of the stream map, and are joined with
    // '|' for ffmpeg's concat protocol. Counts are taken before Start so that probing does not use
    // up the waiting time.
    const size_t units = Probe(v1, "v").size() - 1, frames = Probe(a, "a").size();
    ASSERT_EQ(module.Start(), 0);
    // One more than the AAC frames, for the type 12 record that comes first. The video loop below
    // adds one in the same way for the parameter sets.
    EXPECT_TRUE(host.WaitFrames(host.audio, frames + 1, 60s));
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard<std::mutex> lock(host.mutex);
            if (host.video.size() >= units + 1)
                break;
        }
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(module.Stop(), 0);
    ExpectLikeFfprobe(host, v1, a);
}

TEST_F(HlsPlaybackTest, UnusableKeysGiveProtectedContentAndNoFrame)
{
    // The numbers are those of bad0 to bad2: a SAMPLE-AES method, a key file that does not exist,
    // and a key of zero bytes. Each must already fail in Init, before Start is called.
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        StreamConnection host("hls");
        RzHLSStreamingModule module(&host, nullptr, 2000000);
        EXPECT_EQ(module.Init(server.Url("http", "/rot/bad" + std::to_string(n) + ".m3u8").c_str()), -1);
        const auto events = host.Events();
        EXPECT_NE(std::find(events.begin(), events.end(), "notify 13"), events.end());
        EXPECT_TRUE(host.video.empty());
        EXPECT_TRUE(host.audio.empty());
    }
}

TEST_F(HlsPlaybackTest, SeekStartsAtTheThirdTenSecondSegmentWithAKeyUnit)
{
    StreamConnection host("hls");
    RzHLSStreamingModule module(&host, nullptr, 2000000);
    ASSERT_EQ(module.Init(server.Url("http", "/long/index.m3u8").c_str()), 0);
    EXPECT_EQ(module.Seek(25.0), 0);
    // The segments cover 0 to 10, 10 to 20 and 20 to 30 seconds, so 25 falls into index 2. The
    // position still reports the requested 25, not the segment's start.
    EXPECT_EQ(module.MainCursor(), 2u);
    EXPECT_DOUBLE_EQ(module.GetPosition(), 25.0);
    ASSERT_EQ(module.Start(), 0);
    // Three records are the parameter sets and two units, enough to read video[0] and video[1]
    // below.
    ASSERT_TRUE(host.WaitFrames(host.video, 3, 60s));
    EXPECT_EQ(module.Stop(), 0);
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ(host.video[0].dataType, 1);
    EXPECT_EQ(host.video[1].dataType, 0);
    EXPECT_TRUE(HasIdr(host.video[1].bytes));
    // Playback starts at the head of the segment, where the key unit is, so the first unit may lie
    // before the requested 25 but not before 20.
    EXPECT_GE(host.video[1].timestamp, 20.0);
}

TEST_F(HlsPlaybackTest, StopReturnsWhileTheHostHoldsEveryBufferAndADownloadHangs)
{
    StreamConnection host("hls");
    host.KeepEveryBuffer(true);
    Listener listener;
    // Held by pointer so that the module can be destroyed at a chosen moment, after the buffers
    // were handed back and while host and listener still exist.
    auto module = std::make_unique<RzHLSStreamingModule>(&host, &listener, 2000000);
    ASSERT_EQ(module->Init(server.Url("http", "/long/silent.m3u8").c_str()), 0);
    ASSERT_EQ(module->Start(), 0);
    // Sixteen is the whole stock of video buffers. Since the host returns none, the module cannot
    // send another frame from here on.
    ASSERT_TRUE(host.WaitFrames(host.video, 16, 60s));
    std::this_thread::sleep_for(1s); // the second segment's download is waiting by now
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(module->Stop(), 0);
    // The silent server would keep the download waiting and the host keeps the buffers, so a Stop
    // that waited for either would exceed the three seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    EXPECT_EQ(host.HeldBuffers().size(), 32u) << "all 16 video and all 16 audio buffers";
    EXPECT_EQ(listener.deinits, 1);
    // Buffers come back after the stop: they are no longer the module's queue's.
    for (PelorusFrameBuffer* b : host.HeldBuffers())
        module->VideoFrameComplete(b);
    module.reset();
}

// Three players whose segments after the first are large and claim no
// duration (so no duration rule ends their read-ahead), while their hosts hold
// every buffer: the media budget's counter never passes 256 MiB in all nor
// 64 MiB for one player, and each player fills its own share.
TEST_F(HlsPlaybackTest, ThreePlayersOfLargeZeroDurationSegmentsStayWithinTheMediaBudget)
{
    constexpr size_t kMiB = 1024 * 1024;
    // The loop below appends whole copies until the file has at least 20971520 bytes, so big.ts
    // ends slightly above 20 MiB unless the copies fit exactly. The echo 0 serves the first round,
    // when there is no file yet.
    int status = -1;
    // The first vod segment over and over: 20 MiB of transport stream.
    RunCommand("mkdir -p " + root + "/budget && while [ $(stat -c %s " + root + "/budget/big.ts 2>/dev/null || echo 0)"
                   + " -lt 20971520 ]; do cat " + root + "/vod/index0.ts >> " + root + "/budget/big.ts; done",
               &status);
    ASSERT_EQ(status, 0);
    {
        // The inner block closes the playlist before a player asks for it.
        std::ofstream playlist(root + "/budget/index.m3u8");
        playlist << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                 << "#EXTINF:0,\n../vod/index0.ts\n";
        // Twelve large segments are about 240 MiB for each player, far more than its 64 MiB share,
        // so the budget and not the end of the playlist stops the reading.
        for (int i = 0; i < 12; ++i)
            playlist << "#EXTINF:0,\nbig.ts\n";
        playlist << "#EXT-X-ENDLIST\n";
    }
    // Whatever is already counted before this test is subtracted from the totals and must be all
    // that is left at the end.
    const size_t base = MediaBudget::Total();
    std::atomic<bool> sampling{true};
    std::atomic<size_t> highest{0};
    // No other thread writes `highest`, so reading it and then storing the larger value loses
    // nothing.
    std::thread sampler([&] {
        while (sampling) {
            highest = std::max(highest.load(), MediaBudget::Total());
            std::this_thread::sleep_for(5ms);
        }
    });
    // Vectors are destroyed in reverse order of declaration, so the players go before the
    // listeners and hosts they point to.
    std::vector<std::unique_ptr<StreamConnection>> hosts;
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::unique_ptr<RzHLSStreamingModule>> players;
    for (int p = 0; p < 3; ++p) {
        hosts.push_back(std::make_unique<StreamConnection>("hls"));
        hosts.back()->KeepEveryBuffer(true);
        listeners.push_back(std::make_unique<Listener>());
        players.push_back(std::make_unique<RzHLSStreamingModule>(hosts.back().get(), listeners.back().get(), 2000000));
        ASSERT_EQ(players.back()->Init(server.Url("http", "/budget/index.m3u8").c_str()), 0);
        ASSERT_EQ(players.back()->Start(), 0);
    }
    // Each player holds two of the large segments and waits for room for a third.
    const auto until = std::chrono::steady_clock::now() + 60s;
    // The threshold is 3 * 40 = 120 MiB, two large segments for each player. The loop may also end
    // by time, which is why the same condition is checked again after it.
    while (MediaBudget::Total() - base < 3 * 40 * kMiB && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_GE(MediaBudget::Total() - base, 3 * 40 * kMiB) << (MediaBudget::Total() - base) / kMiB << " MiB";
    std::this_thread::sleep_for(1s);
    sampling = false;
    sampler.join();
    EXPECT_LE(highest.load() - base, MediaBudget::kTotalBytes);
    // The sampler looks every 5 ms and can miss a short peak; the budget's own highest values
    // cover the time between two looks.
    EXPECT_LE(MediaBudget::PeakTotal(), MediaBudget::kTotalBytes);
    EXPECT_LE(MediaBudget::PeakPlayer(), MediaBudget::kPlayerBytes);
    std::cout << "media budget: highest " << (highest.load() - base) / kMiB << " MiB in all, "
              << MediaBudget::PeakPlayer() / kMiB << " MiB for one player" << std::endl;
    // The waiting downloads end with their players.
    for (auto& player : players)
        EXPECT_EQ(player->Stop(), 0);
    // The buffers go back while their player still exists; only then is it destroyed. After the
    // last one the budget must be back at its starting value, so nothing a player had counted may
    // remain.
    for (size_t p = 0; p < players.size(); ++p) {
        for (PelorusFrameBuffer* b : hosts[p]->HeldBuffers())
            players[p]->VideoFrameComplete(b);
        players[p].reset();
    }
    EXPECT_EQ(MediaBudget::Total(), base);
}

} // namespace
