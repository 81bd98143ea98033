// The listening server, client connections, request framing and the encrypted
// control channel against real clients on loopback: curl, the Python sender
// peer (several source addresses, AES-GCM frames) and raw sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <regex>
#include <string>

#include "airplay_test_support.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/airplay/public/PelorusApi.h"

using namespace orvanti::pelorus::sdk;
using namespace airplaytest;
using Clock = std::chrono::steady_clock;

namespace {

// EVP_Digest sets size to the 16 bytes of an MD5, although the buffer has room for the largest
// digest.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    return Hex(digest, size);
}

// Takes the nonce from a 401 head. It has to be exactly 32 lowercase hex digits; a head without
// one gives an empty string.
std::string Nonce(const std::string& head)
{
    std::smatch m;
    return std::regex_search(head, m, std::regex("nonce=\"([0-9a-f]{32})\"")) ? m[1].str() : std::string();
}

// Builds the digest form without qop: the response is MD5(ha1:nonce:ha2), with neither a client
// nonce nor a count. Method and target are part of ha2, so these credentials fit only GET
// /slideshows/1. The realm is fixed as well, whatever realm the challenge named.
std::string DigestRequest(const std::string& nonce, const std::string& password)
{
    const std::string ha1 = Md5Hex("user:AirPlay:" + password);
    const std::string ha2 = Md5Hex("GET:/slideshows/1");
    return "GET /slideshows/1 HTTP/1.1\r\nAuthorization: Digest username=\"user\", realm=\"AirPlay\", nonce=\"" + nonce
           + "\", uri=\"/slideshows/1\", response=\"" + Md5Hex(ha1 + ":" + nonce + ":" + ha2) + "\"\r\n\r\n";
}

} // namespace

// Each test gets a freshly started server on its own port and a host that records the callbacks.
// Only the key exchange is shared by the whole suite. The tests change timeouts directly on the
// server object, after it has started, to keep their waits short.
class AirplayServerTest : public ::testing::Test {
protected:
    // The encrypted test builds a second TestKeys for the peer, so each default-constructed
    // TestKeys must hold the same values.
    static void SetUpTestSuite() { SetKeyExchange(std::make_unique<TestKeyExchange>(TestKeys())); }
    static void TearDownTestSuite() { SetKeyExchange(nullptr); }

    void SetUp() override
    {
        // A port of 0 or less means the server did not start; the assertion then ends the test
        // before its body runs.
        port = StartServer(api, &host);
        ASSERT_GT(port, 0);
        server = RzPelorusServer::GetInstance();
    }
    // Some tests have already closed the server by now, so a second CloseServer has to be
    // harmless.
    void TearDown() override { api.CloseServer(); }

    // Runs the peer to its end and returns what it printed: the first line is the received bytes
    // in hex, and "CLOSED" appears when the server ended the connection. The call blocks for as
    // long as the peer lingers.
    std::string Raw(const std::string& arguments)
    {
        return RunCommand(PeerCommand("raw --port " + std::to_string(port) + " " + arguments));
    }

    // Declared before api and therefore destroyed after it, so the host outlives the object that
    // was started with it.
    RecordingHost host;
    PelorusApi api;
    // Not owned. It must not be used once the last holder has closed the server, because no
    // instance exists after that.
    RzPelorusServer* server = nullptr;
    int port = 0;
};

TEST_F(AirplayServerTest, CurlGetsTheDefaultAnswerOverHttpAndRtspWithItsCSeq)
{
    int status = -1;
    // HEAD: the default answer has no Content-Length, so only a head-only
    // request ends without waiting for the connection to close.
    const std::string http = RunCommand("curl -s -I http://127.0.0.1:" + std::to_string(port) + "/nothing-here", &status);
    EXPECT_EQ(status, 0);
    // rfind with position 0 can match only at the very start, so this asks whether the answer
    // begins with the text, without searching the rest.
    EXPECT_EQ(http.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << http;
    EXPECT_NE(http.find("Server: AirTunes/230.33\r\n"), std::string::npos) << http;
    // curl refuses an RTSP answer whose CSeq differs from its request's; its
    // default request is OPTIONS.
    const std::string rtsp = RunCommand("curl -s -i rtsp://127.0.0.1:" + std::to_string(port) + "/stream", &status);
    EXPECT_EQ(status, 0) << rtsp;
    // The comparison fixes the order of the headers too: this answer has Server before CSeq,
    // whereas the answer to FLUSH in the tests below has them the other way round.
    EXPECT_EQ(rtsp.rfind("RTSP/1.0 200 OK\r\nServer: AirTunes/230.33\r\nCSeq: 1\r\nPublic: ANNOUNCE, SETUP, RECORD, "
                         "PAUSE, FLUSH, TEARDOWN, OPTIONS, GET_PARAMETER, SET_PARAMETER, POST, GET\r\n",
                         0),
              0u)
        << rtsp;
}

TEST_F(AirplayServerTest, SplitAndJoinedRequestsAreAllAnswered)
{
    // The first segment ends after "GET /test", in the middle of the target. The server has to
    // keep those nine bytes until the rest arrives, and then find two more requests in the same
    // read.
    const std::string a = "GET /test-echo HTTP/1.1\r\nCSeq: 1\r\n\r\n";
    const std::string b = "FLUSH * RTSP/1.0\r\nCSeq: 2\r\n\r\n";
    const std::string c = "ANNOUNCE rtsp://x/1 RTSP/1.0\r\nCSeq: 3\r\n\r\n";
    // a's head cut in two segments; its rest travels with b and c.
    const std::string out = Raw("--src 127.0.0.2 --linger 1.5 --chunk " + Hex(a.substr(0, 9)) + " --chunk "
                                + Hex(a.substr(9) + b + c));
    const std::string answers = Unhex(out.substr(0, out.find('\n')));
    // The three answers arrive as one run of bytes, so each is searched for. Each also uses the
    // protocol of its own request, HTTP and RTSP side by side on one connection.
    EXPECT_NE(answers.find("HTTP/1.1 200 OK\r\nCSeq: 1\r\nX-Body-Length: 0"), std::string::npos) << answers;
    EXPECT_NE(answers.find("RTSP/1.0 200 OK\r\nCSeq: 2\r\nServer: AirTunes/230.33\r\n\r\n"), std::string::npos);
    EXPECT_NE(answers.find("RTSP/1.0 200 OK\r\nCSeq: 3\r\n"), std::string::npos);
}

TEST_F(AirplayServerTest, BodyInPiecesArrivesWholeAndACutBodyIsHandledWithWhatCame)
{
    std::string body(20000, '\0');
    // Random bytes can contain zeros and line ends, so the body comes through only if it is
    // counted and never treated as text.
    RAND_bytes(reinterpret_cast<unsigned char*>(&body[0]), static_cast<int>(body.size()));
    const std::string request = "POST /test-echo HTTP/1.1\r\nContent-Length: 20000\r\n\r\n" + body;
    std::string chunks;
    // The head is 51 bytes, which makes 20051 in all: eight pieces of 2500 bytes and a last one of
    // 51. The first piece already holds the whole head, so the other eight arrive during the wait
    // for the body.
    for (size_t at = 0; at < request.size(); at += 2500)
        chunks += " --chunk " + Hex(request.substr(at, 2500));
    std::string out = Raw("--src 127.0.0.2 --pause 30 --linger 1.5" + chunks);
    std::string answer = Unhex(out.substr(0, out.find('\n')));
    // The length alone would not notice pieces that were lost or put in the wrong order and
    // padded; the hash does.
    EXPECT_NE(answer.find("X-Body-Length: 20000\r\nX-Body-MD5: " + Md5Hex(body)), std::string::npos) << answer;

    ::testing::internal::CaptureStderr();
    // The peer sends everything but the last 10000 bytes and then shuts down its sending side. It
    // can still read, so the answer to the cut request reaches it.
    out = Raw("--src 127.0.0.2 --shutdown --linger 3 --chunk " + Hex(request.substr(0, request.size() - 10000)));
    const std::string log = ::testing::internal::GetCapturedStderr();
    answer = Unhex(out.substr(0, out.find('\n')));
    EXPECT_NE(answer.find("X-Body-Length: 10000\r\n"), std::string::npos) << answer;
    EXPECT_NE(log.find("orvanti::pelorus::sdk::SubConnectionParam::ProcessClientRequest: reading Content-Length of "
                       "data from event socket failed"),
              std::string::npos)
        << log;

    // A sender that neither finishes the body nor closes waits a bounded time.
    server->bodyWaitMs = 1000;
    const auto start = Clock::now();
    // Leaving out 19990 bytes sends the head and 10 bytes of body. The peer lingers longer than
    // the body wait, so it is still reading when the server gives up waiting and answers.
    out = Raw("--src 127.0.0.2 --linger 4 --chunk " + Hex(request.substr(0, request.size() - 19990)));
    answer = Unhex(out.substr(0, out.find('\n')));
    EXPECT_NE(answer.find("X-Body-Length: 10\r\n"), std::string::npos) << answer;
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(AirplayServerTest, ContentLengthOutOfRangeIsAnswered400AndClosed)
{
    // 4294967296 is 2 to the power of 32 and would turn into an acceptable 0 if the length were
    // cut to 32 bits.
    for (const std::string value : {"-1", "16777217", "4294967296"}) {
        const std::string out = Raw("--src 127.0.0.2 --linger 3 --chunk "
                                    + Hex("POST /x RTSP/1.0\r\nCSeq: 7\r\nContent-Length: " + value + "\r\n\r\nabc"));
        // The whole output is compared, so the "abc" after the head must not cause a second
        // answer.
        EXPECT_EQ(Unhex(out.substr(0, out.find('\n'))), "RTSP/1.0 400 Bad Request\r\nCSeq: 7\r\nContent-Length: 0\r\n\r\n")
            << value;
        // Without a usable length nobody can tell where the next request begins, so the connection
        // cannot go on.
        EXPECT_NE(out.find("CLOSED"), std::string::npos) << value;
    }
}

TEST_F(AirplayServerTest, DigestWithCurlPassesWithTheRightPasswordOnly)
{
    ASSERT_EQ(api.SetPasswordType(ENUM_INTERFACE_PASSWORD_FIXED), 0);
    ASSERT_EQ(api.SetPassword("sesame", ""), 0);
    // This target answers 404 once the credentials are accepted. In the password tests 404
    // therefore means let in, and 401 means refused.
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/slideshows/1";
    // The 404 answer has no Content-Length: curl is cut off once it has the status.
    EXPECT_EQ(RunCommand("curl -s -m 2 -o /dev/null -w '%{http_code}' --digest -u user:sesame " + url), "404");
    EXPECT_EQ(RunCommand("curl -s -o /dev/null -w '%{http_code}' --digest -u user:wrong " + url), "401");
    const std::string plain = RunCommand("curl -s -i " + url);
    EXPECT_TRUE(std::regex_search(plain, std::regex("^HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n"
                                                    "WWW-Authenticate: Digest realm=\"AirPlay\", nonce=\"[0-9a-f]{32}\"\r\n\r\n$")))
        << plain;
    // Type 1 reports every refusal: each curl run's first try without
    // credentials, and the wrong password. The report follows the answer.
    EXPECT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(host.mutex);
            return host.unauthorized.size() >= 4u;
        },
        std::chrono::seconds(5)));
    // Taken only after WaitFor has returned: its condition locks the same mutex, so holding it
    // here earlier would block the test for good.
    std::lock_guard<std::mutex> lock(host.mutex);
    // The run with the right password gives one refusal, the one with the wrong password two, and
    // the plain request one: 1 + 2 + 1 = 4.
    EXPECT_EQ(host.unauthorized.size(), 4u);
}

TEST_F(AirplayServerTest, PinAttemptsRunOutAfterFiveWrongOnesAndTheHostIsAskedOnce)
{
    ASSERT_EQ(api.SetPasswordType(ENUM_INTERFACE_PASSWORD_PIN), 0);
    const int s = ConnectFrom("127.0.0.5", port);
    ASSERT_GE(s, 0);
    // The path gives the connection its device id and the header its client name. The host is
    // asked about a sender once both are known, so this single request completes the join.
    ASSERT_TRUE(SendText(s, "GET /test-identify/pin-dev HTTP/1.1\r\nX-Apple-Client-Name: Phone\r\n\r\n"));
    ASSERT_EQ(ReadHead(s).rfind("HTTP/1.1 200 OK", 0), 0u);
    RecordingConnection* phone = host.ConnectionOf("pin-dev");
    ASSERT_NE(phone, nullptr);

    ASSERT_TRUE(SendText(s, "GET /slideshows/1 HTTP/1.1\r\n\r\n"));
    std::string head = ReadHead(s);
    EXPECT_NE(head.find("realm=\"AirPlay\""), std::string::npos) << head;
    ASSERT_TRUE(SendText(s, "GET /slideshows/1 HTTP/1.1\r\n\r\n"));
    head = ReadHead(s);
    // Two requests without credentials were refused, but the host is asked to show a PIN only for
    // the first. Otherwise a sender that retries would make it prompt again and again.
    EXPECT_EQ(phone->passwordRequests, 1);

    ASSERT_EQ(api.SetPassword("1234", "pin-dev"), 0);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // Each refusal brings a new nonce, so every attempt has to be computed from the latest
        // head.
        const std::string nonce = Nonce(head);
        const auto start = Clock::now();
        ASSERT_TRUE(SendText(s, DigestRequest(nonce, "0000")));
        head = ReadHead(s);
        // A wrong PIN is answered no sooner than 100 ms after it was sent, which slows down
        // guessing.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
        // The realm changes from AirPlay to iTunes once credentials have been given and refused.
        EXPECT_NE(head.find("realm=\"iTunes\""), std::string::npos) << head;
        EXPECT_NE(Nonce(head), nonce);
        // The refusal is counted just after its answer has gone out.
        if (attempt < 5)
            EXPECT_EQ(phone->passwordRequests, 1) << attempt;
        else
            EXPECT_TRUE(WaitFor([&] { return phone->passwordRequests == 2; }, std::chrono::seconds(5)));
    }
    // The spent PIN no longer opens anything, and the host is not asked again.
    ASSERT_TRUE(SendText(s, DigestRequest(Nonce(head), "1234")));
    // 1234 was the right PIN, but the five failures have used it up.
    head = ReadHead(s);
    EXPECT_EQ(head.rfind("HTTP/1.1 401 Unauthorized", 0), 0u) << head;
    EXPECT_EQ(phone->passwordRequests, 2);

    // A new PIN makes authentication possible again on the same connection. The nonce of the last
    // refusal is still the current one, so it can be used at once.
    ASSERT_EQ(api.SetPassword("5678", "pin-dev"), 0);
    const std::string used = Nonce(head);
    ASSERT_TRUE(SendText(s, DigestRequest(used, "5678")));
    head = ReadHead(s);
    EXPECT_EQ(head.rfind("HTTP/1.1 404 Not Found", 0), 0u) << head;
    // A refusal replaces the nonce: credentials made with the old one fail.
    ASSERT_TRUE(SendText(s, "GET /slideshows/1 HTTP/1.1\r\n\r\n"));
    EXPECT_NE(Nonce(ReadHead(s)), used);
    // The same request was accepted a moment ago. It fails now only because the refusal in between
    // replaced the nonce it was computed with.
    ASSERT_TRUE(SendText(s, DigestRequest(used, "5678")));
    EXPECT_EQ(ReadHead(s).rfind("HTTP/1.1 401", 0), 0u);
    ::close(s);
}

TEST_F(AirplayServerTest, EncryptedFramesFromThePythonPeerAreAnsweredInFrames)
{
    // Must hold the same keys and IVs as the exchange installed for the suite, or no frame could
    // be decoded on either side.
    const TestKeys keys;
    const std::string keyArgs = " --read-key " + Hex(keys.readKey.data(), 16) + " --read-iv "
                                + Hex(keys.readIv.data(), 16) + " --write-key " + Hex(keys.writeKey.data(), 16)
                                + " --write-iv " + Hex(keys.writeIv.data(), 16);
    const std::string first = "FLUSH * RTSP/1.0\r\nCSeq: 2\r\n\r\n";
    // Sent as the second frame, number 1 counted from 0, which is the one the peer spoils with
    // --bad-tag 1.
    const std::string dropped = "FLUSH * RTSP/1.0\r\nCSeq: 3\r\n\r\n";
    const std::string second = "GET /test-echo RTSP/1.0\r\nCSeq: 4\r\nContent-Length: 3\r\n\r\nxyz";
    // Runs the exchange once with whole frames and once with split ones. Each run is a new
    // connection for which the peer starts from the same IVs, so the server's counters must start
    // anew too.
    for (const char* split : {"", " --split"}) {
        int status = -1;
        const std::string out = RunCommand(PeerCommand("frames --port " + std::to_string(port) + " --src 127.0.0.3"
                                                + " --linger 1.5" + keyArgs + " --plain " + Hex(first) + " --plain "
                                                + Hex(dropped) + " --bad-tag 1 --plain " + Hex(second) + split),
                                    &status);
        ASSERT_EQ(status, 0) << out;
        const size_t eol = out.find('\n');
        ASSERT_NE(eol, std::string::npos) << out;
        // Only two answers: the frame with the bad tag got none.
        EXPECT_EQ(Unhex(out.substr(0, eol)), "RTSP/1.0 200 OK\r\nCSeq: 2\r\nServer: AirTunes/230.33\r\n\r\n");
        // Cuts out the second line: it begins one past the first line end, and its length is the
        // distance to the next line end less one.
        const std::string answer = Unhex(out.substr(eol + 1, out.find('\n', eol + 1) - eol - 1));
        // An answer to CSeq 4 shows that the connection survived the dropped frame and that both
        // counters moved past it together.
        EXPECT_EQ(answer.rfind("RTSP/1.0 200 OK\r\nCSeq: 4\r\nX-Body-Length: 3\r\n", 0), 0u) << answer;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    }
}

TEST_F(AirplayServerTest, SendersFromSeveralAddressesGetOwnConnectionsAndRemoveClientDropsOne)
{
    std::vector<FILE*> peers;
    for (const char* id : {"a", "b", "c"}) {
        const std::string source = std::string("127.0.0.") + std::to_string(2 + (id[0] - 'a'));
        const std::string request = std::string("GET /test-identify/dev-") + id
                                    + " HTTP/1.1\r\nX-Apple-Client-Name: Sender " + id + "\r\n\r\n";
        // popen returns at once, so the three peers run side by side. Each stream has to be
        // finished later, exactly once.
        peers.push_back(::popen(PeerCommand("raw --port " + std::to_string(port) + " --src " + source
                                            + " --linger 20 --chunk " + Hex(request))
                                    .c_str(),
                                "r"));
    }
    ASSERT_TRUE(WaitFor([&] { return host.JoinCount() == 3; }, std::chrono::seconds(20)));
    EXPECT_EQ(server->ConnectionCount(), 3u);
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        // The peers may join in any order, so each record is checked against its own id and not
        // against a position in the list.
        for (const auto& join : host.joins) {
            EXPECT_EQ(join.ip, "127.0.0." + std::to_string(2 + (join.deviceId.back() - 'a')));
            EXPECT_EQ(join.name, std::wstring(L"Sender ") + static_cast<wchar_t>(join.deviceId.back()));
        }
    }
    // b left the receiver muted after 20: its volume comes back before the drop.
    ASSERT_TRUE(server->WithConnection("127.0.0.3", [](RzPelorusConnection& c) {
        c.SetVolume(20.0f);
        c.SetVolume(0.0f);
    }));
    EXPECT_EQ(api.RemoveClient("dev-unknown"), -1);
    EXPECT_EQ(api.RemoveClient("dev-b"), 0);
    EXPECT_EQ(host.Drops(), std::vector<std::string>{"dev-b"});
    // The sender was muted at 0 when it was removed, so 20 can only come from the server restoring
    // the last audible volume.
    EXPECT_EQ(host.ConnectionOf("dev-b")->lastVolume, 20.0f);
    // Still -1, so removing dev-b did not touch the volume of another sender.
    EXPECT_EQ(host.ConnectionOf("dev-a")->lastVolume, -1.0f);
    EXPECT_EQ(server->ConnectionCount(), 2u);
    // The removed sender's peer sees its socket closed long before its linger ends.
    const auto start = Clock::now();
    const std::string outputB = Finish(peers[1]);
    // The peer would linger for 20 seconds by itself. Ending within 15 shows that the server
    // closed the socket.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    EXPECT_NE(outputB.find("CLOSED"), std::string::npos) << outputB;

    api.CloseServer();
    // peers[1] is left out because its stream was already finished above.
    for (FILE* p : {peers[0], peers[2]})
        EXPECT_NE(Finish(p).find("CLOSED"), std::string::npos);
    std::vector<std::string> drops = host.Drops();
    // Sorted because the order in which CloseServer drops the remaining senders is not part of
    // what is tested.
    std::sort(drops.begin(), drops.end());
    EXPECT_EQ(drops, (std::vector<std::string>{"dev-a", "dev-b", "dev-c"}));
}

TEST_F(AirplayServerTest, SendersSharingADeviceIdAreKnownApartAndRemovedOneByOne)
{
    // Three senders give the same device id: the host knows them as "dev",
    // "dev#2" and "dev#3"; a kick ends exactly the one it names.
    const std::string request = "GET /test-identify/dev HTTP/1.1\r\nX-Apple-Client-Name: Same\r\n\r\n";
    std::vector<FILE*> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(::popen(PeerCommand("raw --port " + std::to_string(port) + " --src 127.0.0."
                                            + std::to_string(2 + i) + " --first-pause " + std::to_string(300 * i)
                                            + " --linger 20 --chunk " + Hex(request))
                                    .c_str(),
                                "r"));
        // Waiting for each join before starting the next peer makes the numbering predictable: the
        // first sender keeps the plain id, and the later ones get #2 and #3.
        ASSERT_TRUE(WaitFor([&] { return host.JoinCount() == static_cast<size_t>(i + 1); }, std::chrono::seconds(20)));
    }
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        std::vector<std::string> ids;
        for (const auto& join : host.joins)
            ids.push_back(join.deviceId);
        EXPECT_EQ(ids, (std::vector<std::string>{"dev", "dev#2", "dev#3"}));
    }
    // The full name with its suffix selects the sender. Matching on "dev" alone would hit all
    // three.
    EXPECT_EQ(api.RemoveClient("dev#2"), 0);
    EXPECT_EQ(host.Drops(), std::vector<std::string>{"dev#2"});
    EXPECT_NE(Finish(peers[1]).find("CLOSED"), std::string::npos);
    EXPECT_EQ(server->ConnectionCount(), 2u);
    // The freed serial is the next newcomer's.
    FILE* again = ::popen(
        PeerCommand("raw --port " + std::to_string(port) + " --src 127.0.0.6 --linger 20 --chunk " + Hex(request)).c_str(),
        "r");
    // JoinCount counts the joins so far and not the present senders, so the fourth join is awaited
    // although only three are connected.
    ASSERT_TRUE(WaitFor([&] { return host.JoinCount() == 4; }, std::chrono::seconds(20)));
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        EXPECT_EQ(host.joins.back().deviceId, "dev#2");
    }
    api.CloseServer();
    for (FILE* p : {peers[0], peers[2], again})
        EXPECT_NE(Finish(p).find("CLOSED"), std::string::npos);
}

TEST_F(AirplayServerTest, RefusedJoinIsAnswered500AndClosesTheSocket)
{
    host.refuseJoins = true;
    // With joins refused, the test separates two cases on one socket: a sender that is not yet
    // fully known, and one the host turns away.
    const int s = ConnectFrom("127.0.0.4", port);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendText(s, "GET /test-identify/dev-r HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(ReadHead(s).rfind("HTTP/1.1 500", 0), 0u); // no name yet: nobody asked
    EXPECT_EQ(host.JoinCount(), 0u);
    // This request brings the missing name, so the host is asked now and refuses. The sender gets
    // two answers: the 500 for the join and then the normal answer to FLUSH.
    ASSERT_TRUE(SendText(s, "FLUSH * RTSP/1.0\r\nCSeq: 5\r\nX-Apple-Client-Name: R\r\n\r\n"));
    EXPECT_EQ(ReadHead(s), "RTSP/1.0 500 Internal Server Error\r\n\r\n");
    // The request is still handled to its end, then the socket closes.
    EXPECT_EQ(ReadHead(s), "RTSP/1.0 200 OK\r\nCSeq: 5\r\nServer: AirTunes/230.33\r\n\r\n");
    char c;
    // recv returns 0 when the other side has closed in an orderly way; an error would give -1.
    EXPECT_EQ(::recv(s, &c, 1, 0), 0);
    // The refused join is counted as well, which shows that the host was asked exactly once.
    EXPECT_EQ(host.JoinCount(), 1u);
    ::close(s);
}

TEST_F(AirplayServerTest, FeedbackTimeoutClosesASilentSender)
{
    ASSERT_EQ(api.SetDisconnectThreshold(1), 0);
    ::testing::internal::CaptureStderr();
    const int s = ConnectFrom("127.0.0.2", port);
    ASSERT_GE(s, 0);
    // The only request of this sender. Everything after it is silence, so the close below can only
    // come from the server.
    ASSERT_TRUE(SendText(s, "POST /feedback HTTP/1.1\r\nCSeq: 1\r\n\r\n"));
    EXPECT_EQ(ReadHead(s), "HTTP/1.1 200 OK\r\nServer: AirTunes/230.33\r\nCSeq: 1\r\nContent-Length: 0\r\n\r\n");
    const auto start = Clock::now();
    char c;
    EXPECT_EQ(::recv(s, &c, 1, 0), 0);
    // More whole seconds than the threshold: at least two.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
    ::close(s);
    // The log is read only after the connection is gone, so that the message about the timeout has
    // been written by then.
    ASSERT_TRUE(WaitFor([&] { return server->ConnectionCount() == 0; }, std::chrono::seconds(10)));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("orvanti::pelorus::sdk::SubConnectionParam::Client_proccess: Feedback timeout, closing "
                       "connection"),
              std::string::npos)
        << log;
}

TEST_F(AirplayServerTest, SocketsPerSenderAreCappedAndALoneSilentSocketGoesAfterItsGrace)
{
    // Shortened for the test, yet long enough for the 16 sockets to be opened and counted first.
    server->silentSocketGraceMs = 1500;
    std::vector<int> sockets;
    for (int i = 0; i < 16; ++i) {
        sockets.push_back(ConnectFrom("127.0.0.6", port));
        ASSERT_GE(sockets.back(), 0);
    }
    // connect succeeds as soon as the system has queued the connection, before the server has
    // accepted it. Without this wait the extra socket might be judged before the cap is reached.
    ASSERT_TRUE(WaitFor([&] { return server->SocketCount("127.0.0.6") == 16; }, std::chrono::seconds(10)));
    const int extra = ConnectFrom("127.0.0.6", port);
    ASSERT_GE(extra, 0);
    char c;
    // The seventeenth socket connects, too, but is closed without any answer.
    EXPECT_EQ(::recv(extra, &c, 1, 0), 0);
    ::close(extra);
    for (int s : sockets)
        ::close(s);
    ASSERT_TRUE(WaitFor([&] { return server->ConnectionCount() == 0; }, std::chrono::seconds(10)));

    // Taken before connecting, so the measured time includes the whole grace period.
    const auto start = Clock::now();
    const int lone = ConnectFrom("127.0.0.7", port);
    ASSERT_GE(lone, 0);
    EXPECT_EQ(::recv(lone, &c, 1, 0), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));
    ::close(lone);
}

TEST_F(AirplayServerTest, InitAgainDropsEverySenderAndListensAnew)
{
    const int s = ConnectFrom("127.0.0.2", port);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendText(s, "GET /test-identify/dev-i HTTP/1.1\r\nX-Apple-Client-Name: I\r\n\r\n"));
    ASSERT_EQ(ReadHead(s).rfind("HTTP/1.1 200 OK", 0), 0u);
    // Init on a running server acts as a restart. The drop is checked right afterwards without
    // waiting, so it must have been reported before Init returns.
    ASSERT_EQ(api.Init(&host, "Room", 1, 0), 0);
    EXPECT_EQ(host.Drops(), std::vector<std::string>{"dev-i"});
    char c;
    EXPECT_EQ(::recv(s, &c, 1, 0), 0);
    ::close(s);
    // The port is read again from the server, because the new listener need not have the old one.
    const int again = ConnectFrom("127.0.0.2", server->mainPort);
    ASSERT_GE(again, 0);
    ASSERT_TRUE(SendText(again, "FLUSH * RTSP/1.0\r\n\r\n"));
    EXPECT_EQ(ReadHead(again), "RTSP/1.0 200 OK\r\nServer: AirTunes/230.33\r\n\r\n");
    ::close(again);
}

TEST_F(AirplayServerTest, PinReachesAReconnectingSenderOnlyWithinItsLifetime)
{
    ASSERT_EQ(api.SetPasswordType(ENUM_INTERFACE_PASSWORD_PIN), 0);
    server->pinLifetimeMs = 4000;
    // Opens a connection that joins under the id "pin-r". It uses EXPECT because the ASSERT macros
    // return without a value and so cannot stand in a lambda that returns the socket.
    auto identify = [&] {
        const int s = ConnectFrom("127.0.0.8", port);
        EXPECT_TRUE(SendText(s, "GET /test-identify/pin-r HTTP/1.1\r\nX-Apple-Client-Name: Pad\r\n\r\n"));
        EXPECT_EQ(ReadHead(s).rfind("HTTP/1.1 200 OK", 0), 0u);
        return s;
    };
    // Waits until the old connection is gone. If it were still there, the new one would join as
    // "pin-r#2" and would not be the device the PIN was set for.
    auto reconnect = [&](int s) {
        ::close(s);
        EXPECT_TRUE(WaitFor([&] { return server->ConnectionCount() == 0; }, std::chrono::seconds(10)));
        return identify();
    };
    int s = identify();
    // Given while the first connection is open; it has to outlive that connection to be of use to
    // the next one.
    ASSERT_EQ(api.SetPassword("4321", "pin-r"), 0);
    s = reconnect(s);
    ASSERT_TRUE(SendText(s, "GET /slideshows/1 HTTP/1.1\r\n\r\n"));
    std::string head = ReadHead(s);
    // The new connection already holds the PIN: no request to the host.
    EXPECT_EQ(host.ConnectionOf("pin-r")->passwordRequests, 0);
    ASSERT_TRUE(SendText(s, DigestRequest(Nonce(head), "4321")));
    EXPECT_EQ(ReadHead(s).rfind("HTTP/1.1 404", 0), 0u);

    ASSERT_EQ(api.SetPassword("4321", "pin-r"), 0);
    // 4100 ms is just past the lifetime of 4000 ms, so the PIN has expired before the sender comes
    // back.
    std::this_thread::sleep_for(std::chrono::milliseconds(4100));
    s = reconnect(s);
    ASSERT_TRUE(SendText(s, "GET /slideshows/1 HTTP/1.1\r\n\r\n"));
    head = ReadHead(s);
    EXPECT_NE(head.find("realm=\"AirPlay\""), std::string::npos);
    // The host is asked this time because the new connection holds no PIN. The count follows the
    // answer, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return host.ConnectionOf("pin-r")->passwordRequests == 1; }, std::chrono::seconds(5)));
    ASSERT_TRUE(SendText(s, DigestRequest(Nonce(head), "4321")));
    // The digits are the same as before, so only the expiry can be the reason for the refusal.
    EXPECT_EQ(ReadHead(s).rfind("HTTP/1.1 401", 0), 0u);
    ::close(s);
}

TEST_F(AirplayServerTest, ACopiedApiObjectSharesTheServerInsteadOfDeletingItTwice)
{
    {
        // The copy starts as an object of its own and takes over the server of api by assignment.
        // When the block ends it is destroyed, and that must release only its share.
        PelorusApi copy;
        copy = api;
        EXPECT_EQ(copy.SetDisconnectThreshold(20), 0);
    }
    // The copy is gone; the server it shared still listens and answers.
    const int s = ConnectFrom("127.0.0.2", port);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendText(s, "FLUSH * RTSP/1.0\r\nCSeq: 3\r\n\r\n"));
    EXPECT_EQ(ReadHead(s), "RTSP/1.0 200 OK\r\nCSeq: 3\r\nServer: AirTunes/230.33\r\n\r\n");
    ::close(s);
    // The value was set through the copy and is read from the server api started, which proves
    // that both used the same one. It has to be read before CloseServer, after which the pointer
    // is no longer valid.
    EXPECT_EQ(server->disconnectThreshold.load(), 20);
    // The last holder closes it (again in TearDown, which must then do nothing).
    api.CloseServer();
    EXPECT_EQ(RzPelorusServer::Existing(), nullptr);
}
