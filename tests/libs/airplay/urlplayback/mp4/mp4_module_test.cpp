// The progressive-MP4 module playing ffmpeg-made files from the media server on
// the rig's peer side into a StreamConnection host: every unit and AAC frame
// against ffprobe, the end of the play, seeks, a stop while the host keeps
// every buffer, an oversized picture, a dropped connection, a file that
// disappears, servers and files that Init refuses, and a 3 GiB file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "libs/airplay/public/PelorusApi.h"
#include "libs/airplay/urlplayback/mp4/Mp4MediaSource.h"
#include "libs/airplay/urlplayback/MediaBudget.h"
#include "libs/airplay/urlplayback/mp4/RzMp4StreamingModule.h"
#include "tests/libs/airplay/stream_test_support.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"

using namespace orvanti::pelorus::sdk;
using airplaytest::ReceivedFrame;
using airplaytest::RunCommand;
using airplaytest::StreamConnection;

namespace {

using namespace std::chrono_literals;

using Listener = airplaytest::RecordingListener;

// One video or audio packet as ffprobe reports it: presentation time in seconds, size in bytes,
// and whether it is a key picture. The tests hold the host's frames against lists of these by
// index, so the order of a list matters as much as its contents.
struct Packet {
    double time;
    int size;
    bool key;
};

// ffprobe's packets of one stream kind ("v" or "a") in file order.
std::vector<Packet> Probe(const std::string& file, const char* kind, bool ignoreEditList = false)
{
    // ffprobe prints the fields in its own order (time, size, position, flags) whatever order the
    // request names, and the parsing below relies on that. With the edit list ignored the times
    // are the track's raw ones.
    std::istringstream lines(RunCommand("ffprobe -v error " + std::string(ignoreEditList ? "-ignore_editlist 1 " : "")
                                        + "-select_streams " + kind
                                        + " -show_entries packet=pos,pts_time,size,flags -of csv=p=0 '" + file + "'"));
    // The file position is kept beside each packet only as the sort key; a line that lacks one of
    // the four fields is left out.
    std::vector<std::pair<long long, Packet>> rows;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string time, size, pos, flags;
        if (std::getline(fields, time, ',') && std::getline(fields, size, ',') && std::getline(fields, pos, ',')
            && std::getline(fields, flags, ','))
            rows.push_back({std::atoll(pos.c_str()), {std::atof(time.c_str()), std::atoi(size.c_str()),
                                                       flags.find('K') != std::string::npos}});
    }
    // Sorting by position gives the order in which the samples lie in the file. With B-pictures
    // the presentation times are not ascending in that order, so a sort by time would pair the
    // wrong pictures with the host's units.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Packet> packets;
    for (const auto& row : rows)
        packets.push_back(row.second);
    return packets;
}

// Copies the frames of one type. For video, 0 is a coded unit and 1 the parameter sets; for audio,
// 11 is an AAC frame and 12 the AAC configuration.
std::vector<ReceivedFrame> OfType(StreamConnection& host, bool video, int type)
{
    // The module delivers while the test looks on, so the lists are read under the host's lock and
    // the caller works on a copy that no longer changes.
    std::lock_guard<std::mutex> lock(host.mutex);
    std::vector<ReceivedFrame> out;
    for (const ReceivedFrame& f : video ? host.video : host.audio)
        if (f.dataType == type)
            out.push_back(f);
    return out;
}

// Waits until `count` frames of `type` came; false after `limit`.
bool WaitCount(StreamConnection& host, bool video, int type, size_t count, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    // The count is tested before the clock, so frames that are already there give true even with
    // the limit used up. True means at least `count` frames; a test that needs the exact number
    // has to compare it afterwards.
    while (OfType(host, video, type).size() < count) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The host's notifications in order ("notify N" events only).
std::vector<int> Notifications(StreamConnection& host)
{
    std::vector<int> out;
    // The prefix with its space is seven characters long, so the number starts at offset 7:
    // "notify 6" gives 6.
    for (const std::string& e : host.Events())
        if (e.rfind("notify ", 0) == 0)
            out.push_back(std::atoi(e.c_str() + 7));
    return out;
}

bool WaitNotification(StreamConnection& host, int type, std::chrono::milliseconds limit)
{
    return host.WaitEvent("notify " + std::to_string(type), limit);
}

// The state letter of each thread of this process by id.
std::map<long, char> ThreadStates()
{
    // Linux lists each thread as a directory under /proc/self/task, and its stat line reads "id
    // (name) state ...". The name may itself contain spaces or brackets, so the search is for the
    // last ')' and the letter two places after it: "812 (a) b) S 1" gives S.
    std::map<long, char> states;
    DIR* tasks = ::opendir("/proc/self/task");
    while (dirent* entry = ::readdir(tasks)) {
        // Skips "." and "..", which are not threads.
        if (entry->d_name[0] == '.')
            continue;
        const std::string stat = airplaytest::ReadWholeFile(std::string("/proc/self/task/") + entry->d_name + "/stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size())
            states[std::atol(entry->d_name)] = stat[close + 2];
    }
    ::closedir(tasks);
    return states;
}

// Every thread not in `before` is asleep (state S): the module's threads
// when `before` was taken ahead of its start.
bool NewThreadsSleep(const std::map<long, char>& before)
{
    // The test's own thread is running while it takes the sample, but it is in `before` and so
    // does not count. One look proves little, as a busy thread can be caught asleep; callers
    // repeat it.
    for (const auto& [id, state] : ThreadStates())
        if (!before.count(id) && state != 'S')
            return false;
    return true;
}

// The media files are made once and served to all tests of the suite, as encoding them is slow.
// The server's request log in `dir` also spans the suite, so a test that counts requests for a
// path used elsewhere must take the difference between two readings.
class Mp4ModuleTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(std::getenv("LUMARO_PEER"), nullptr) << "runs under the avahi rig";
        // `dir` and `root` are set before MakeFiles runs because Make and RunStatus build their
        // paths from `root`, and the failure message below reads the server log from `dir`.
        served = new airplaytest::ServedFolder("/tmp/mp4-module.XXXXXX", [](const std::string& folder) {
            dir = root = folder;
            return MakeFiles();
        });
        ASSERT_TRUE(served->ready) << airplaytest::ReadWholeFile(dir + "/server.log");
    }

    static bool MakeFiles()
    {
        // The inputs run at 25 pictures a second. With at most 50 pictures between key pictures, a
        // seek in these files goes back no more than about 2 s; the two B-pictures make file order
        // differ from display order.
        const std::string video = "-f lavfi -i testsrc2=size=320x240:rate=25 ";
        const std::string x264 = "-c:v libx264 -bf 2 -g 50 -pix_fmt yuv420p ";
        const std::string aac = "-c:a aac -ac 2 -b:a 64k ";
        const std::string sine = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";
        const std::string small = "-t 0.2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
        // The chain stops at the first file that fails. av.mp4 has its index behind the media data
        // and fast.mp4 in front of it, so both layouts are covered; late.mp4 has audio that starts
        // 5 s in; visual.mp4 pairs AAC with MPEG-4 Part 2 video, which Init refuses. The sparse
        // file is fast.mp4 stretched to 3 GiB by a hole, so it takes hardly any disk space.
        return Make(video + sine + "-t 15 " + x264 + aac, "av.mp4")
            && Make(video + sine + "-t 15 " + x264 + aac + "-movflags +faststart", "fast.mp4")
            && Make(video + "-itsoffset 5 " + sine + "-t 15 -shortest " + x264 + aac, "late.mp4")
            && Make(sine + "-t 6 " + aac, "audio.mp4") && Make(video + sine + "-t 4 -c:v mpeg4 " + aac, "visual.mp4")
            // About 1.5 MB a second, so a seek of 20 s jumps over more than 20 MiB.
            && Make("-f lavfi -i testsrc2=size=1280x720:rate=25 " + sine
                        + "-t 40 -c:v libx264 -preset ultrafast -g 25 -b:v 12M -minrate 12M -maxrate 12M -bufsize 2M "
                          "-x264-params nal-hrd=cbr -pix_fmt yuv420p "
                        + aac + "-movflags +faststart",
                    "big.mp4")
            // One picture of noise, stored losslessly: larger than the 2 MiB buffers.
            && Make("-f lavfi -i 'nullsrc=size=1920x1080:rate=5,geq=random(1)*255:128:128' -t 1 -c:v libx264 "
                    "-preset ultrafast -qp 0 -pix_fmt yuv420p -movflags +faststart",
                    "noise.mp4")
            && Make("-f lavfi -i testsrc2=size=1936x1096:rate=25 " + small, "wide.mp4")
            && Make("-f lavfi -i testsrc2=size=1920x1088:rate=25 " + small, "hd.mp4")
            && RunStatus("cp " + root + "/fast.mp4 " + root + "/sparse.mp4 && truncate -s 3G " + root + "/sparse.mp4");
    }

    static bool RunStatus(const std::string& command)
    {
        // Starts at -1 so that a command whose status was never filled in counts as failed.
        int status = -1;
        RunCommand(command, &status);
        return status == 0;
    }

    static bool Make(const std::string& arguments, const std::string& name)
    {
        // The arguments go to the shell as they are, since the noise filter brings its own quotes;
        // only the output path is quoted here.
        const bool made = RunStatus("ffmpeg -nostdin -v error -y " + arguments + " '" + root + "/" + name + "' 2>&1");
        // An ASSERT macro would need a void function, so the failure is recorded here and the
        // false result ends the chain in MakeFiles.
        EXPECT_TRUE(made) << name;
        return made;
    }

    static void TearDownTestSuite()
    {
        // If the setup stopped at the missing environment variable, `served` is still null and the
        // delete does nothing.
        delete served;
        served = nullptr;
    }

    static std::string Url(const std::string& kind, const std::string& path) { return served->server.Url(kind, path); }
    static std::string File(const std::string& name) { return root + "/" + name; }

    // Request lines the server logged for `path` (their Range values).
    static std::vector<std::string> Ranges(const std::string& path)
    {
        // A log line is the path, a space and the Range value: "/range/a.mp4 bytes=0-99" gives
        // "bytes=0-99". The space belongs to the prefix so that a longer path with the same
        // beginning does not match.
        std::istringstream lines(airplaytest::ReadWholeFile(dir + "/ranges"));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(path + " ", 0) == 0)
                out.push_back(line.substr(path.size() + 1));
        return out;
    }

    // The Annex-B stream (parameter sets and every unit) decodes without a word from ffmpeg.
    static void ExpectDecodes(StreamConnection& host)
    {
        // The parameter sets go in front of all units, wherever they arrived, because a raw H.264
        // stream has no other place from which the decoder could take them.
        std::string stream;
        for (const ReceivedFrame& f : OfType(host, true, 1))
            stream += f.bytes;
        for (const ReceivedFrame& f : OfType(host, true, 0))
            stream += f.bytes;
        const std::string dump = dir + "/dump.h264";
        // The temporary stream is closed at the end of this statement, so the whole dump is on
        // disk before ffmpeg opens it.
        std::ofstream(dump, std::ios::binary) << stream;
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -f h264 -i '" + dump + "' -f null - 2>&1"), "");
    }

    static inline std::string dir, root;
    static inline airplaytest::ServedFolder* served = nullptr;
};

// Plays both file layouts over both protocols. After the end has been announced, the threads must
// sleep, the counts must be exact, and configuration, bytes and times must agree with ffmpeg's
// view of the file.
TEST_F(Mp4ModuleTest, PlaysEveryUnitAndFrameOverHttpAndHttpsThenSleepsAtTheEnd)
{
    const std::vector<Packet> v = Probe(File("av.mp4"), "v");
    // The files' single edits (the encoders' delays) are not applied: raw times.
    const std::vector<Packet> a = Probe(File("av.mp4"), "a", true);
    // Guards against a probe that found nothing, which would let the loops below pass unseen. At
    // 25 pictures a second 15 s give 375 pictures, and at 1024 samples to a frame about 646 AAC
    // frames.
    ASSERT_GT(v.size(), 300u);
    ASSERT_GT(a.size(), 500u);
    std::string annexB = RunCommand("ffmpeg -nostdin -v error -i '" + File("av.mp4")
                                    + "' -map 0:v -c copy -bsf:v h264_mp4toannexb -f h264 - 2>/dev/null");
    for (const char* kind : {"http", "https"}) {
        for (const char* name : {"av.mp4", "fast.mp4"}) {
            SCOPED_TRACE(std::string(kind) + " " + name);
            // Host and listener are declared outside the module's scope: they must outlive it, and
            // the checks after that scope need the calls its destruction makes.
            StreamConnection host("mp4");
            Listener listener;
            {
                RzMp4StreamingModule module(&host, &listener);
                ASSERT_EQ(module.Init(Url(kind, std::string("/range/") + name).c_str()), 0);
                EXPECT_TRUE(module.HasAudio());
                EXPECT_TRUE(module.HasVideo());
                EXPECT_NEAR(module.GetDuration(), 15.0, 0.1);
                // Taken between Init and Start, so threads that already run by then are left out
                // of the sleep check.
                const std::map<long, char> before = ThreadStates();
                ASSERT_EQ(module.Start(), 0);
                ASSERT_TRUE(WaitCount(host, true, 0, v.size(), 60s));
                ASSERT_TRUE(WaitCount(host, false, 11, a.size(), 60s));
                ASSERT_TRUE(WaitNotification(host, ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS, 10s));
                // Five looks spread over about a second, so that a worker that spins or wakes
                // often at the end is likely to be caught awake.
                for (int i = 0; i < 5; ++i) {
                    EXPECT_TRUE(NewThreadsSleep(before)) << "sample " << i;
                    std::this_thread::sleep_for(200ms);
                }
                // The waits above only prove that enough frames came. Equality after the end shows
                // that none was sent twice.
                EXPECT_EQ(OfType(host, true, 0).size(), v.size());
                EXPECT_EQ(OfType(host, false, 11).size(), a.size());
                EXPECT_NEAR(module.GetPosition(), 15.0, 0.2);

                ASSERT_FALSE(host.video.empty());
                EXPECT_EQ(host.video.front().dataType, 1) << "parameter sets first";
                // What the host received first must be exactly what VideoConfig reports.
                EXPECT_EQ(host.video.front().bytes, std::string(module.VideoConfig().begin(), module.VideoConfig().end()));
                // ffmpeg's own rewrite puts the same parameter sets in front of the key pictures.
                EXPECT_NE(annexB.find(host.video.front().bytes), std::string::npos);
                ASSERT_FALSE(host.audio.empty());
                EXPECT_EQ(host.audio.front().dataType, 12);
                // AAC LC, 44.1 kHz, two channels (ffmpeg adds its extension after these).
                EXPECT_EQ(host.audio.front().bytes.substr(0, 2), std::string("\x12\x10", 2));
                EXPECT_EQ(host.audio.front().bytes, std::string(module.AudioConfig().begin(), module.AudioConfig().end()));
                ExpectDecodes(host);

                // Audio at its sample time plus 0.1 s, in file order.
                const std::vector<ReceivedFrame> frames = OfType(host, false, 11);
                // The wait above asserted at least a.size() frames, so the index stays in range.
                for (size_t i = 0; i < a.size(); ++i)
                    ASSERT_NEAR(frames[i].timestamp, a[i].time + 0.1, 0.001) << i;
                const std::vector<ReceivedFrame> units = OfType(host, true, 0);
                // Probed again for the file being played and with raw times. Both lists are in
                // file order, so unit i belongs to packet i although the times jump back at
                // B-pictures.
                const std::vector<Packet> raw = Probe(File(name), "v", true);
                for (size_t i = 0; i < raw.size(); ++i)
                    ASSERT_NEAR(units[i].timestamp, raw[i].time, 0.001) << i;
                EXPECT_EQ(module.Stop(), 0);
            }
            const std::vector<int> n = Notifications(host);
            const std::vector<int> expected = {1, 2, 4, 5, 4, 5};
            // Only the first six notifications are compared. The min keeps a shorter list from
            // being read past its end, and it then fails the comparison.
            EXPECT_EQ(std::vector<int>(n.begin(), n.begin() + std::min(n.size(), size_t(6))), expected);
            EXPECT_EQ(listener.inits.load(), 1);
            // One deinit, although both Stop and the destructor have run.
            EXPECT_EQ(listener.deinits.load(), 1);
            const std::vector<std::string> events = host.Events();
            EXPECT_NE(std::find(events.begin(), events.end(), "deinit-audio 11"), events.end());
        }
    }
}

TEST_F(Mp4ModuleTest, LateAudioAndAudioOnlyPlayToTheirEnds)
{
    {
        // Here the probe applies the edit list, unlike for av.mp4, because the delayed start must
        // show in the times: the first frame is due at 5.0 + 0.1 = 5.1 s.
        const std::vector<Packet> a = Probe(File("late.mp4"), "a");
        const std::vector<Packet> v = Probe(File("late.mp4"), "v");
        StreamConnection host("late");
        RzMp4StreamingModule module(&host, nullptr);
        ASSERT_EQ(module.Init(Url("http", "/range/late.mp4").c_str()), 0);
        ASSERT_EQ(module.Start(), 0);
        ASSERT_TRUE(WaitNotification(host, ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS, 60s));
        const std::vector<ReceivedFrame> frames = OfType(host, false, 11);
        ASSERT_EQ(frames.size(), a.size());
        EXPECT_EQ(OfType(host, true, 0).size(), v.size());
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(frames[i].timestamp, a[i].time + 0.1, 0.001) << i;
        EXPECT_NEAR(frames.front().timestamp, 5.1, 0.05);

        // A seek wakes the worker that sleeps at the end and plays again.
        {
            // Cleared so that the pictures and the end notification awaited below can only come
            // from the seek, not from the first play.
            std::lock_guard<std::mutex> lock(host.mutex);
            host.video.clear();
            host.events.clear();
        }
        ASSERT_EQ(module.Seek(10.0), 0);
        // From 10 s to the end at 15 s there are about 125 pictures, so 100 are certain to come if
        // the play resumes.
        EXPECT_TRUE(WaitCount(host, true, 0, 100, 30s));
        EXPECT_TRUE(WaitNotification(host, ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS, 30s));
        EXPECT_EQ(Notifications(host), (std::vector<int>{6, 7, 2, 4, 5}));
    }
    {
        const std::vector<Packet> a = Probe(File("audio.mp4"), "a");
        StreamConnection host("audio");
        RzMp4StreamingModule module(&host, nullptr);
        ASSERT_EQ(module.Init(Url("https", "/range/audio.mp4").c_str()), 0);
        EXPECT_TRUE(module.HasAudio());
        EXPECT_FALSE(module.HasVideo());
        ASSERT_EQ(module.Start(), 0);
        ASSERT_TRUE(WaitNotification(host, ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS, 60s));
        EXPECT_EQ(OfType(host, false, 11).size(), a.size());
        // Without a video track not even parameter sets may reach the host's video side.
        EXPECT_TRUE(host.video.empty());
    }
}

// A seek far ahead lands on the key picture at or before the target, with the
// audio from the video's time, and is announced around the restart.
TEST_F(Mp4ModuleTest, SeekFarAheadDeliversFromTheKeyPictureBeforeIt)
{
    const std::vector<Packet> v = Probe(File("big.mp4"), "v", true);
    const double target = 30.3;
    // Finds the latest key picture not after the target, allowing for rounding. With one key
    // picture every 25 pictures, a target of 30.3 s should give about 30.0 s.
    double key = -1.0;
    for (const Packet& p : v)
        if (p.key && p.time <= target + 1e-6)
            key = std::max(key, p.time);
    ASSERT_GT(key, 29.0);

    StreamConnection host("seek");
    Listener listener;
    RzMp4StreamingModule module(&host, &listener);
    ASSERT_EQ(module.Init(Url("http", "/range/big.mp4").c_str()), 0);
    ASSERT_EQ(module.Start(), 0);
    ASSERT_TRUE(WaitCount(host, true, 0, 10, 30s));
    // A negative target and NaN are both answered with 0. They are tried before the lists are
    // cleared, so that what they have recorded by then does not enter the sequence checked later.
    EXPECT_EQ(module.Seek(-1.0), 0);
    EXPECT_EQ(module.Seek(std::nan("")), 0);
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        host.video.clear();
        host.audio.clear();
        host.events.clear();
    }
    // Taken before Seek is called, so the 3 s limit covers the call itself as well as the new
    // download.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(module.Seek(target), 0);
    // Frames of the first start may still come in before the seek stops it:
    // the seek's are those from the key picture's time on.
    auto firstFrom = [&](bool video, int type, double time, ReceivedFrame* found) {
        for (const ReceivedFrame& f : OfType(host, video, type))
            if (f.timestamp >= time) {
                *found = f;
                return true;
            }
        return false;
    };
    ReceivedFrame unit, audio;
    // The search starts half a second before the key picture so that a start slightly too early is
    // found and fails the next check: a first unit at 29.6 s would be picked up and compared with
    // 30.0 s.
    while (!firstFrom(true, 0, key - 0.5, &unit) && std::chrono::steady_clock::now() - start < 3s)
        std::this_thread::sleep_for(10ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_NEAR(unit.timestamp, key, 0.001);
    ASSERT_TRUE(WaitNotification(host, ENUM_INTERFACE_NOTIFY_PLAYER_PLAYING, 3s));
    EXPECT_EQ(Notifications(host), (std::vector<int>{6, 7, 2}));
    while (!firstFrom(false, 11, key - 0.5, &audio) && std::chrono::steady_clock::now() - start < 6s)
        std::this_thread::sleep_for(10ms);
    // Less its 0.1 s offset, the first audio frame must start at or before the key picture, but by
    // less than 50 ms. An AAC frame lasts 1024 / 44100 s, about 23 ms, so that is roughly two
    // frames.
    EXPECT_LE(audio.timestamp - 0.1, key + 0.001);
    EXPECT_GT(audio.timestamp - 0.1, key - 0.05);
    EXPECT_EQ(module.Stop(), 0);
}

// The samples queued behind the held buffers are counted in the media budget
// until the stop frees them.
TEST_F(Mp4ModuleTest, StopReturnsWhileTheHostKeepsEveryBuffer)
{
    StreamConnection host("keep");
    // The budget is a total shared beyond this module, so the checks below use the growth over
    // this starting value.
    const size_t base = MediaBudget::Total();
    RzMp4StreamingModule module(&host, nullptr);
    ASSERT_EQ(module.Init(Url("http", "/range/big.mp4").c_str()), 0);
    // Set before Start, so that not a single buffer goes back and the module runs out of them.
    host.KeepEveryBuffer(true);
    ASSERT_EQ(module.Start(), 0);
    ASSERT_TRUE(WaitCount(host, true, 0, 15, 30s));
    ASSERT_TRUE(WaitCount(host, false, 11, 15, 30s));
    std::this_thread::sleep_for(300ms);
    // The pause lets the delivery run until it stalls. The 32 buffers fit 15 pictures and the
    // parameter sets plus 15 AAC frames and their configuration.
    EXPECT_EQ(host.HeldBuffers().size(), 32u);
    EXPECT_GT(MediaBudget::Total(), base) << "queued samples";
    EXPECT_LE(MediaBudget::Total() - base, MediaBudget::kPlayerBytes);
    // Stop must not wait for buffers that the host will not return, hence the limit on its time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(module.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // Back to the starting value exactly: the queued samples were freed by the stop, although the
    // host still holds its buffers.
    EXPECT_EQ(MediaBudget::Total(), base);
    // A buffer handed back after the stop is not one of the module's any more.
    for (PelorusFrameBuffer* b : host.HeldBuffers())
        module.VideoFrameComplete(b);
}

// Pictures wider than 1920 and taller than 1088 get 4 MiB buffers.
TEST_F(Mp4ModuleTest, BufferSizeFollowsThePictureSize)
{
    // hd.mp4 has exactly 1920x1088 and must still get the smaller size, so the limit itself is
    // included; wide.mp4, at 1936x1096, is just past it in both directions.
    const std::pair<const char*, int> cases[] = {{"wide.mp4", RzMp4StreamingModule::kLargeVideoBufferBytes},
                                                 {"hd.mp4", RzMp4StreamingModule::kVideoBufferBytes},
                                                 {"av.mp4", RzMp4StreamingModule::kVideoBufferBytes}};
    for (const auto& [name, size] : cases) {
        SCOPED_TRACE(name);
        // No host is needed, as the buffer size is known after Init and the module is never
        // started.
        RzMp4StreamingModule module(nullptr, nullptr);
        ASSERT_EQ(module.Init(Url("http", std::string("/range/") + name).c_str()), 0);
        EXPECT_EQ(module.VideoBufferSize(), size);
    }
}

// A picture that does not fit is left out and the play goes on: the end is still announced, and
// the host has received the pictures that do fit.
TEST_F(Mp4ModuleTest, PictureLargerThanTheBuffersIsDropped)
{
    const std::vector<Packet> v = Probe(File("noise.mp4"), "v");
    // Each comparison adds 0 or 1, which counts the pictures that fit into a buffer.
    size_t fitting = 0;
    for (const Packet& p : v)
        fitting += p.size <= RzMp4StreamingModule::kVideoBufferBytes;
    // If every picture fitted, the final count would match without anything having been dropped.
    ASSERT_LT(fitting, v.size()) << "the noise picture must be over 2 MiB";
    StreamConnection host("noise");
    RzMp4StreamingModule module(&host, nullptr);
    ASSERT_EQ(module.Init(Url("http", "/range/noise.mp4").c_str()), 0);
    // The buffer size follows the picture's dimensions, not its coded bytes, so 1920x1080 noise
    // still gets the smaller buffers.
    EXPECT_EQ(module.VideoBufferSize(), RzMp4StreamingModule::kVideoBufferBytes);
    ASSERT_EQ(module.Start(), 0);
    ASSERT_TRUE(WaitNotification(host, ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS, 60s));
    EXPECT_EQ(OfType(host, true, 0).size(), fitting);
}

// A data connection closed at 40 % is taken up again from the next byte, and no
// unit is lost.
TEST_F(Mp4ModuleTest, DroppedConnectionResumes)
{
    const std::vector<Packet> v = Probe(File("fast.mp4"), "v");
    StreamConnection host("drop");
    RzMp4StreamingModule module(&host, nullptr);
    ASSERT_EQ(module.Init(Url("http", "/droplater/40/fast.mp4").c_str()), 0);
    ASSERT_EQ(module.Start(), 0);
    ASSERT_TRUE(WaitCount(host, true, 0, v.size(), 60s));
    // Missing or repeated bytes where the two connections meet would show up as decoding errors
    // here, even with the right number of units.
    ExpectDecodes(host);
    // The data download's first request and the one after the drop.
    const std::vector<std::string> ranges = Ranges("/droplater/40/fast.mp4");
    ASSERT_GE(ranges.size(), 2u);
    const std::string& resumed = ranges.back();
    const long long size = std::atoll(RunCommand("stat -c %s " + File("fast.mp4")).c_str());
    // The number after '=' is the first byte asked for; atoll stops at the '-'.
    const long long first = std::atoll(resumed.substr(resumed.find('=') + 1).c_str());
    // Offsets count from 0, so after 40 % of the bytes the next one has that number as its offset:
    // of 1,000 bytes, 0 to 399 have arrived and the request starts at 400. The division rounds
    // down.
    EXPECT_EQ(first, size * 40 / 100) << resumed;
}

// The seek itself returns 0; the failed download is reported later by a notification, after which
// Stop must still return quickly.
TEST_F(Mp4ModuleTest, FileGoneMidPlayIsAnInternalError)
{
    // Count the requests Init makes, then let the file disappear after them:
    // the seek's restart of the download gets 404.
    size_t initRequests = Ranges("/range/av.mp4").size();
    {
        StreamConnection host("count");
        RzMp4StreamingModule module(&host, nullptr);
        ASSERT_EQ(module.Init(Url("http", "/range/av.mp4").c_str()), 0);
        // Gives the last requests time to reach the log. This module is never started, so the
        // difference is what Init alone causes.
        std::this_thread::sleep_for(300ms);
        initRequests = Ranges("/range/av.mp4").size() - initRequests;
    }
    const std::string path = "/gone/" + std::to_string(initRequests) + "/av.mp4";
    StreamConnection host("gone");
    RzMp4StreamingModule module(&host, nullptr);
    ASSERT_EQ(module.Init(Url("http", path).c_str()), 0);
    ASSERT_EQ(module.Start(), 0);
    // Pictures have arrived, so the download worked until the seek and the error cannot come from
    // the start.
    ASSERT_TRUE(WaitCount(host, true, 0, 5, 30s));
    ASSERT_EQ(module.Seek(10.0), 0);
    EXPECT_TRUE(WaitNotification(host, ENUM_INTERFACE_NOTIFY_INTERNAL_ERROR, 10s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(module.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(Mp4ModuleTest, InitRefusesWhatItCannotPlay)
{
    StreamConnection host("refused");
    {
        RzMp4StreamingModule module(&host, nullptr);
        EXPECT_EQ(module.Init(Url("http", "/norange/fast.mp4").c_str()), -1);
        // After a refused Init, Start is refused too.
        EXPECT_EQ(module.Start(), -1);
    }
    {
        RzMp4StreamingModule module(&host, nullptr);
        // The AAC track alone would be playable, but the video codec makes Init refuse the whole
        // file, and neither track is reported afterwards.
        EXPECT_EQ(module.Init(Url("http", "/range/visual.mp4").c_str()), -1);
        EXPECT_FALSE(module.HasAudio());
        EXPECT_FALSE(module.HasVideo());
    }
    {
        RzMp4StreamingModule module(&host, nullptr);
        EXPECT_EQ(module.Init(Url("http", "/range/missing.mp4").c_str()), -1);
    }
    // The three modules share one host. Each Init sends notification 1 even when it then fails,
    // and a refusal adds no other notification.
    EXPECT_EQ(Notifications(host), (std::vector<int>{1, 1, 1}));
}

TEST_F(Mp4ModuleTest, ThreeGibibyteFileGivesItsLength)
{
    std::atomic<bool> abort{false};
    Mp4MediaSource source(nullptr, &abort);
    source.Reset(Url("http", "/range/sparse.mp4"));
    // 3 GiB is 3,221,225,472 bytes, more than a signed 32-bit number holds (2,147,483,647), so a
    // length cut to 32 bits would come out wrong here.
    EXPECT_EQ(source.FileLength(), 3LL << 30);
    StreamConnection host("sparse");
    RzMp4StreamingModule module(&host, nullptr);
    ASSERT_EQ(module.Init(Url("https", "/range/sparse.mp4").c_str()), 0);
    EXPECT_NEAR(module.GetDuration(), 15.0, 0.1);
    // Release succeeds on a module that was initialised but not started.
    EXPECT_EQ(module.Release(), 0);
}

} // namespace
