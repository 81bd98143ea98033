// Request framing, the method table, the dispatch routes and the control
// channel's frames, on bytes in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/airplay/PelorusControlChannel.h"
#include "libs/airplay/PelorusPairing.h"
#include "libs/airplay/PelorusRequest.h"

using namespace orvanti::pelorus::sdk;

namespace {

// Runs TakeRequest over the whole string with the default limits. With flush left false, an
// incomplete request stays NeedMore; awaiting may be left out by tests that don't ask why more
// bytes are needed.
TakeResult Take(const std::string& bytes, PelorusRequest& r, size_t* used, bool flush = false,
                bool* awaiting = nullptr)
{
    return TakeRequest(bytes.data(), bytes.size(), PelorusFramingLimits(), flush, r, used, awaiting);
}

} // namespace

TEST(RequestFramingTest, MethodTableMatchesPrefixesInTableOrderWithoutCase)
{
    // Matching goes by prefix, so the order of the method table matters: GET is also a prefix of
    // "GET_PARAMETER", and trying it first would give the wrong method. Text that matches no entry
    // gives -1, and so does "GE", which is shorter than the method it begins. A response line such
    // as "HTTP/1.1 200 OK" gives -1 too.
    struct Case {
        const char* text;
        int method;
    } cases[] = {
        {"GET_PARAMETER rtsp://x RTSP/1.0", kMethodGetParameter},
        {"SET_PARAMETER rtsp://x RTSP/1.0", kMethodSetParameter},
        {"GET /info HTTP/1.1", kMethodGet},
        {"get /info HTTP/1.1", kMethodGet},
        {"options * RTSP/1.0", kMethodOptions},
        {"FLUSH x RTSP/1.0", kMethodFlush},
        {"HTTP/1.1 200 OK", -1},
        {"BREW /pot HTCPCP/1.0", -1},
        {"GE", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindMethod(c.text, std::strlen(c.text)), c.method) << c.text;
}

TEST(RequestFramingTest, HeadScanReadsTheValuesItKeeps)
{
    // The client name literal is split after \xbc because a hex escape takes every hex digit that
    // follows: written in one piece, the c of "che" would become part of the escape. The body is
    // the three bytes "abc"; "NEXT" stands for the start of a following request.
    const std::string bytes = "POST /play HTTP/1.1\r\n"
                              "CSeq: 42\r\n"
                              "User-Agent: AirPlay/230.33 Photos\r\n"
                              "X-Apple-Session-ID: 1f2e-3d\r\n"
                              "X-Apple-Client-Name: K\xc3\xbc" "che\r\n"
                              "X-Apple-AssetAction: cacheOnly\r\n"
                              "Authorization: Digest username=\"u\"\r\n"
                              "Content-Type: application/x-apple-binary-plist\r\n"
                              "Content-Length: 3\r\n\r\nabcNEXT";
    PelorusRequest r;
    size_t used = 0;
    ASSERT_EQ(Take(bytes, r, &used), TakeResult::Request);
    // The four bytes of "NEXT" must stay unconsumed, otherwise the next request on the connection
    // would lose its beginning.
    EXPECT_EQ(used, bytes.size() - 4);
    EXPECT_EQ(r.method, kMethodPost);
    EXPECT_EQ(r.target, "/play");
    EXPECT_EQ(r.protocol, "HTTP/1.1");
    // The CSeq is kept as a complete header line with its line end, ready to be put into an
    // answer, while the authorization and content type lines below are kept without theirs.
    EXPECT_EQ(r.cseqEcho, "CSeq: 42\r\n");
    EXPECT_TRUE(r.photos);
    EXPECT_TRUE(r.hasVersion);
    // The number ends at the space, so " Photos" after it does not spoil the version.
    EXPECT_DOUBLE_EQ(r.version, 230.33);
    EXPECT_EQ(r.sessionId, "1f2e-3d");
    EXPECT_EQ(r.clientName, "K\xc3\xbc" "che");
    EXPECT_EQ(r.assetAction, "cacheOnly");
    EXPECT_EQ(r.authorization, "Authorization: Digest username=\"u\"");
    EXPECT_EQ(r.contentTypeLine, "Content-Type: application/x-apple-binary-plist");
    EXPECT_EQ(r.body, "abc");
}

TEST(RequestFramingTest, TwoWordRequestLineAndNoCSeq)
{
    PelorusRequest r;
    size_t used = 0;
    ASSERT_EQ(Take("OPTIONS *\r\n\r\n", r, &used), TakeResult::Request);
    // A request line with only a method and a target falls back to RTSP/1.0.
    EXPECT_EQ(r.protocol, "RTSP/1.0");
    // A missing CSeq gives an empty echo, so an answer built from it carries no such header. A
    // CSeq that is present but not a number is echoed as 0, as the next request shows.
    EXPECT_EQ(r.cseqEcho, "");
    ASSERT_EQ(Take("OPTIONS * RTSP/1.0\r\nCSeq: x\r\n\r\n", r, &used), TakeResult::Request);
    EXPECT_EQ(r.cseqEcho, "CSeq: 0\r\n");
}

TEST(RequestFramingTest, SplitAndJoinedRequestsAreTakenWhole)
{
    const std::string first = "GET /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
    const std::string second = "GET /b HTTP/1.1\r\nCSeq: 2\r\n\r\n";
    // The first request is 43 bytes long (17 + 19 + 2 of head and 5 of body) and the second 28.
    // Cuts 0 to 42 must therefore give NeedMore, and cuts 43 to 71 must give the first request
    // with 43 bytes used, however much of the second has arrived.
    const std::string both = first + second;
    // Every cut of the two requests: nothing is taken before it is complete.
    for (size_t cut = 0; cut <= both.size(); ++cut) {
        // A fresh request for each cut keeps values parsed at an earlier cut from hiding a missing
        // one.
        PelorusRequest r;
        size_t used = 0;
        const TakeResult result = Take(both.substr(0, cut), r, &used);
        if (cut < first.size()) {
            EXPECT_EQ(result, TakeResult::NeedMore) << cut;
            continue;
        }
        ASSERT_EQ(result, TakeResult::Request) << cut;
        EXPECT_EQ(used, first.size());
        EXPECT_EQ(r.body, "hello");
    }
    PelorusRequest r;
    size_t used = 0;
    ASSERT_EQ(Take(second, r, &used), TakeResult::Request);
    EXPECT_EQ(r.target, "/b");
}

TEST(RequestFramingTest, BodyWaitIsReportedAndAFlushTakesWhatArrived)
{
    const std::string bytes = "POST /x HTTP/1.1\r\nContent-Length: 20000\r\n\r\n" + std::string(10000, 'b');
    PelorusRequest r;
    size_t used = 0;
    bool awaiting = false;
    EXPECT_EQ(Take(bytes, r, &used, false, &awaiting), TakeResult::NeedMore);
    // The flag is set when the head is complete and only body bytes are missing, which lets a
    // caller limit the wait for a body separately.
    EXPECT_TRUE(awaiting);
    EXPECT_EQ(Take("POST /x HTTP/1.1\r\nContent-Len", r, &used, false, &awaiting), TakeResult::NeedMore);
    // The flag was true after the call before, so this also proves that TakeRequest writes false
    // when the head itself is still incomplete.
    EXPECT_FALSE(awaiting);
    ASSERT_EQ(Take(bytes, r, &used, true), TakeResult::Request);
    EXPECT_EQ(r.body.size(), 10000u);
    // The announced length is kept beside the shorter body: 20000 against 10000 tells the caller
    // that the body was cut.
    EXPECT_EQ(r.contentLength, 20000);
}

TEST(RequestFramingTest, ContentLengthOutsideItsRangeIsRefused)
{
    // The upper bound is 16 MiB, 16777216 bytes, so 16777217 is the first value refused. The row
    // of nines does not fit in 64 bits; the others are negative, have trailing text, are empty or
    // are not decimal.
    const char* values[] = {"-1", "16777217", "99999999999999999999", "12abc", "", "0x10"};
    for (const char* v : values) {
        PelorusRequest r;
        size_t used = 0;
        const std::string bytes = std::string("POST /x RTSP/1.0\r\nCSeq: 9\r\nContent-Length: ") + v + "\r\n\r\n";
        EXPECT_EQ(Take(bytes, r, &used), TakeResult::BadLength) << v;
        // The CSeq is filled in even though the request is refused, so the error answer can still
        // carry it.
        EXPECT_EQ(r.cseqEcho, "CSeq: 9\r\n");
    }
    PelorusRequest r;
    size_t used = 0;
    // The bound itself is accepted, and the result is NeedMore only because no body byte is there.
    // A length of 0 is complete as soon as the head ends.
    EXPECT_EQ(Take("POST /x RTSP/1.0\r\nContent-Length: 16777216\r\n\r\n", r, &used), TakeResult::NeedMore);
    EXPECT_EQ(Take("POST /x RTSP/1.0\r\nContent-Length: 0\r\n\r\n", r, &used), TakeResult::Request);
}

TEST(RequestFramingTest, HeadWithoutEndWithinTheLimitIsRefused)
{
    PelorusFramingLimits limits;
    limits.maxHead = 1024;
    // These 2024 bytes hold no blank line and exceed the 1024 allowed. Waiting on would let a
    // sender grow the buffer without end, so the result is TooLarge and not NeedMore.
    const std::string bytes = "GET /x HTTP/1.1\r\nX-Pad: " + std::string(2000, 'p');
    PelorusRequest r;
    size_t used = 0;
    EXPECT_EQ(TakeRequest(bytes.data(), bytes.size(), limits, false, r, &used), TakeResult::TooLarge);
    // The request line has been read before the refusal, so the answer can use the sender's own
    // protocol.
    EXPECT_EQ(r.protocol, "HTTP/1.1");
}

TEST(RequestFramingTest, ResponsesOnReverseChannels)
{
    PelorusRequest r;
    size_t used = 0;
    ASSERT_EQ(Take("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", r, &used), TakeResult::Request);
    // A response has no method, so -1 together with a status is what tells it from a request.
    EXPECT_EQ(r.method, -1);
    EXPECT_EQ(r.status, "204");
    const std::string other = "RTSP/1.0 404 Not Found\r\n\r\nrest";
    EXPECT_EQ(Take(other, r, &used), TakeResult::Skipped);
    // A skipped response still reports its length up to the blank line. The caller must drop those
    // bytes, or it would meet the same response again; the four bytes of "rest" stay.
    EXPECT_EQ(used, other.size() - 4);
}

// Truncations and oversized parts of real requests never read outside the bytes
// (ASan watches the exact-size copies).
TEST(RequestFramingTest, TruncatedAndOversizedRequestsStayInBounds)
{
    const std::vector<std::string> requests = {
        "SETUP rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 4\r\n\r\nbody",
        "GET /" + std::string(400, 't') + " HTTP/1.1\r\nUser-Agent: AirPlay/" + std::string(9000, '9') + "\r\n\r\n",
        std::string(70, 'G') + " / HTTP/1.1\r\nX-Apple-Session-ID: " + std::string(700, 's') + "\r\n\r\n",
        "POST /x HTTP/1.1\r\nX-Apple-Client-Name: \xff\xfe\xe2\x82\r\nCSeq:\r\nContent-Length:\t7\t\r\n\r\n1234567",
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab",
    };
    for (const std::string& full : requests) {
        for (size_t cut = 0; cut <= full.size(); ++cut) {
            // The copy ends exactly at the cut, so reading one byte too far leaves the allocation.
            // A std::string would hide that behind its terminating zero.
            std::vector<char> exact(full.begin(), full.begin() + static_cast<long>(cut));
            PelorusRequest r;
            size_t used = 0;
            // Even cuts flush and odd cuts do not, so both ways through the parser meet many
            // different truncations.
            const TakeResult result = TakeRequest(exact.data(), exact.size(), PelorusFramingLimits(), cut % 2 == 0,
                                                  r, &used);
            if (result == TakeResult::Request || result == TakeResult::Skipped) {
                EXPECT_LE(used, exact.size());
                // A flush may leave the body shorter than announced, but never longer.
                EXPECT_LE(static_cast<int64_t>(r.body.size()), r.contentLength);
            }
            // The caps are checked for each result, NeedMore included, because the fields may be
            // partly filled by then. The inputs exceed them on purpose: a 70 byte method, a 401
            // byte target and a 700 byte session id.
            EXPECT_LE(r.methodToken.size(), 63u);
            EXPECT_LE(r.target.size(), 255u);
            EXPECT_LE(r.sessionId.size(), 511u);
        }
    }
}

TEST(RequestRoutingTest, TargetsThenMethods)
{
    // The rows come in pairs that pin down the precedence. "/feedback" wins over SET_PARAMETER,
    // while an rtsp target leaves the choice to the method. "/pair-setupX" must not match by
    // prefix, and "server-info" without its slash is no known target. "/slideshows/1" goes to
    // Slideshows for GET but to Photos for PUT, and "/play" is PlaybackControl for POST but
    // Default for DELETE.
    struct Case {
        int method;
        const char* target;
        PelorusRoute route;
    } cases[] = {
        {kMethodPost, "/feedback", PelorusRoute::Feedback},
        {kMethodSetParameter, "/feedback", PelorusRoute::Feedback},
        {kMethodPost, "/info", PelorusRoute::Info},
        {kMethodGet, "/info?txtAirPlay&txtRAOP", PelorusRoute::TxtInfo},
        {kMethodPost, "/pair-setup", PelorusRoute::PairSetup},
        {kMethodPost, "/pair-setupX", PelorusRoute::Default},
        {kMethodPost, "/pair-setup-pin", PelorusRoute::PairSetupPin},
        {kMethodPost, "/pair-verify", PelorusRoute::PairVerify},
        {kMethodPost, "/pair-pin-start", PelorusRoute::PairPinStart},
        {kMethodGetParameter, "rtsp://x/1", PelorusRoute::GetParameter},
        {kMethodSetParameter, "rtsp://x/1", PelorusRoute::SetParameter},
        {kMethodSetup, "rtsp://x/1", PelorusRoute::Setup},
        {kMethodGet, "/server-info", PelorusRoute::ReceiverInfo},
        {kMethodGet, "/slideshows/1", PelorusRoute::Slideshows},
        {kMethodGet, "/playback-info", PelorusRoute::PlaybackState},
        {kMethodGet, "server-info", PelorusRoute::Default},
        {kMethodPost, "/play", PelorusRoute::PlaybackControl},
        {kMethodPut, "/setProperty?x", PelorusRoute::SetProperty},
        {kMethodPut, "/photo", PelorusRoute::Photos},
        {kMethodPut, "/slideshows/1", PelorusRoute::Photos},
        {kMethodFlush, "rtsp://x/1", PelorusRoute::Default},
        {kMethodDelete, "/play", PelorusRoute::Default},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RouteRequest(c.method, c.target, false), c.route) << c.method << " " << c.target;
    EXPECT_EQ(RouteRequest(kMethodPost, "/fp-setup", true), PelorusRoute::KeyExchange);
    // The fixed targets come before the key-exchange component's.
    EXPECT_EQ(RouteRequest(kMethodPost, "/info", true), PelorusRoute::Info);
}

TEST(ControlFrameTest, CounterCarriesThroughAllBytes)
{
    uint8_t iv[16];
    std::memset(iv, 0xff, sizeof(iv));
    // The counter is one 128 bit number with its last byte lowest. Adding 1 to all ones carries
    // through the 16 bytes and wraps to zero.
    IncrementCounter(iv, 1);
    for (uint8_t b : iv)
        EXPECT_EQ(b, 0);
    uint8_t partial[16] = {};
    // Here the carry must stop early: 0x01ff + 1 is 0x0200.
    partial[14] = 0x01;
    partial[15] = 0xff;
    IncrementCounter(partial, 1);
    EXPECT_EQ(partial[14], 0x02);
    EXPECT_EQ(partial[15], 0x00);
}

TEST(ControlFrameTest, FramesRoundTripAndAdvanceTheCounterOncePerFrame)
{
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Each direction keeps its own counter. Both start equal and must advance in step, since a
    // frame can only be decoded with the counter value it was encoded with.
    uint8_t sendIv[16] = {};
    uint8_t receiveIv[16] = {};
    std::string wire;
    // The empty text is a valid frame consisting of the overhead alone, and it uses up a counter
    // value like the others.
    for (const std::string text : {"GET /a HTTP/1.1\r\n\r\n", "", "second"}) {
        std::string frame;
        ASSERT_TRUE(EncodeControlFrame(reinterpret_cast<const uint8_t*>(text.data()), text.size(), key, sendIv, frame));
        EXPECT_EQ(frame.size(), text.size() + kControlFrameOverhead);
        wire += frame;
    }
    std::vector<std::string> plain;
    while (!wire.empty()) {
        std::string text;
        size_t used = 0;
        ASSERT_EQ(DecodeControlFrame(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), key, receiveIv, text,
                                     &used),
                  ControlFrameResult::Plain);
        plain.push_back(text);
        // Frames carry no separator on the wire, so the reported length is the only way to find
        // where the next one begins.
        wire.erase(0, used);
    }
    EXPECT_EQ(plain, (std::vector<std::string>{"GET /a HTTP/1.1\r\n\r\n", "", "second"}));
    EXPECT_EQ(receiveIv[15], 3);
}

TEST(ControlFrameTest, ShortBadAndImpossibleFrames)
{
    const uint8_t key[16] = {};
    uint8_t iv[16] = {};
    std::string frame;
    ASSERT_TRUE(EncodeControlFrame(reinterpret_cast<const uint8_t*>("abcde"), 5, key, iv, frame));
    uint8_t readIv[16] = {};
    std::string text;
    size_t used = 0;
    // n + 19 bytes: wait for the last one; the counter has not moved.
    EXPECT_EQ(DecodeControlFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size() - 1, key, readIv, text,
                                 &used),
              ControlFrameResult::NeedMore);
    EXPECT_EQ(readIv[15], 0);
    std::string bad = frame;
    // One flipped bit in the last byte is enough for the authentication to fail.
    bad.back() ^= 1;
    EXPECT_EQ(DecodeControlFrame(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), key, readIv, text, &used),
              ControlFrameResult::Dropped);
    EXPECT_EQ(used, frame.size());
    // The dropped frame is consumed whole and still advances the counter. The sender advanced its
    // own when it encoded the frame, so without this step each later frame would fail as well.
    EXPECT_EQ(readIv[15], 1);
    const uint8_t huge[4] = {0xff, 0xff, 0xff, 0xec};
    // Four bytes are enough to refuse this frame. NeedMore would leave the reader waiting for data
    // that cannot come.
    EXPECT_EQ(DecodeControlFrame(huge, sizeof(huge), key, readIv, text, &used), ControlFrameResult::Corrupt);
}
