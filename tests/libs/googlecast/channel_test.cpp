// The Cast channel without sockets: frame cutting, the wire form of the
// messages, and the replies of each namespace, also under a comma-decimal
// locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "libs/googlecast/RembrelCastFrame.h"
#include "libs/googlecast/RembrelChannelSession.h"
#include "libs/googlecast/RembrelJsonWriter.h"
#include "libs/runtime/thread.h"

using namespace orvanti::rembrel::sdk;

namespace {

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Frame length as four bytes, most significant first: Prefix(9000) is 00 00 23 28.
std::string Prefix(uint32_t n)
{
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

// Feeds `stream` in pieces of `step` bytes; the bodies of the whole frames.
std::vector<std::string> Cut(CastFrameReader& reader, const std::string& stream, size_t step, bool* tooLong = nullptr)
{
    std::vector<std::string> frames;
    for (size_t at = 0; at < stream.size();) {
        const size_t piece = std::min(step, stream.size() - at);
        size_t offset = 0;
        // Feed may stop inside a piece once a frame is complete, so the rest of the piece is
        // offered again from `offset`. With a step of the whole stream, both frames of the reader
        // test come out of this inner loop. It ends because each call moves `offset` on by what
        // was consumed.
        while (offset < piece) {
            size_t used = 0;
            const auto r = reader.Feed(reinterpret_cast<const uint8_t*>(stream.data() + at + offset), piece - offset,
                                       &used);
            offset += used;
            // The body is copied out before the next Feed call, which works on the same reader.
            if (r == CastFrameReader::Result::kFrame)
                frames.emplace_back(reader.Frame().begin(), reader.Frame().end());
            if (r == CastFrameReader::Result::kTooLong) {
                if (tooLong)
                    *tooLong = true;
                // A refused length ends the cutting at once; the remaining bytes are not fed, and
                // the frames found so far are returned.
                return frames;
            }
        }
        at += piece;
    }
    return frames;
}

} // namespace

TEST(CastFrameTest, PingHasTheWireFormAndItsFramePrefix)
{
    const auto ping = RembrelChannelSession::HeartbeatPing();
    const std::string ns = "urn:x-cast:com.google.cast.tp.heartbeat";
    const std::string payload = "{\"type\":\"PING\"}";
    // The protobuf encoding by hand: each tag byte is the field number times 8 plus the wire type,
    // so 0x12 is field 2 with a length, here 10 for "receiver-0". Pieces holding a zero byte need
    // the explicit length 2, as a plain literal would end there. One length byte is enough because
    // the namespace has 39 characters and the payload 15, both below 128.
    std::string expected = std::string("\x08\x00", 2) + "\x12\x0a" + "receiver-0" + "\x1a\x08" + "sender-0" + "\x22"
                           + char(ns.size()) + ns + std::string("\x28\x00", 2) + "\x32" + char(payload.size())
                           + payload;
    const std::string frame = FrameCastMessage(ping);
    EXPECT_EQ(frame.substr(4), expected);
    // The prefix counts the body without itself: 84 bytes here, so 00 00 00 54.
    EXPECT_EQ(frame.substr(0, 4), Prefix(static_cast<uint32_t>(expected.size())));
}

TEST(CastFrameTest, UnknownFieldsSurviveAndAnUnknownPayloadTypeIsIncomplete)
{
    // Tag 0x48 is 9 * 8 + 0, a varint field the message does not define. Serializing must give it
    // back at the end, byte for byte.
    std::string body = RembrelChannelSession::HeartbeatPing().SerializeAsString() + "\x48\x05"; // field 9 = 5
    cast_channel::CastMessage message;
    ASSERT_TRUE(message.ParsePartialFromString(body));
    EXPECT_EQ(message.SerializeAsString(), body);

    auto typed = RembrelChannelSession::HeartbeatPing();
    std::string wire = typed.SerializeAsString();
    // The first 28 00 is the payload type: the ids and the namespace before it are plain text
    // without a zero byte, and the leading field is 08 00.
    const size_t at = wire.find(std::string("\x28\x00", 2));
    wire[at + 1] = 2; // payload_type 2
    cast_channel::CastMessage odd;
    // The partial parse accepts a message that lacks a required field, which a full parse would
    // refuse; the lack then shows in IsInitialized.
    ASSERT_TRUE(odd.ParsePartialFromString(wire));
    // A value outside a proto2 enum is put among the unknown fields instead of being stored, so
    // the field counts as unset although it was on the wire.
    EXPECT_FALSE(odd.has_payload_type());
    EXPECT_FALSE(odd.IsInitialized());
}

TEST(CastFrameTest, ReaderJoinsSplitPrefixesSkipsZeroAndRefusesLongFrames)
{
    const std::string a = "first message";
    const std::string b(9000, 'x'); // longer than the initial buffer
    // Between the two real frames stand a length of 0 and one with the top bit set, which would be
    // negative as a signed number. The reader must step over both four-byte prefixes without
    // reporting a frame and still find the start of the next one.
    const std::string stream = Prefix(a.size()) + a + Prefix(0) + Prefix(0x80000000u) + Prefix(b.size()) + b;
    // Steps 1 to 3 break the four-byte prefixes at different places, 5 takes a prefix together
    // with a first body byte, and the last step hands over all 9,029 bytes in one call.
    for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(5), stream.size()}) {
        CastFrameReader reader;
        const auto frames = Cut(reader, stream, step);
        ASSERT_EQ(frames.size(), 2u) << "step " << step;
        EXPECT_EQ(frames[0], a);
        EXPECT_EQ(frames[1], b);
    }
    CastFrameReader reader;
    bool tooLong = false;
    // Just 100 of the 70,000 announced bytes follow, so the refusal has to come from the prefix,
    // not from collecting the body.
    EXPECT_TRUE(Cut(reader, Prefix(70000) + std::string(100, 'y'), 7, &tooLong).empty());
    EXPECT_TRUE(tooLong);
    // The limit is inclusive: a body of exactly kMaxFrameBytes is still a frame.
    const std::string atBound(CastFrameReader::kMaxFrameBytes, 'z');
    CastFrameReader bounded;
    EXPECT_EQ(Cut(bounded, Prefix(atBound.size()) + atBound, 4096).size(), 1u);
}

TEST(JsonWriterTest, NumbersAsPercent17gInInsertionOrderWhateverTheLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // setlocale returns a pointer into storage that a later call may overwrite, so the name is
    // copied before the locale is switched.
    const std::string saved = previous ? previous : "C";
    // Without the German locale the expectations still run under the current one, and the test is
    // reported as skipped at its end.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    Json j;
    j["z"] = 200;
    j["a"] = 0.05;
    j["s"] = "a/b\"c";
    j["f"] = 0.05f;
    // Keys keep the order z, a, s, f in which they were set, and a slash is written as \/. The
    // float 0.05f is widened to double first, so its own rounding error becomes visible:
    // 0.05000000074505806 against 0.050000000000000003 for the double.
    EXPECT_EQ(WriteCompactJson(j), "{\"z\":200,\"a\":0.050000000000000003,\"s\":\"a\\/b\\\"c\",\"f\":0.05000000074505806}");
    EXPECT_EQ(FormatTwoDecimals(1.0), "1.00");
    // The locale belongs to the whole process, so it is put back before GTEST_SKIP leaves the
    // function.
    std::setlocale(LC_ALL, saved.c_str());
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
}

// Drives a session without a socket or a clock: Send passes one serialized message to HandleFrame
// and returns the replies, while tests change `txt`, `now` and `shared` to set the scene.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { shared.transportId = "11111111-2222-3333-4444-555555555555"; }

    std::vector<cast_channel::CastMessage> Send(const std::string& ns, const std::string& payload,
                                                const std::string& source = "sender-7",
                                                const std::string& destination = "receiver-0")
    {
        const auto message = BuildCastMessage(ns, payload, source, destination, false);
        const std::string body = message.SerializeAsString();
        std::vector<cast_channel::CastMessage> replies;
        // HandleFrame gets the message body without the length prefix, so the reader's size limit
        // plays no part here.
        session.HandleFrame(reinterpret_cast<const uint8_t*>(body.data()), body.size(), replies);
        return replies;
    }

    std::map<std::string, std::string> txt{{"id", "0123456789abcdef0123456789abcdef"}, {"fn", "Room"}};
    // Time in nanoseconds, moved by the tests alone.
    int64_t now = 0;
    RembrelChannelShared shared;
    // Declared last because it is built from `shared` and its callbacks read `txt` and `now`;
    // members are constructed in this order and destroyed in reverse. The callbacks read the
    // members at each call, so a test may change them after construction.
    RembrelChannelSession session{shared, [this] { return txt; }, [this] { return now; }};
};

TEST_F(SessionTest, EachNamespaceGetsItsExactReply)
{
    // One request and the reply expected to the byte. Where `reply` is null, the two addresses are
    // null as well and are not looked at.
    struct Case {
        const char* ns;
        const char* payload;
        const char* reply; // null: no reply
        const char* from;
        const char* to;
    };
    // Requests go out from sender-7 to receiver-0, and replies swap the two, except that the PONG
    // is addressed to sender-0. Request numbers follow different rules: setup echoes the number 7
    // but turns the string "7" into 0, media answers 42 with 0, and webrtc limits 1e12 to
    // 2147483647, the largest 32-bit signed value. An unhandled type, a payload that is an array
    // and the debug and remoting namespaces get silence.
    const Case cases[] = {
        {"urn:x-cast:com.google.cast.tp.heartbeat", "{\"type\":\"PING\"}", "{\"type\":\"PONG\"}", "receiver-0",
         "sender-0"},
        {"urn:x-cast:com.google.cast.setup", "{\"request_id\":7}",
         "{\"response_code\":200,\"response_string\":\"OK\",\"type\":\"eureka_info\",\"data\":{\"device_info\":{"
         "\"ssdp_udn\":\"0123456789abcdef0123456789abcdef\"},\"requestId\":7,\"name\":\"Room\",\"version\":8}}",
         "receiver-0", "sender-7"},
        {"urn:x-cast:com.google.cast.setup", "{\"request_id\":\"7\"}",
         "{\"response_code\":200,\"response_string\":\"OK\",\"type\":\"eureka_info\",\"data\":{\"device_info\":{"
         "\"ssdp_udn\":\"0123456789abcdef0123456789abcdef\"},\"requestId\":0,\"name\":\"Room\",\"version\":8}}",
         "receiver-0", "sender-7"},
        {"urn:x-cast:com.google.cast.media", "{\"type\":\"GET_STATUS\",\"requestId\":42}",
         "{\"status\":[{\"mediaSessionId\":0,\"playerState\":\"PLAYING\",\"playbackRate\":1.0,\"currentTime\":0.0,"
         "\"supportedMediaCommands\":0,\"volume\":{\"level\":1.00,\"muted\":false},\"media\":{\"contentId\":\"\","
         "\"contentType\":\"video/webm\",\"streamType\":\"LIVE\",\"metadata\":{\"metadataType\":0,\"title\":"
         "\"Casting\"}}}],\"type\":\"MEDIA_STATUS\",\"requestId\":0}",
         "receiver-0", "sender-7"},
        {"urn:x-cast:com.google.cast.webrtc", "{\"type\":\"GET_STATUS\",\"seqNum\":5}",
         "{\"status\":{\"result\":\"ok\",\"seqNum\":5,\"wifiSnr\":9,\"wifiSpeed\":[1,1,1,1]},\"type\":"
         "\"STATUS_RESPONSE\"}",
         "receiver-0", "sender-7"},
        {"urn:x-cast:com.google.cast.webrtc", "{\"type\":\"GET_CAPABILITIES\",\"seqNum\":1e12}",
         "{\"capabilities\":{\"keySystems\":[],\"mediaCaps\":[\"video\",\"h264\",\"vp8\",\"hevc\",\"vp9\",\"audio\","
         "\"aac\",\"opus\"]},\"result\":\"ok\",\"seqNum\":2147483647,\"type\":\"CAPABILITIES_RESPONSE\"}",
         "receiver-0", "sender-7"},
        {"urn:x-cast:com.google.cast.webrtc", "{\"type\":\"PRESENTATION\"}", nullptr, nullptr, nullptr},
        {"urn:x-cast:com.google.cast.media", "[1,2]", nullptr, nullptr, nullptr},
        {"urn:x-cast:com.google.cast.debug", "{\"type\":\"PING\"}", nullptr, nullptr, nullptr},
        {"urn:x-cast:com.google.cast.remoting", "{\"type\":\"PING\"}", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto replies = Send(c.ns, c.payload);
        if (!c.reply) {
            EXPECT_TRUE(replies.empty()) << c.ns << " " << c.payload;
            // Skips the checks below, which would read replies[0] of an empty vector.
            continue;
        }
        ASSERT_EQ(replies.size(), 1u) << c.ns << " " << c.payload;
        EXPECT_EQ(replies[0].payload_utf8(), c.reply);
        EXPECT_EQ(replies[0].namespace_(), c.ns);
        EXPECT_EQ(replies[0].source_id(), c.from);
        EXPECT_EQ(replies[0].destination_id(), c.to);
    }
    // Without an "id" entry the setup reply falls back to a fixed udn. The payload is not JSON
    // either, yet setup still answers, with request id 0.
    txt.erase("id");
    const auto fallback = Send("urn:x-cast:com.google.cast.setup", "not json");
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_NE(fallback[0].payload_utf8().find("\"ssdp_udn\":\"06F6D846F19A44CE8B3B0611F6AE7509\""), std::string::npos);
    EXPECT_NE(fallback[0].payload_utf8().find("\"requestId\":0"), std::string::npos);
}

TEST_F(SessionTest, RepliesStayValidJsonUnderAGermanLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied before the switch, as in the JSON writer test.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const auto media = Send("urn:x-cast:com.google.cast.media", "{\"type\":\"GET_STATUS\"}");
    // Restored before the first ASSERT: a failing ASSERT returns from the test and would leave the
    // German locale to the tests after it.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(media.size(), 1u);
    EXPECT_NE(media[0].payload_utf8().find("\"level\":1.00,"), std::string::npos);
    // The third argument turns parse errors into a discarded value instead of an exception. A
    // level printed with a decimal comma, as 1,00, would end up here as invalid JSON.
    EXPECT_FALSE(Json::parse(media[0].payload_utf8(), nullptr, false).is_discarded());
}

TEST_F(SessionTest, ConnectNamesTheSenderAndCloseEndsOnlyForTheTransport)
{
    struct Case {
        const char* payload;
        const wchar_t* name;
    };
    // Four ways to a name: no user agent gives the default, an Android agent gives its third
    // comma-separated field, a browser agent gives its Chrome/ token up to the next space, and
    // other text is taken whole. The session is shared by all rows, so each CONNECT must also
    // replace the name before it.
    const Case cases[] = {
        {"{\"type\":\"CONNECT\"}", L"GoogleCast Client"},
        {"{\"type\":\"CONNECT\",\"userAgent\":\"Android CastSDK,12345,Pixel 7,build\"}", L"Pixel 7"},
        {"{\"type\":\"CONNECT\",\"userAgent\":\"Mozilla/5.0 Chrome/120.0.1 Safari\"}", L"Chrome/120.0.1"},
        {"{\"type\":\"CONNECT\",\"userAgent\":\"castv2-client\"}", L"castv2-client"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Send("urn:x-cast:com.google.cast.tp.connection", c.payload).empty());
        std::lock_guard<std::mutex> lock(shared.displayNameLock);
        EXPECT_EQ(shared.displayName, c.name) << c.payload;
    }
    // A token longer than the 511-byte field is cut, not overflowed.
    const std::string longModel(2000, 'm');
    (void)Send("urn:x-cast:com.google.cast.tp.connection",
               "{\"type\":\"CONNECT\",\"userAgent\":\"Android CastSDK,1," + longModel + ",x\"}");
    {
        std::lock_guard<std::mutex> lock(shared.displayNameLock);
        // The model had 2,000 characters; the name keeps the first 511.
        EXPECT_EQ(shared.displayName.size(), 511u);
    }
    (void)Send("urn:x-cast:com.google.cast.tp.connection", "{\"type\":\"CLOSE\"}", "sender-7", "receiver-0");
    // This CLOSE was addressed to receiver-0, so the channel goes on.
    EXPECT_FALSE(session.Ended());
    (void)Send("urn:x-cast:com.google.cast.tp.connection", "{\"type\":\"CONNECT\"}", "sender-7", shared.transportId);
    EXPECT_FALSE(session.Ended()); // no data thread yet
    (void)Send("urn:x-cast:com.google.cast.tp.connection", "{\"type\":\"CLOSE\"}", "sender-7", shared.transportId);
    // Same payload as the earlier CLOSE, but the destination is now the transport id, which is
    // what ends the session.
    EXPECT_TRUE(session.Ended());
}

TEST_F(SessionTest, AStreamingSenderHeardFromOnNoChannelFor10SecondsIsClosed)
{
    const int64_t second = 1000000000LL;
    // Starts away from 0, so that a time of 0 cannot pass for a recent message.
    now = 100 * second;
    (void)Send("urn:x-cast:com.google.cast.tp.heartbeat", "{\"type\":\"PING\"}");
    now += 11 * second;
    // The sender has been silent for 11 s, over the limit, but silence is not judged before the
    // data thread runs.
    EXPECT_FALSE(session.CloseSilentSender()); // not streaming
    shared.dataThreadRunning = true;
    // Set by hand as the start of streaming would; without it the 11 s already passed would count.
    shared.lastHeardNs = now; // streaming starts the clock
    // Any message counts, not only a PONG: a status request each second for 30 s.
    for (int i = 0; i < 30; ++i) {
        // The clock moves 30 s in all. If these requests did not renew the last-heard time, the
        // check would fire after 11 of them.
        now += second;
        (void)Send("urn:x-cast:com.google.cast.receiver", "{\"type\":\"GET_STATUS\"}");
        EXPECT_FALSE(session.CloseSilentSender()) << i;
    }
    EXPECT_FALSE(shared.closed.load());
    now += 10 * second;
    // Exactly 10 s of silence is still allowed.
    EXPECT_FALSE(session.CloseSilentSender());
    // Another channel of the same sender speaking also counts.
    RembrelChannelSession other{shared, [this] { return txt; }, [this] { return now; }};
    const std::string pong = BuildCastMessage("urn:x-cast:com.google.cast.tp.heartbeat", "{\"type\":\"PONG\"}",
                                              "sender-0", "receiver-0", false)
                                 .SerializeAsString();
    std::vector<cast_channel::CastMessage> replies;
    // The second session was built on the same `shared`, so its PONG renews the time that the
    // first session checks.
    other.HandleFrame(reinterpret_cast<const uint8_t*>(pong.data()), pong.size(), replies);
    now += 10 * second;
    EXPECT_FALSE(session.CloseSilentSender());
    // One nanosecond past the 10 s since that PONG is enough.
    now += 1;
    EXPECT_TRUE(session.CloseSilentSender());
    // The verdict is also stored in `shared`, where other channels of this sender can see it.
    EXPECT_TRUE(shared.closed.load());
}

namespace {

// Runs `work` on a thread of the library's own kind: the listener's 1 MiB stack.
void OnLibraryThread(std::function<void()> work)
{
    RembrelThread thread;
    // The work travels through the untyped `argument` pointer and is cast back here to the
    // std::function it came from.
    thread.run = [](void* argument) {
        (*static_cast<std::function<void()>*>(argument))();
        return false;
    };
    thread.argument = &work;
    thread.name = "Orvanti Rembrel listener Thread";
    // A failure returns from this helper alone; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(thread.Start());
    // `work` lives in this call's frame, so the thread has to end before the function returns.
    thread.Join();
}

// {"type":"GET_STATUS","x":V} where V nests `depth` levels of `open`/`close`.
std::string StatusRequestNesting(const std::string& open, const std::string& close, size_t depth)
{
    // Depth 2 with "[" and "]" gives {"type":"GET_STATUS","x":[[0]]}. Built by loops, not
    // recursion, so any depth can be written without using up the stack of the caller.
    std::string text = "{\"type\":\"GET_STATUS\",\"x\":";
    // The last 2 are the "0" in the middle and the closing brace.
    text.reserve(text.size() + depth * (open.size() + close.size()) + 2);
    for (size_t i = 0; i < depth; ++i)
        text += open;
    text += "0";
    for (size_t i = 0; i < depth; ++i)
        text += close;
    return text + "}";
}

// {"type":"GET_STATUS","x":{"0":0,"1":0,...}} with `members` members in x.
std::string StatusRequestWithMembers(size_t members)
{
    // Two members give {"type":"GET_STATUS","x":{"0":0,"1":0}}. The keys are all different, so
    // none of them replaces an earlier one.
    std::string text = "{\"type\":\"GET_STATUS\",\"x\":{";
    for (size_t i = 0; i < members; ++i)
        text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    return text + "}}";
}

} // namespace

TEST_F(SessionTest, PayloadsTooDeepOrTooWideAreDroppedOnTheListenersStack)
{
    const std::string receiver = "urn:x-cast:com.google.cast.receiver";
    struct Case {
        const char* what;
        std::string payload;
        bool answered;
    };
    // The outer object is one level: 63 more is the deepest accepted.
    const Case cases[] = {
        {"63 arrays", StatusRequestNesting("[", "]", 63), true},
        {"64 arrays", StatusRequestNesting("[", "]", 64), false},
        {"63 objects", StatusRequestNesting("{\"a\":", "}", 63), true},
        {"32,000 arrays (64 KB)", StatusRequestNesting("[", "]", 32000), false},
        {"10,650 objects (64 KB)", StatusRequestNesting("{\"a\":", "}", 10650), false},
        // Each member is looked up among the earlier ones: wide objects are refused too.
        {"an object of 256 members", StatusRequestWithMembers(256), true},
        {"an object of 257 members", StatusRequestWithMembers(257), false},
        {"an object of 7,000 members (64 KB)", StatusRequestWithMembers(7000), false},
    };
    // Has its own shared state, standing for a different sender that must not be affected by the
    // refused payloads.
    RembrelChannelShared otherShared;
    RembrelChannelSession other{otherShared, [this] { return txt; }, [this] { return now; }};
    // The lambda works on this test's objects by reference. No lock is needed, since this thread
    // waits in Join until the work is done.
    OnLibraryThread([&] {
        for (const Case& c : cases) {
            // Proves that each payload would fit into a frame, with 256 bytes left for ids and
            // namespace. The refusals therefore come from depth or width, not from the frame
            // limit.
            EXPECT_LT(c.payload.size(), size_t{CastFrameReader::kMaxFrameBytes} - 256) << c.what;
            // A refused payload gives no reply at all, not an error message.
            EXPECT_EQ(Send(receiver, c.payload).size(), c.answered ? 1u : 0u) << c.what;
        }
        // The channel and a second one still answer.
        EXPECT_EQ(Send(receiver, "{\"type\":\"GET_STATUS\"}").size(), 1u);
        const std::string ping = BuildCastMessage("urn:x-cast:com.google.cast.tp.heartbeat", "{\"type\":\"PING\"}",
                                                  "sender-0", "receiver-0", false)
                                     .SerializeAsString();
        std::vector<cast_channel::CastMessage> replies;
        other.HandleFrame(reinterpret_cast<const uint8_t*>(ping.data()), ping.size(), replies);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].payload_utf8(), "{\"type\":\"PONG\"}");
    });
}

TEST_F(SessionTest, AvailabilityIsAnsweredForTheFirst64AppIdsOnly)
{
    // The ids run from 100000 to 109999, about 90 KB of text. That is more than the frame reader
    // accepts, but Send goes straight to HandleFrame, so the cap on ids is tested by itself.
    std::string ids;
    for (int i = 0; i < 10000; ++i)
        ids += (i ? ",\"" : "\"") + std::to_string(100000 + i) + "\"";
    // The mirroring id twice among the first ones, a non-string skipped.
    const auto replies = Send("urn:x-cast:com.google.cast.receiver",
                              "{\"type\":\"GET_APP_AVAILABILITY\",\"requestId\":1,\"appId\":[\"0F5096E8\",7,"
                              "\"0F5096E8\","
                                  + ids + "]}");
    ASSERT_EQ(replies.size(), 1u);
    const Json reply = Json::parse(replies[0].payload_utf8());
    const Json& availability = reply["availability"];
    // 64 ids read: the mirroring id twice and the first 62 of the others.
    ASSERT_EQ(availability.size(), 63u);
    EXPECT_EQ(availability.begin().key(), "0F5096E8");
    EXPECT_EQ(availability["0F5096E8"], "APP_AVAILABLE");
    // Ids 100000 to 100061 are the 62 that fit, so 100062 is the first one left out.
    EXPECT_EQ(availability["100061"], "APP_UNAVAILABLE");
    EXPECT_FALSE(availability.contains("100062"));
    // The answer has to travel in one frame too, and the cap keeps it below the limit however long
    // the request was.
    EXPECT_LT(replies[0].payload_utf8().size(), size_t{CastFrameReader::kMaxFrameBytes});
}
