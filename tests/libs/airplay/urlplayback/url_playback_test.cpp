// URL playback through the receiver's control connection: the Python sender
// peer plays media addresses and playlist addresses, steers them and reads
// the events of its reverse sockets; the media server on the rig's peer side
// serves ffmpeg-made files; a StreamConnection host whose playback time is
// its last frame's records what reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "libs/airplay/RzPelorusServer.h"
#include "tests/libs/airplay/stream_test_support.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"
#include "tests/libs/airplay/urlplayback/url_sender.h"

using namespace orvanti::pelorus::sdk;
using namespace airplaytest;
using namespace std::chrono_literals;

namespace {

// The host's playback position is the time of the last frame it was given.
class PlaybackConnection : public StreamConnection {
public:
    using StreamConnection::StreamConnection;
    // Walks the received list from its newest entry back to the first one with dataType 0. Entries
    // of another type, such as the parameter sets that arrive as dataType 1, are skipped, so they
    // do not move the position.
    double CBGetCurrentPlaybackTime() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto f = video.rbegin(); f != video.rend(); ++f)
            if (f->dataType == 0)
                return f->timestamp;
        // With no dataType 0 frame delivered yet, the position is the very start.
        return 0.0;
    }
    // Delivered video and audio frames flagged as the mirrored screen's.
    size_t MirrorFlagged()
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        // Both lists are counted under one lock, so the sum belongs to a single moment; isMirror
        // adds one for a flagged frame and zero otherwise.
        for (const auto* list : {&video, &audio})
            for (const ReceivedFrame& f : *list)
                n += f.isMirror;
        return n;
    }
    // Returns a copy made under the lock, so callers can walk it while more frames arrive. The
    // mutex is not recursive: calling this with it already held would deadlock.
    std::vector<ReceivedFrame> Units()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return OfType(video, 0);
    }
    // `count` is the total since the connection was made, not the number of new units. The count
    // is read once more after the loop, so a unit that arrives right at the deadline still passes.
    bool WaitUnits(size_t count, std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (Units().size() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        return Units().size() >= count;
    }
    // Waits for a unit after the first `from` whose time passes `test`.
    template <typename Test>
    bool WaitUnitAfter(size_t from, Test test, std::chrono::milliseconds limit)
    {
        // `from` is an index into Units(), taken by the caller before it triggers the change. Each
        // poll scans again from there, so units already delivered cannot satisfy the test.
        return WaitFor(
            [&] {
                const std::vector<ReceivedFrame> units = Units();
                for (size_t i = from; i < units.size(); ++i)
                    if (test(units[i].timestamp))
                        return true;
                return false;
            },
            limit);
    }
    // Waits until no unit has come for `quiet` (a host keeping its buffers).
    void WaitStalled(std::chrono::milliseconds quiet)
    {
        // There is no time limit here: the call returns only after a quiet span, so something must
        // already be stalling delivery, as KeepEveryBuffer(true) does in the seek test.
        size_t seen = Units().size();
        for (auto still = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - still < quiet;) {
            std::this_thread::sleep_for(20ms);
            // A changed count restarts the quiet span. With 300 ms asked for, a unit seen 280 ms
            // in means waiting another full 300 ms.
            if (Units().size() != seen) {
                seen = Units().size();
                still = std::chrono::steady_clock::now();
            }
        }
    }
};

// Adds the quotes but escapes nothing, so the text must hold no quote or backslash of its own.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// `plist` goes in as it is, so callers pass a complete JSON object, while the session is plain
// text that gets quoted here.
std::string PlayCommand(const std::string& session, const std::string& plist)
{
    return "{\"op\": \"request\", \"target\": \"/play\", \"session\": " + Quoted(session) + ", \"plist\": " + plist + "}";
}

// An empty session leaves the key out altogether instead of sending an empty value; the access log
// test depends on that.
std::string Request(const std::string& method, const std::string& target, const std::string& session)
{
    return "{\"op\": \"request\", \"method\": " + Quoted(method) + ", \"target\": " + Quoted(target)
           + (session.empty() ? "" : ", \"session\": " + Quoted(session)) + "}";
}

// The sender's lines number its reverse sockets from 0 in the order they were opened, which is how
// the tests tell by "socket" which session heard an event.
std::string ReverseCommand(const std::string& session)
{
    return "{\"op\": \"reverse\", \"session\": " + Quoted(session) + "}";
}

// The number behind `key` in `text` ("duration: 20.000000"), NaN when absent.
double NumberAfter(const std::string& text, const std::string& key)
{
    // atof skips the blank after the key and stops at the first character that is not part of the
    // number. A missing key gives NaN, which fails the EXPECT_NEAR and EXPECT_LT checks made on
    // the result, so callers need no separate test for it.
    const size_t at = text.find(key);
    return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + key.size());
}

// The static members hold one folder of media and its server for the whole suite, while SetUp runs
// for each test. Tests may add files to the folder but must leave the shared ones as they are.
class UrlPlaybackTest : public StreamServerTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(std::getenv("LUMARO_PEER"), nullptr) << "runs under the avahi rig";
        // `root` has to be set before MakeFiles runs, because the commands there build their paths
        // from it.
        served = new ServedFolder("/tmp/url-playback.XXXXXX", [](const std::string& folder) {
            root = folder;
            return MakeFiles();
        });
        ASSERT_TRUE(served->ready) << ReadWholeFile(root + "/server.log");
        // Comes after the server is known to be ready, since the absolute addresses written into
        // the playlists are taken from `served`.
        WritePlaylists();
    }
    static void TearDownTestSuite()
    {
        // Also fine when the set-up stopped at its first check: `served` is then still null and
        // delete does nothing.
        delete served;
        served = nullptr;
    }

    static bool MakeFiles()
    {
        const std::string video = "-f lavfi -i testsrc2=size=320x240:rate=25 ";
        const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";
        // At 25 frames a second, a group of 25 puts a key frame on each full second. The seek
        // checks rely on it: 5.5 s restarts at 5.0 s.
        const std::string x264 = "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p ";
        const std::string aac = "-c:a aac -b:a 64k ";
        // A list size of 0 keeps all segments in the playlist. Six seconds cut every 2 s give
        // three of them, which the key test names as hls0.ts to hls2.ts.
        const std::string hls = "-f hls -hls_time 2 -hls_list_size 0 ";
        RunCommand("mkdir -p '" + root + "/itag/137' '" + root + "/itag/140'");
        // The chain stops at the first file that cannot be made. The two itag playlists carry
        // video alone and audio alone, to be joined through the master's audio group, while
        // clip.mp4 holds both.
        return Make(video + audio + "-t 20 " + x264 + aac, "clip.mp4") && Make(video + "-t 6 " + x264 + hls, "hls.m3u8")
               && Make(video + "-t 6 -an " + x264 + hls, "itag/137/video.m3u8")
               && Make(audio + "-t 6 -vn " + aac + hls, "itag/140/audio.m3u8");
    }
    static bool Make(const std::string& arguments, const std::string& name)
    {
        const bool made = MakeMedia(root, arguments, name);
        EXPECT_TRUE(made) << name;
        return made;
    }

    // The sender's copies of the media playlists name their segments by
    // absolute address (the receiver gets them as text, with no base); the
    // master offers three variants and the audio group "140".
    static void WritePlaylists()
    {
        // The video playlist is listed twice with different bases: the copy ending in .sent points
        // to the peer's server, the one ending in .local to the receiver's own loopback, for the
        // test of refused addresses.
        for (const auto& [name, base] : {std::pair<std::string, std::string>{"itag/137/video.m3u8", Url("/itag/137/")},
                                         {"itag/140/audio.m3u8", Url("/itag/140/")},
                                         {"itag/137/video.m3u8", LocalUrl("/itag/137/")}}) {
            std::ifstream in(root + "/" + name);
            const bool local = base.find("127.0.0.1") != std::string::npos;
            std::ofstream out(root + "/" + name + (local ? ".local" : ".sent"));
            // Tags and blank lines are copied unchanged; any other line is a segment name and gets
            // the base in front. The bases end in a slash, so the two can simply be joined.
            for (std::string line; std::getline(in, line);)
                out << (line.empty() || line[0] == '#' ? line : base + line) << "\n";
        }
        std::ofstream master(root + "/master.m3u8");
        master << "#EXTM3U\n"
                  "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"140\",NAME=\"en\",DEFAULT=YES,URI=\"mlhls://media.test/a140.m3u8\"\n";
        // The order matters to the playlist test: 1000000 comes first and is the choice when no
        // variant fits, and 2500000 is the highest below 3 Mbit/s.
        for (const char* rate : {"1000000", "2500000", "4000000"})
            master << "#EXT-X-STREAM-INF:BANDWIDTH=" << rate
                   << ",CODECS=\"avc1.64001f,mp4a.40.2\",AUDIO=\"140\"\nmlhls://media.test/v" << rate << ".m3u8\n";
    }

    static std::string Url(const std::string& path) { return served->server.Url("http", path); }
    static std::string LocalUrl(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(served->server.port["http"]) + path;
    }

    void SetUp() override
    {
        // Set before the base class starts the server, so no drop can be missed. The events are
        // copied inside the callback, while the connection pointer is at hand, so a test need not
        // touch the object after its drop.
        host.onDrop = [this](PelorusConnectionInterface* connection) {
            std::lock_guard<std::mutex> lock(dropMutex);
            eventsAtDrop = static_cast<StreamConnection*>(connection)->Events();
        };
        StreamServerTest::SetUp();
        // Before the first join: the server has only just started.
        host.makeConnection = [](const std::string& id) { return std::make_unique<PlaybackConnection>(id); };
    }

    // Waits for the host to have a connection from this address and gives null after 10 s, so
    // callers check the result first. The cast holds because SetUp makes the host create
    // PlaybackConnection objects.
    PlaybackConnection* Sender(const std::string& address)
    {
        PlaybackConnection* c = nullptr;
        WaitFor([&] { return (c = static_cast<PlaybackConnection*>(host.ConnectionOf(address))) != nullptr; }, 10s);
        return c;
    }

    static inline std::string root;
    static inline ServedFolder* served = nullptr;
    // The events the connection object had when the host heard of its drop.
    std::mutex dropMutex;
    // Guarded by dropMutex. A later drop overwrites it, so it describes the latest one.
    std::vector<std::string> eventsAtDrop;
};

TEST_F(UrlPlaybackTest, MediaAddressPlaysPausesSeeksReportsAndStops)
{
    UrlSender sender(port, "127.0.0.1");
    sender.Send(ReverseCommand("S1"));
    ASSERT_FALSE(sender.WaitLine({"101 Switching Protocols"}, 10s).empty());
    const std::string clip = Url("/range/clip.mp4");
    // Start-Position is a fraction of the duration, unlike the seconds that /scrub takes: 0.5 of
    // the 20 s clip asks for 10 s.
    sender.Send(PlayCommand("S1", "{\"Content-Location\": " + Quoted(clip) + ", \"Start-Position\": 0.5}"));
    const std::string answer = sender.WaitLine({"\"answer\"", "200 OK"}, 10s);
    ASSERT_FALSE(answer.empty());
    EXPECT_LT(NumberAfter(answer, "\"ms\": "), 1000.0) << "answered at once";
    PlaybackConnection* phone = Sender("127.0.0.1");
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(phone->WaitUnits(5, 30s));
    {
        // The lock ends with this block because Units(), called right after it, takes the same
        // mutex.
        std::lock_guard<std::mutex> lock(phone->mutex);
        ASSERT_FALSE(phone->video.empty());
        EXPECT_EQ(phone->video.front().dataType, 1) << "parameter sets first";
    }
    // From the key frame at or before the middle (one a second).
    EXPECT_GE(phone->Units().front().timestamp, 9.0 - 0.001);
    EXPECT_LE(phone->Units().front().timestamp, 10.0);
    EXPECT_FALSE(sender.WaitLine({"\"state\": \"loading\"", "\"socket\": 0"}, 10s).empty());

    sender.Send(Request("POST", "/rate?value=1.000000", "S1"));
    EXPECT_FALSE(sender.WaitLine({"\"state\": \"playing\""}, 10s).empty());
    sender.Send(Request("POST", "/rate?value=0.000000", "S1"));
    EXPECT_FALSE(sender.WaitLine({"\"state\": \"paused\""}, 10s).empty());
    EXPECT_TRUE(phone->WaitEvent("notify 3", 10s));
    // A "playing" line from the first start is already in the log. Searching from this line count
    // makes the next wait see just the answer to the resume.
    const size_t linesBefore = sender.LineCount();
    sender.Send(Request("POST", "/rate?value=1.000000", "S1"));
    EXPECT_FALSE(sender.WaitLine({"\"state\": \"playing\""}, 10s, linesBefore).empty());
    EXPECT_TRUE(phone->WaitEvent("notify 2", 10s));

    // Held buffers stall playback, so the host's position stays put.
    phone->KeepEveryBuffer(true);
    const size_t before = phone->Units().size();
    // Playback began at 9 s or later and has only moved forward, so a unit at 5.0 s can come from
    // nothing but this seek.
    sender.Send(Request("POST", "/scrub?position=5.500000", "S1"));
    // Units sent before the seek may still come first.
    EXPECT_TRUE(phone->WaitUnitAfter(before, [](double t) { return std::abs(t - 5.0) < 0.001; }, 30s))
        << "restarts at the key frame before 5.5";
    phone->WaitStalled(300ms);

    int status = -1;
    // The checks use the duration ffprobe reads from the file, not the nominal 20 s, as the
    // encoded streams need not end exactly there.
    const double probed = std::atof(
        RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + root + "/clip.mp4'", &status)
            .c_str());
    ASSERT_EQ(status, 0);
    // This value is compared with the receiver's answers to within a millisecond, which works only
    // because delivery has stalled and no new frame moves the position between the two reads.
    const double position = phone->CBGetCurrentPlaybackTime();
    sender.Send(Request("GET", "/scrub", "S1"));
    const std::string scrub = sender.WaitLine({"\"answer\"", "duration: "}, 10s);
    EXPECT_NEAR(NumberAfter(scrub, "duration: "), probed, 0.1);
    EXPECT_NEAR(NumberAfter(scrub, "position: "), position, 0.001);
    sender.Send(Request("GET", "/playback-info", "S1"));
    const std::string info = sender.WaitLine({"\"answer\"", "readyToPlay"}, 10s);
    // The sender prints an answer on one line with its line ends escaped, so the key holds a
    // backslash and an "n" where the property list has a line break.
    EXPECT_NEAR(NumberAfter(info, "<key>duration</key>\\n  <real>"), probed, 0.1);
    EXPECT_NEAR(NumberAfter(info, "<key>position</key>\\n  <real>"), position, 0.001);
    // Shows that the event is still absent in the middle of the clip, so the one found further
    // down belongs to the seek near the end.
    EXPECT_EQ(sender.Count({"itemPlayedToEnd"}), 0u);

    // 1.5 s before the end the item has played to its end.
    const size_t nearEnd = phone->Units().size();
    sender.Send(Request("POST", "/scrub?position=" + std::to_string(probed - 1.5), "S1"));
    // For a duration of 20.0 the seek asks for 18.5 and restarts at the key frame at 18.0. The
    // limit of 2.5 s before the end, here 17.5, leaves room for that step back.
    ASSERT_TRUE(phone->WaitUnitAfter(nearEnd, [&](double t) { return t >= probed - 2.5; }, 30s));
    phone->WaitStalled(300ms);
    sender.Send(Request("GET", "/playback-info", "S1"));
    EXPECT_FALSE(sender.WaitLine({"\"type\": \"itemPlayedToEnd\""}, 10s).empty());

    EXPECT_EQ(phone->MirrorFlagged(), 0u) << "a played item's frames are not the mirrored screen's";
    {
        std::lock_guard<std::mutex> lock(phone->mutex);
        EXPECT_FALSE(phone->audio.empty());
    }

    sender.Send(Request("POST", "/stop", "S1"));
    EXPECT_TRUE(phone->WaitEvent("deinit-video 0", 10s));
    EXPECT_TRUE(phone->WaitEvent("deinit-audio 11", 10s));
}

TEST_F(UrlPlaybackTest, HlsAddressPlaysAndADisconnectClosesThePlayerBeforeTheDrop)
{
    UrlSender sender(port, "127.0.0.1");
    sender.Send(ReverseCommand("S1"));
    ASSERT_FALSE(sender.WaitLine({"101 Switching Protocols"}, 10s).empty());
    sender.Send(PlayCommand("S1", "{\"Content-Location\": " + Quoted(Url("/hls.m3u8")) + "}"));
    PlaybackConnection* phone = Sender("127.0.0.1");
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(phone->WaitUnits(10, 30s));
    sender.Send(Request("GET", "/scrub", "S1"));
    // The playlist's three segments of 2 s add up to 6.0.
    EXPECT_NEAR(NumberAfter(sender.WaitLine({"\"answer\"", "duration: "}, 10s), "duration: "), 6.0, 0.1);
    EXPECT_EQ(phone->MirrorFlagged(), 0u) << "a played item's frames are not the mirrored screen's";
    sender.Close();
    ASSERT_TRUE(WaitFor([&] { return !host.Drops().empty(); }, 30s));
    // The drop callback fills eventsAtDrop under this lock, so the list is read under it too.
    std::lock_guard<std::mutex> lock(dropMutex);
    const auto& events = eventsAtDrop;
    const auto init = std::find(events.begin(), events.end(), "init-video 0");
    ASSERT_NE(init, events.end());
    // The search starts at the opening event, so a close recorded before it would not count.
    EXPECT_NE(std::find(init, events.end(), "deinit-video 0"), events.end()) << "closed before the drop";
}

TEST_F(UrlPlaybackTest, PlaylistAddressAsksTheSenderAndPlaysTheChosenVariant)
{
    struct Case {
        int bandwidthClass;
        const char* variant;
        const char* source;
    } cases[] = {
        {3, "v2500000", "127.0.0.1"}, // the highest avc + mp4a variant under 3 Mbit/s
        {0, "v1000000", "127.0.0.2"}, // none fits: the first avc variant
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        RzPelorusServer::Existing()->mediaBandwidth = c.bandwidthClass;
        // The cases use different source addresses, so Sender() cannot hand the second one the
        // connection object of the first.
        UrlSender sender(port, c.source);
        // A reverse socket of another session opens first: it must hear nothing.
        sender.Send(ReverseCommand("OTHER"));
        sender.Send(ReverseCommand("S1"));
        ASSERT_FALSE(sender.WaitLine({"\"reverse\"", "101"}, 10s, 1).empty());
        sender.Send(PlayCommand("S1", "{\"Content-Location\": \"mlhls://media.test/master.m3u8\", \"uuid\": \"u-1\"}"));
        ASSERT_FALSE(sender.WaitLine({"\"state\": \"loading\"", "\"socket\": 1"}, 10s).empty());
        // Unanswered, the request is repeated about once a second.
        std::this_thread::sleep_for(3500ms);
        // Requests at about 0, 1, 2 and 3 s make four within the 3.5 s wait; the bounds allow one
        // fewer or one more for timing.
        const size_t asked = sender.Count({"unhandledURLRequest", "mlhls://media.test/master.m3u8"});
        EXPECT_GE(asked, 3u);
        EXPECT_LE(asked, 5u);
        EXPECT_EQ(sender.Count({"\"socket\": 0"}), 0u) << "only the session's reverse socket";

        const std::string variant = std::string("mlhls://media.test/") + c.variant + ".m3u8";
        // Maps playlist addresses to local files for the sender to answer with. Of the three
        // variants only the expected one is served, so choosing another would leave the player
        // without its media playlist.
        sender.Send("{\"op\": \"serve\", \"playlists\": {\"mlhls://media.test/master.m3u8\": " + Quoted(root + "/master.m3u8")
                    + ", " + Quoted(variant) + ": " + Quoted(root + "/itag/137/video.m3u8.sent")
                    + ", \"mlhls://media.test/a140.m3u8\": " + Quoted(root + "/itag/140/audio.m3u8.sent") + "}}");
        EXPECT_FALSE(sender.WaitLine({"selectedMediaArrayChanged"}, 20s).empty());
        EXPECT_FALSE(sender.WaitLine({"\"state\": \"playing\""}, 10s).empty());
        EXPECT_GE(sender.Count({"unhandledURLRequest", variant}), 1u);
        for (const char* other : {"v1000000", "v2500000", "v4000000"})
            if (std::string(other) != c.variant)
                EXPECT_EQ(sender.Count({"unhandledURLRequest", other}), 0u) << other;
        sender.Send(Request("POST", "/rate?value=1.000000", "S1"));
        PlaybackConnection* phone = Sender(c.source);
        ASSERT_NE(phone, nullptr);
        EXPECT_TRUE(phone->WaitUnits(10, 30s));
        EXPECT_EQ(phone->MirrorFlagged(), 0u);

        sender.Send(Request("POST", "/getProperty?playbackErrorLog", "S1"));
        EXPECT_FALSE(sender.WaitLine({"\"answer\"", "<integer>-6727</integer>"}, 10s).empty());
        sender.Send(Request("POST", "/stop", "S1"));
        EXPECT_FALSE(sender.WaitLine({"\"state\": \"stopped\"", "\"socket\": 1"}, 10s).empty());
        EXPECT_TRUE(phone->WaitEvent("deinit-video 0", 10s));
        // Starts as false so that the check below also fails if the callback is not run. The
        // session list is read under its own lock.
        bool none = false;
        RzPelorusServer::Existing()->WithConnection(c.source, [&](RzPelorusConnection& connection) {
            std::lock_guard<std::mutex> lock(connection.sessionListLock);
            none = connection.sessions.empty();
        });
        EXPECT_TRUE(none) << "the session is removed";
    }
}

TEST_F(UrlPlaybackTest, AMirroringSetupClosesTheUrlPlayerFirst)
{
    UrlSender sender(port, "127.0.0.1");
    sender.Send(PlayCommand("S1", "{\"Content-Location\": " + Quoted(Url("/range/clip.mp4")) + "}"));
    PlaybackConnection* phone = Sender("127.0.0.1");
    ASSERT_NE(phone, nullptr);
    // Held buffers keep the URL player's video open until something closes it.
    phone->KeepEveryBuffer(true);
    ASSERT_TRUE(phone->WaitUnits(5, 30s));
    ASSERT_TRUE(phone->WaitEvent("init-video 0", 10s));
    const std::string h264 = dir + "/mirror.h264";
    int status = -1;
    RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 60 -c:v libx264 -preset ultrafast "
               "-bsf:v h264_metadata=aud=insert -f h264 '" + h264 + "'",
               &status);
    ASSERT_EQ(status, 0);
    // The command returns its output once the peer has finished, so the events read afterwards
    // include the mirroring stream's own opening.
    const std::string output = RunCommand(StreamPeer("mirror --port " + std::to_string(port) + " --h264 " + h264
                                                     + " --frames 60 --k0 " + Hex(TestKeys().streamK0.data(), 16)));
    EXPECT_EQ(KeyValues(output)["mirroring_status"], "200") << output;
    // The URL video (opened as "init-video 0") ends before the mirroring
    // stream opens its own.
    const std::vector<std::string> events = phone->Events();
    const auto url = std::find(events.begin(), events.end(), "init-video 0");
    ASSERT_NE(url, events.end());
    const auto closed = std::find(url + 1, events.end(), "deinit-video 0");
    ASSERT_NE(closed, events.end()) << "the URL player was not closed";
    // std::find returns its end iterator when nothing matches, so equality means no second opening
    // lies between the two. Open, close, open passes; open, open, close fails.
    EXPECT_EQ(std::find(url + 1, closed, "init-video 0"), closed) << "mirroring opened before the close";
}

TEST_F(UrlPlaybackTest, APlaylistTricklingInStallsNoOtherSenderAndItsKickAbortsTheSetUp)
{
    const std::string h264 = dir + "/mirror.h264";
    int status = -1;
    RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 60 -c:v libx264 -preset ultrafast "
               "-bsf:v h264_metadata=aud=insert -f h264 '" + h264 + "'",
               &status);
    ASSERT_EQ(status, 0);
    // The player's set-up waits for a playlist that comes one byte a second.
    UrlSender slow(port, "127.0.0.8");
    const int before = served->server.Connections("http");
    slow.Send(PlayCommand("S1", "{\"Content-Location\": " + Quoted(Url("/slow/hls.m3u8")) + "}"));
    ASSERT_FALSE(slow.WaitLine({"\"answer\"", "200 OK"}, 10s).empty());
    // A new connection at the media server shows that the set-up has reached its fetch, so the
    // kick below meets it halfway.
    ASSERT_TRUE(WaitFor([&] { return served->server.Connections("http") > before; }, 10s));

    // Its kick ends that set-up within a read wait; the server takes and serves others meanwhile.
    const auto kicking = std::chrono::steady_clock::now();
    // Runs on its own thread so that mirroring can be tried and timed while the kick may still be
    // waiting.
    std::thread kick([&] { EXPECT_EQ(api.RemoveClient("127.0.0.8"), 0); });
    std::this_thread::sleep_for(500ms);
    const auto mirroring = std::chrono::steady_clock::now();
    const std::string output = RunCommand(StreamPeer("mirror --port " + std::to_string(port) + " --h264 " + h264
                                                     + " --frames 60 --k0 " + Hex(TestKeys().streamK0.data(), 16)));
    // Checks between the thread's start and its join must be EXPECT: an ASSERT would return early,
    // and destroying a thread that was not joined ends the program.
    EXPECT_EQ(KeyValues(output)["mirroring_status"], "200") << output;
    EXPECT_LT(std::chrono::steady_clock::now() - mirroring, 20s) << "not held up by the kick";
    kick.join();
    // Measured from before the kick until after the join, so these 15 s also cover the half-second
    // pause and the whole mirroring run.
    EXPECT_LT(std::chrono::steady_clock::now() - kicking, 15s) << "the kick aborts the set-up's fetch";
}

TEST_F(UrlPlaybackTest, ASenderHasAtMostEightPlaylistSessions)
{
    UrlSender sender(port, "127.0.0.4");
    // The plays share the session id S1 but differ in uuid and address, which makes each a
    // candidate for a playlist session of its own.
    for (int i = 0; i < 12; ++i)
        sender.Send(PlayCommand("S1", "{\"Content-Location\": \"mlhls://media.test/m" + std::to_string(i)
                                          + ".m3u8\", \"uuid\": \"u" + std::to_string(i) + "\"}"));
    // Every play is answered as usual; the ones over the bound make nothing.
    ASSERT_TRUE(WaitFor([&] { return sender.Count({"\"answer\"", "200 OK"}) == 12; }, 30s));
    size_t sessions = 0;
    RzPelorusServer::Existing()->WithConnection("127.0.0.4", [&](RzPelorusConnection& connection) {
        std::lock_guard<std::mutex> lock(connection.sessionListLock);
        sessions = connection.sessions.size();
    });
    // Equality checks both sides: twelve plays may not exceed the bound, and they must also fill
    // it.
    EXPECT_EQ(sessions, RzPelorusConnection::kMaxPlaylistSessions);
}

TEST_F(UrlPlaybackTest, APlaylistHandedOverFetchesNoKeyAndSteeringNeedsTheRightsOfPlay)
{
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the sender reads it. Each segment has its own key address, giving three possible
    // fetches.
    std::ofstream(root + "/keys.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"
                                       << "#EXT-X-KEY:METHOD=AES-128,URI=\"" << Url("/k1.bin") << "\"\n#EXTINF:2,\n"
                                       << Url("/hls0.ts") << "\n#EXT-X-KEY:METHOD=AES-128,URI=\"" << Url("/k2.bin")
                                       << "\"\n#EXTINF:2,\n" << Url("/hls1.ts")
                                       << "\n#EXT-X-KEY:METHOD=AES-128,URI=\"" << Url("/k3.bin") << "\"\n#EXTINF:2,\n"
                                       << Url("/hls2.ts") << "\n#EXT-X-ENDLIST\n";
    // Counts connections of both kinds, so a key fetched over either one would change the sum.
    const auto requests = [] {
        int n = 0;
        for (const char* kind : {"http", "https"})
            n += served->server.Connections(kind);
        return n;
    };
    struct Case {
        const char* password;
        const char* status;
        const char* source;
    } const cases[] = {{"", "200 OK", "127.0.0.7"}, {"1234", "401 Unauthorized", "127.0.0.6"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // An empty password string selects the type without a password; otherwise the fixed one is
        // set, and the same requests are expected to be refused.
        ASSERT_EQ(api.SetPasswordType(*c.password ? ENUM_INTERFACE_PASSWORD_FIXED : ENUM_INTERFACE_PASSWORD_NONE), 0);
        ASSERT_EQ(api.SetPassword(c.password, ""), 0);
        const int before = requests();
        UrlSender sender(port, c.source);
        sender.Send(ReverseCommand("S1"));
        sender.Send("{\"op\": \"request\", \"target\": \"/action\", \"session\": \"S1\", \"playlist\": "
                    + Quoted(root + "/keys.m3u8") + "}");
        EXPECT_FALSE(sender.WaitLine({"\"answer\"", c.status}, 10s).empty());
        // Steering without the rights of "/play" is refused as it is.
        for (const char* target : {"/rate?value=0.000000", "/scrub?position=1.000000", "/stop"}) {
            // The answers in this loop carry the same status, so the search starts at the current
            // line count to keep an earlier answer from standing in for this one.
            const size_t from = sender.LineCount();
            sender.Send(Request("POST", target, "S1"));
            EXPECT_FALSE(sender.WaitLine({"\"answer\"", c.status}, 10s, from).empty()) << target;
        }
        // A fetch that should not happen gives no event to wait for, so it gets a second to show
        // up in the count.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(requests(), before) << "no key is fetched for a playlist no player uses";
    }
}

TEST_F(UrlPlaybackTest, AccessLogIsAnsweredWithoutASessionId)
{
    UrlSender sender(port, "127.0.0.3");
    sender.Send(Request("POST", "/getProperty?playbackAccessLog", ""));
    const std::string answer = sender.WaitLine({"\"answer\""}, 10s);
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
    EXPECT_NE(answer.find("s-ip"), std::string::npos);
    // The request carried no session id, so the answer must not name one.
    EXPECT_EQ(answer.find("x-apple-session-id"), std::string::npos);
}

TEST_F(UrlPlaybackTest, APhotoSendersStopTellsItsSessionAndEndsTheSocket)
{
    UrlSender sender(port, "127.0.0.5");
    sender.Send(ReverseCommand("P1"));
    ASSERT_FALSE(sender.WaitLine({"101 Switching Protocols"}, 10s).empty());
    // The agent sets this stop apart from the other tests' stops, and the event expected for it
    // has the category "photo".
    sender.Send("{\"op\": \"request\", \"target\": \"/stop\", \"session\": \"P1\", \"agent\": \"Photos/1.0\"}");
    EXPECT_FALSE(sender.WaitLine({"\"answer\"", "200 OK"}, 10s).empty());
    EXPECT_FALSE(sender.WaitLine({"\"category\": \"photo\"", "\"state\": \"stopped\"", "\"socket\": 0"}, 10s).empty());
    // The control socket is closed: the next request gets no answer.
    sender.Send(Request("GET", "/playback-info", "P1"));
    // The sender reports a request that got no reply as an answer line whose status is null.
    EXPECT_FALSE(sender.WaitLine({"\"answer\"", "\"status\": null"}, 20s).empty());
}

TEST_F(UrlPlaybackTest, RefusedAddressesCreateNoModuleAndReachNoListener)
{
    const std::string port80 = std::to_string(served->server.port["http"]);
    // The padding alone is 2048 characters, so cutting the result to 2048 below gives an address
    // of exactly that length, already expected to be refused.
    const std::string tooLong = Url("/range/clip.mp4?") + std::string(2048, 'a');
    // In order: a scheme other than HTTP, an address that is too long, the receiver's loopback,
    // and the loopback again given as separate host and path entries.
    const std::string plists[] = {
        "{\"Content-Location\": " + Quoted("ftp://media.test:" + port80 + "/http/clip.mp4") + "}",
        "{\"Content-Location\": " + Quoted(tooLong.substr(0, 2048)) + "}",
        "{\"Content-Location\": " + Quoted(LocalUrl("/range/clip.mp4")) + "}",
        "{\"host\": \"127.0.0.1:" + port80 + "\", \"path\": \"/range/clip.mp4\"}",
    };
    UrlSender sender(port, "127.0.0.1");
    for (const std::string& plist : plists)
        sender.Send(PlayCommand("S1", plist));
    // A playlist session whose media playlist names the receiver's loopback.
    sender.Send(ReverseCommand("S2"));
    // The audio playlist names the peer's server as usual; just the video segments point to the
    // loopback, so they alone are the reason to refuse.
    sender.Send("{\"op\": \"serve\", \"playlists\": {\"mlhls://media.test/master.m3u8\": " + Quoted(root + "/master.m3u8")
                + ", \"mlhls://media.test/v2500000.m3u8\": " + Quoted(root + "/itag/137/video.m3u8.local")
                + ", \"mlhls://media.test/a140.m3u8\": " + Quoted(root + "/itag/140/audio.m3u8.sent") + "}}");
    sender.Send(PlayCommand("S2", "{\"Content-Location\": \"mlhls://media.test/master.m3u8\"}"));
    EXPECT_FALSE(sender.WaitLine({"\"action\"", "v2500000"}, 20s).empty());
    // The checks below expect things to be absent, so a player opened by mistake gets time to
    // leave a trace first.
    std::this_thread::sleep_for(3s);
    EXPECT_GE(sender.Count({"\"answer\"", "200 OK"}), 4u) << "every play is answered";
    PlaybackConnection* phone = Sender("127.0.0.1");
    ASSERT_NE(phone, nullptr);
    // Matches the event's name without its number, so an opening of any kind of video fails the
    // test.
    for (const std::string& e : phone->Events())
        EXPECT_EQ(e.find("init-video"), std::string::npos) << e;
    EXPECT_EQ(sender.Count({"selectedMediaArrayChanged"}), 0u);
    EXPECT_TRUE(phone->Units().empty());
}

} // namespace
