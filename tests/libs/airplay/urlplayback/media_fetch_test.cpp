// The URL player's fetches against a real server on the rig's peer side
// ("media.test"): ffmpeg-made HLS playlists over http and https, a fault
// table, the probe, and listeners on the receiver's own loopback, unspecified
// and link-local addresses that no fetch may reach.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "libs/airplay/FetchMediaUrl.h"
#include "libs/airplay/NetSslTransport.h"
#include "libs/airplay/public/PelorusApi.h"
#include "libs/airplay/urlplayback/HttpFetch.h"
#include "libs/airplay/urlplayback/M3u8Parser.h"
#include "libs/airplay/urlplayback/PlaylistFetch.h"
#include "libs/runtime/socket.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"

using namespace orvanti::pelorus::sdk;
using airplaytest::MediaServerPeer;
using airplaytest::RunCommand;

namespace {

// Input 0 is a test picture and input 1 a tone, which is what the stream maps below refer to. Five
// seconds at 25 frames give 125 frames.
const std::string kSource = "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                            "-t 5 ";
// A key frame every 25 frames is one per second at this rate. Segments are cut at key frames, so
// the wanted length of one second depends on it.
const std::string kHls = "-c:v libx264 -preset ultrafast -g 25 -c:a aac -f hls -hls_time 1 -hls_playlist_type vod ";

std::string ReadFile(const std::string& path)
{
    return airplaytest::ReadWholeFile(path);
}

// A listener on the rig side that counts the connections it accepts.
class CountingListener {
public:
    explicit CountingListener(const char* address)
        : address_(address)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        // The port stays 0, so the system picks a free one at bind. It is read back below with
        // getsockname, since the tests need it to build their URLs.
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd_, 16) != 0)
            ADD_FAILURE() << "cannot listen on " << address;
        socklen_t len = sizeof(a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The thread starts once the socket is listening. It reads fd_ without a lock, so the
        // descriptor must stay the same until the thread is joined.
        thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0)
                    return;
                // A connection that comes in while the listener is going down is closed without
                // being counted.
                if (stopping_)
                    return (void)::close(c);
                ++accepted_;
                ::close(c);
            }
        });
    }
    ~CountingListener()
    {
        // The order matters. The flag is set first, then the shutdown wakes the thread from its
        // blocking accept, and the descriptor is closed after the join. Closed earlier, its number
        // could be given to another socket while the thread still accepts on it.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    const char* address() const { return address_; }
    int port() const { return port_; }
    // The count is raised by the thread, so it can lag behind a client whose connect has already
    // returned. A test that expects a connection has to wait for it.
    int accepted() const { return accepted_; }

private:
    // Just the pointer is kept, so the text must outlive the listener; the tests pass literals.
    const char* address_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class MediaFetchTest : public testing::Test {
protected:
    // Builds the media once for the whole suite, because encoding is slow. The tests share the
    // folder, the server and its connection counts, so they compare counts before and after
    // instead of relying on totals.
    static void SetUpTestSuite()
    {
        ASSERT_NE(std::getenv("LUMARO_PEER"), nullptr) << "runs under the avahi rig";
        // An array and not a literal, because mkdtemp writes the final name into it.
        char pattern[] = "/tmp/media-fetch.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        root = dir + "/root";
        int status = -1;
        RunCommand("mkdir -p " + root + "/vod " + root + "/master " + root + "/single " + root + "/aes " + root
                       + "/aesnoiv " + root + "/keys",
                   &status);
        ASSERT_TRUE(server.MakeCertificates(dir));
        api = new PelorusApi();

        const std::string ff = "ffmpeg -v error -y " + kSource;
        RunCommand(ff + kHls + root + "/vod/index.m3u8", &status);
        ASSERT_EQ(status, 0);
        // The picture is mapped three times, with a falling bit rate, and the tone once. The
        // stream map joins all four to one audio group and lists them as variants, and %v in the
        // output name becomes the variant's number, so each gets its own playlist.
        RunCommand(ff + "-map 0:v -map 0:v -map 0:v -map 1:a -b:v:0 800k -b:v:1 400k -b:v:2 200k -b:a 64k " + kHls
                       + "-master_pl_name master.m3u8 -var_stream_map 'v:0,agroup:aud v:1,agroup:aud v:2,agroup:aud "
                         "a:0,agroup:aud' "
                       + root + "/master/v%v.m3u8",
                   &status);
        ASSERT_EQ(status, 0);
        // All segments go to one file, and the playlist tells them apart by byte ranges.
        RunCommand(ff + kHls + "-hls_flags single_file " + root + "/single/index.m3u8", &status);
        ASSERT_EQ(status, 0);
        // One random key in three places: in the folder ffmpeg reads it from, and beside both
        // encrypted playlists, because those name it by the relative address k.bin.
        RunCommand("head -c 16 /dev/urandom > " + root + "/keys/k.bin && cp " + root + "/keys/k.bin " + root
                       + "/aes/k.bin && cp " + root + "/keys/k.bin " + root + "/aesnoiv/k.bin",
                   &status);
        // The first line is the address written to the playlist, the second the file ffmpeg reads
        // the key from, and the third the IV, which the other file leaves out. Each stream is a
        // temporary that closes at the end of its statement, so the file is complete before ffmpeg
        // starts.
        std::ofstream(dir + "/iv.keyinfo") << "k.bin\n" << root << "/keys/k.bin\n000102030405060708090a0b0c0d0e0f\n";
        std::ofstream(dir + "/noiv.keyinfo") << "k.bin\n" << root << "/keys/k.bin\n";
        RunCommand(ff + kHls + "-hls_key_info_file " + dir + "/iv.keyinfo " + root + "/aes/index.m3u8", &status);
        ASSERT_EQ(status, 0);
        RunCommand(ff + kHls + "-hls_key_info_file " + dir + "/noiv.keyinfo " + root + "/aesnoiv/index.m3u8", &status);
        ASSERT_EQ(status, 0);
        RunCommand(ff + "-c:v libx264 -preset ultrafast -c:a aac " + root + "/media.mp4", &status);
        ASSERT_EQ(status, 0);

        ASSERT_TRUE(server.Start(root)) << ReadFile(dir + "/server.log");
    }

    static void TearDownTestSuite()
    {
        // The server stops before the folder it serves is removed.
        server.Stop();
        delete api;
        api = nullptr;
        RunCommand("rm -rf '" + dir + "'");
    }

    static std::string Url(const char* kind, const std::string& path) { return server.Url(kind, path); }
    static int Connections(const std::string& kind) { return server.Connections(kind); }

    // Adds up the connections over each kind of port the server has. A test takes the difference
    // around its own calls to see whether anything was reached.
    static int AllConnections()
    {
        int n = 0;
        for (const auto& kv : server.port)
            n += Connections(kv.first);
        return n;
    }

    // Counts the files with the given ending, as an independent check of how many segments a
    // playlist should list. If the command prints nothing, atoi gives 0.
    static int FileCount(const std::string& folder, const std::string& suffix)
    {
        return std::atoi(RunCommand("ls " + folder + " | grep -c '" + suffix + "$'").c_str());
    }

    // Asks ffprobe for the bare number, so the parser's total is compared with what another reader
    // makes of the same playlist.
    static double ProbeDuration(const std::string& path)
    {
        return std::atof(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path).c_str());
    }

    static inline std::string dir;
    static inline std::string root;
    static inline MediaServerPeer server;
    static inline PelorusApi* api = nullptr;
};

TEST_F(MediaFetchTest, FfmpegPlaylistsOverHttpAndHttps)
{
    const std::string key = ReadFile(root + "/keys/k.bin");
    for (const char* kind : {"http", "https"}) {
        SCOPED_TRACE(kind);
        M3u8Parser p;
        ASSERT_EQ(p.Load(Url(kind, "/vod/index.m3u8").c_str(), nullptr, 0, nullptr), 0);
        EXPECT_EQ(static_cast<int>(p.segments.size()), FileCount(root + "/vod", ".ts"));
        EXPECT_NEAR(p.totalDuration, ProbeDuration(root + "/vod/index.m3u8"), 0.01);
        EXPECT_EQ(p.playlistType, 2);
        p.Clear();

        ASSERT_EQ(p.Load(Url(kind, "/master/master.m3u8").c_str(), nullptr, 0, nullptr), 0);
        ASSERT_EQ(p.variants.size(), 4u) << "three video variants and the audio group's own";
        // The fourth variant is the audio one, so the checks for a video codec stop after three.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(p.variants[i].codecs.find("avc1"), std::string::npos);
            EXPECT_NE(p.variants[i].codecs.find("mp4a.40.2"), std::string::npos);
            EXPECT_EQ(p.variants[i].audio, "group_aud");
            EXPECT_EQ(p.variantBandwidths[i], p.variants[i].bandwidth);
        }
        // The variants keep the order of the stream map: 800k, 400k, 200k.
        EXPECT_GT(p.variants[0].bandwidth, p.variants[1].bandwidth);
        EXPECT_GT(p.variants[1].bandwidth, p.variants[2].bandwidth);
        ASSERT_EQ(p.media.size(), 1u);
        EXPECT_EQ(p.media[0].type, 10);
        EXPECT_EQ(p.media[0].groupId, "group_aud");
        p.Clear();

        ASSERT_EQ(p.Load(Url(kind, "/single/index.m3u8").c_str(), nullptr, 0, nullptr), 0);
        ASSERT_GT(p.segments.size(), 1u);
        EXPECT_NEAR(p.totalDuration, ProbeDuration(root + "/single/index.m3u8"), 0.01);
        // Walks the ranges as one continuous stretch: each must start where the last one ended,
        // and the final end must be the size of the file. A gap, an overlap or a missing segment
        // breaks one of these checks.
        int64_t end = 0;
        for (const M3u8Segment& s : p.segments) {
            EXPECT_EQ(s.byteRangeOffset, end);
            EXPECT_GT(s.byteRangeLength, 0);
            end = s.byteRangeOffset + s.byteRangeLength;
        }
        EXPECT_EQ(end, static_cast<int64_t>(ReadFile(root + "/single/index.ts").size()));
        p.Clear();

        ASSERT_EQ(p.Load(Url(kind, "/aes/index.m3u8").c_str(), nullptr, 0, nullptr), 0);
        // Loading leaves the key bytes unfetched, so each segment is asked for before the keys are
        // compared.
        for (const M3u8Segment& segment : p.segments)
            p.DeliverKeyFor(segment.sequence, nullptr);
        EXPECT_EQ(static_cast<int>(p.segments.size()), FileCount(root + "/aes", ".ts"));
        ASSERT_GE(p.keys.size(), 1u);
        for (const M3u8Key& k : p.keys) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(k.key), 16), key);
            EXPECT_EQ(k.ivPresent, 1);
            EXPECT_EQ(k.iv[0], 0x00);
            EXPECT_EQ(k.iv[15], 0x0f);
            // The relative address from the playlist has become a full one, built on the
            // playlist's own URL and scheme.
            EXPECT_EQ(k.uri, Url(kind, "/aes/k.bin"));
        }
        p.Clear();

        ASSERT_EQ(p.Load(Url(kind, "/aesnoiv/index.m3u8").c_str(), nullptr, 0, nullptr), 0);
        for (const M3u8Segment& segment : p.segments)
            p.DeliverKeyFor(segment.sequence, nullptr);
        ASSERT_GE(p.keys.size(), 1u);
        // Without an IV line ffmpeg still writes the IV it used: segment 0's, all zero.
        const bool ivWritten = ReadFile(root + "/aesnoiv/index.m3u8").find(",IV=0x") != std::string::npos;
        // The expectation follows what the ffmpeg on this machine wrote. With or without the
        // attribute the IV bytes are the same, so ivPresent alone tells the two apart.
        for (const M3u8Key& k : p.keys) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(k.key), 16), key);
            EXPECT_EQ(k.ivPresent, ivWritten ? 1 : 0);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(k.iv), 16), std::string(16, '\0'));
        }
        p.Clear();
    }
}

TEST_F(MediaFetchTest, ABodyTricklingInEndsAtTheFetchDeadlineOrWithinOneReadWaitOfAnAbort)
{
    // One byte a second: the silence time-out never fires.
    for (const char* kind : {"http", "https"}) {
        SCOPED_TRACE(kind);
        HttpFetchRequest request;
        request.url = Url(kind, "/slow/vod/index.m3u8");
        request.bodyCap = kMaxPlaylistBody;
        request.totalSeconds = 3;
        const auto start = std::chrono::steady_clock::now();
        const HttpFetchResult deadline = HttpFetch(request);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_NE(deadline.error, HttpFetchError::kNone);
        // The lower bound shows that the fetch really ran and was not refused at once. The upper
        // one leaves room for a read that is already waiting when the 3 seconds are over.
        EXPECT_GE(took, std::chrono::seconds(2));
        EXPECT_LT(took, std::chrono::seconds(12));

        std::atomic<bool> abort{false};
        request.totalSeconds = 0;
        request.abort = &abort;
        // Raises the flag from another thread one second into the fetch. The limit of 7 seconds
        // below counts from the start, so about 6 remain for the fetch to notice.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            abort = true;
        });
        const auto aborting = std::chrono::steady_clock::now();
        EXPECT_NE(HttpFetch(request).error, HttpFetchError::kNone);
        EXPECT_LT(std::chrono::steady_clock::now() - aborting, std::chrono::seconds(7));
        // Joined inside the loop, since the thread refers to the flag declared in this round.
        stopper.join();
    }
}

TEST_F(MediaFetchTest, FaultTable)
{
    // The rows that succeed serve the same playlist by different routes, so one count from the
    // disk fits them all.
    const int vodSegments = FileCount(root + "/vod", ".ts");
    struct Case {
        const char* name;
        const char* kind;
        std::string path;
        // The codes separate the stages: -3 when the body does not arrive complete or in time, -4
        // when the answer itself is not usable, which includes one redirect too many, and -7 when
        // it cannot be inflated. Ten redirects are followed; the eleventh ends the load.
        int result;
    } cases[] = {
        {"gzip with FNAME and FEXTRA", "http", "/gz/vod/index.m3u8", 0},
        {"gzip over TLS", "https", "/gz/vod/index.m3u8", 0},
        {"gzip bomb", "http", "/bomb", -7},
        {"no Content-Length", "http", "/nolength/vod/index.m3u8", -4},
        {"cut body", "http", "/cut/vod/index.m3u8", -3},
        {"cut body over TLS", "https", "/cut/vod/index.m3u8", -3},
        {"5-byte chunks", "http", "/chunked/vod/index.m3u8", 0},
        {"5-byte chunks over TLS", "https", "/chunked/vod/index.m3u8", 0},
        {"10 redirects", "https", "/redirect/10/vod/index.m3u8", 0},
        {"11 redirects", "http", "/redirect/11/vod/index.m3u8", -4},
        {"redirect loop", "http", "/loop", -4},
        {"body after a pause", "http", "/delay/vod/index.m3u8", -3},
        {"404", "http", "/status/404", -4},
        {"stream server status line", "http", "/icy", -4},
    };
    for (const Case& c : cases) {
        M3u8Parser p;
        EXPECT_EQ(p.Load(Url(c.kind, c.path).c_str(), nullptr, 0, nullptr), c.result) << c.name;
        if (c.result == 0)
            EXPECT_EQ(static_cast<int>(p.segments.size()), vodSegments) << c.name;
        p.Clear();
    }

    // A key redirected from https to http stays zero; keys over https, after
    // redirects or by a path relative to the playlist's folder, arrive.
    // Each key comes with the first segment that needs it, not with the playlist.
    std::ofstream(root + "/vod/keys.m3u8") << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\""
                                           << Url("https", "/tohttp/keys/k.bin") << "\"\n#EXTINF:1,\na.ts\n"
                                           << "#EXT-X-KEY:METHOD=AES-128,URI=\"/redirect/2/keys/k.bin\"\n"
                                           << "#EXTINF:1,\nb.ts\n"
                                           << "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k.bin\"\n"
                                           << "#EXTINF:1,\nc.ts\n#EXT-X-ENDLIST\n";
    const std::string key = ReadFile(root + "/keys/k.bin");
    M3u8Parser p;
    const int beforeLoad = AllConnections();
    ASSERT_EQ(p.Load(Url("https", "/vod/keys.m3u8").c_str(), nullptr, 0, nullptr), 0);
    ASSERT_EQ(p.keys.size(), 3u);
    EXPECT_EQ(AllConnections(), beforeLoad + 1) << "the playlist only";
    for (const M3u8Segment& segment : p.segments)
        p.DeliverKeyFor(segment.sequence, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.keys[0].key), 16), std::string(16, '\0'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.keys[1].key), 16), key);
    // After a redirected fetch the key's address is the one that finally answered, so the redirect
    // count in the path has run from 2 down to 0.
    EXPECT_EQ(p.keys[1].uri, Url("https", "/redirect/0/keys/k.bin"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.keys[2].key), 16), key);
    // The two dots step out of the playlist's folder, /vod, so the path becomes /keys/k.bin.
    EXPECT_EQ(p.keys[2].uri, Url("https", "/keys/k.bin"));
    p.Clear();

    // Kept keys: a refresh takes them from memory, past 64 the least recently
    // used go; at most 16 fetches between two reads of the playlist.
    const auto keysPlaylist = [&](int first, int last) {
        std::string text = "#EXTM3U\n";
        for (int i = first; i <= last; ++i)
            text += "#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k" + std::to_string(i) + ".bin\"\n#EXTINF:1,\ns.ts\n";
        std::ofstream(root + "/vod/many.m3u8") << text << "#EXT-X-ENDLIST\n";
    };
    for (int i = 0; i < 70; ++i)
        std::ofstream(root + "/keys/k" + std::to_string(i) + ".bin") << std::string(16, char('A' + i % 26));
    M3u8Parser refreshed;
    // One refresh of the playlist, followed by a request for each segment's key. The connection
    // for the playlist itself is taken off, which leaves the number of key fetches. Clearing the
    // parser in between must not lose the kept keys.
    const auto fetchesForAll = [&] {
        const int before = AllConnections();
        refreshed.Clear();
        EXPECT_EQ(refreshed.Load(Url("http", "/vod/many.m3u8").c_str(), nullptr, 0, nullptr), 0);
        for (const M3u8Segment& segment : refreshed.segments)
            refreshed.DeliverKeyFor(segment.sequence, nullptr);
        return AllConnections() - before - 1;
    };
    keysPlaylist(0, 69);
    // 70 keys need 16 * 4 + 6 fetches. The first four rounds fill the 64 places. The fifth uses
    // keys 0 to 63 from memory, then fetches 64 to 69, which push out 0 to 5.
    for (int expected : {16, 16, 16, 16, 6})
        EXPECT_EQ(fetchesForAll(), expected);
    EXPECT_EQ(refreshed.KeptKeyCount(), kM3u8KeptKeys);
    // Key 69 was written as the letter at 69 % 26 = 17, which is R.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(refreshed.keys[69].key), 16), std::string(16, 'R'));
    keysPlaylist(6, 69);
    EXPECT_EQ(fetchesForAll(), 0) << "the 64 used last are kept";
    keysPlaylist(0, 5);
    EXPECT_EQ(fetchesForAll(), 6) << "the six used first went";
    EXPECT_EQ(refreshed.KeptKeyCount(), kM3u8KeptKeys);
    refreshed.Clear();

    // A key of another length is refused.
    std::ofstream(root + "/keys/long.bin") << std::string(32, 'k');
    M3u8Key longKey;
    KeyFetch(Url("http", "/keys/long.bin").c_str(), &longKey, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(longKey.key), 16), std::string(16, '\0'));
}

TEST_F(MediaFetchTest, UnsafeUrlsAreRefusedBeforeConnecting)
{
    const int before = AllConnections();
    const std::string base = Url("http", "/vod/");
    // Line breaks and a blank inside the URL, a URL of exactly 2048 characters, and a scheme other
    // than the two for the web. Each goes through the playlist load, the key fetch and the probe,
    // because all three take a URL.
    for (const std::string& url : {base + "index.m3u8\r\nX-Injected: 1", base + "in\ndex.m3u8", base + "in dex.m3u8",
                                   base + std::string(2048 - base.size(), 'a'), std::string("ftp://media.test/http.m3u8")}) {
        M3u8Parser p;
        EXPECT_EQ(p.Load(url.c_str(), nullptr, 0, nullptr), -1) << url;
        M3u8Key k;
        KeyFetch(url.c_str(), &k, nullptr);
        EXPECT_EQ(FetchMediaUrl(url.c_str(), nullptr), 0) << url;
    }
    EXPECT_EQ(AllConnections(), before);
}

TEST_F(MediaFetchTest, OwnAddressesAreNeverReached)
{
    CountingListener loopback("127.0.0.1");
    CountingListener loopback2("127.2.3.4");
    CountingListener any("0.0.0.0");
    CountingListener linkLocal("169.254.77.1");
    struct Target {
        CountingListener* listener;
        const char* name;
    } targets[] = {
        {&loopback, "local.test"}, {&loopback2, "loop2.test"}, {&any, "any.test"}, {&linkLocal, "linklocal.test"}};
    for (const Target& t : targets) {
        const std::string port = std::to_string(t.listener->port());
        const std::string named = "http://" + std::string(t.listener->address()) + ":" + port + "/x.m3u8";
        const std::string resolved = "http://" + std::string(t.name) + ":" + port + "/x.m3u8";
        // Four ways to the same listener: by its address, by a name that resolves to it, and each
        // of these behind a redirect from the media server. A check of the first URL's text alone
        // would miss the other three.
        for (const std::string& url : {named, resolved, Url("http", "/to/" + named), Url("https", "/to/" + resolved)}) {
            M3u8Parser p;
            EXPECT_NE(p.Load(url.c_str(), nullptr, 0, nullptr), 0) << url;
            M3u8Key k;
            KeyFetch(url.c_str(), &k, nullptr);
            EXPECT_EQ(FetchMediaUrl(url.c_str(), nullptr), 0) << url;
        }
    }
    // The listeners are reachable: a plain connect from here gets through.
    const int s = SocketConnect(loopback2.address(), static_cast<uint16_t>(loopback2.port()), nullptr);
    ASSERT_GE(s, 0);
    ::close(s);
    // The listener's thread counts on its own time, so this waits up to 2 seconds, 100 times 20
    // ms.
    for (int i = 0; i < 100 && loopback2.accepted() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(loopback.accepted(), 0);
    // Exactly the one plain connect; a fetch that had got through would make it more.
    EXPECT_EQ(loopback2.accepted(), 1);
    EXPECT_EQ(any.accepted(), 0);
    EXPECT_EQ(linkLocal.accepted(), 0);
}

TEST_F(MediaFetchTest, CertificateForAnotherNameFailsOnBothPaths)
{
    // Taken before the test opens its own connection, so that one is part of the difference of 2
    // checked below.
    const int before = Connections("othername");
    char* address = ResolveHostAddress("media.test");
    ASSERT_NE(address, nullptr);
    const int s = SocketConnect(address, static_cast<uint16_t>(server.port["othername"]), nullptr);
    ASSERT_GE(s, 0);
    auto transport = NetSslTransport::Create(s, address, server.port["othername"]);
    // The resolved address belongs to the caller and is released with free, here after its last
    // use in this test.
    std::free(address);
    ASSERT_NE(transport, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(transport->DoHandshake("media.test"), -1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Failed connection"), std::string::npos) << log;
    EXPECT_EQ(Connections("othername") - before, 2) << "the fallback path connected and failed too";

    M3u8Parser p;
    // The playlist load reports the failed handshake as -3, while the probe has no error codes and
    // answers 0.
    EXPECT_EQ(p.Load(Url("othername", "/vod/index.m3u8").c_str(), nullptr, 0, nullptr), -3);
    EXPECT_EQ(FetchMediaUrl(Url("othername", "/vod/index.m3u8").c_str(), nullptr), 0);
}

TEST_F(MediaFetchTest, ProbeTypes)
{
    struct Case {
        const char* kind;
        const char* path;
        // 2 is a playlist, 1 a media file, and 0 is given for an address that yields neither.
        // Redirects are followed before the type is decided.
        int type;
    } cases[] = {
        {"http", "/vod/index.m3u8", 2}, {"https", "/redirect/3/vod/index.m3u8", 2}, {"http", "/media.mp4", 1},
        {"https", "/media.mp4", 1},     {"http", "/status/404", 0},                 {"http", "/icy", 0},
        {"http", "/loop", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FetchMediaUrl(Url(c.kind, c.path).c_str(), nullptr), c.type) << c.kind << c.path;
}

TEST_F(MediaFetchTest, TlsWriteToClosedPeerLeavesProcessAlive)
{
    // Passing null for the new action just reads the current one. If SIGPIPE were ignored in this
    // process, the test would pass whatever the transport does.
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    ASSERT_EQ(current.sa_handler, SIG_DFL) << "the test must run with SIGPIPE at its default";
    char* address = ResolveHostAddress("media.test");
    ASSERT_NE(address, nullptr);
    const int s = SocketConnect(address, static_cast<uint16_t>(server.port["tlsclose"]), nullptr);
    ASSERT_GE(s, 0);
    auto transport = NetSslTransport::Create(s, address, server.port["tlsclose"]);
    std::free(address);
    ASSERT_EQ(transport->DoHandshake("media.test"), 0);
    // Gives the peer time to close its end before the writes start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string block(256 * 1024, 'x');
    int result = 0;
    // The first writes can still succeed, because the kernel takes the data before it learns that
    // the peer is gone. Up to 8 blocks, 2 MiB in total, are sent until the error shows.
    for (int i = 0; i < 8 && result == 0; ++i)
        result = transport->Write(block.data(), static_cast<int>(block.size()), nullptr, "media.test");
    EXPECT_EQ(result, -1);
    std::atomic<bool> abort{true};
    auto second = NetSslTransport::Create(::socket(AF_INET, SOCK_STREAM, 0), "10.213.0.2", 1);
    EXPECT_EQ(second->Write("x", 1, &abort, "media.test"), -1) << "a set abort flag writes nothing";
}

} // namespace
