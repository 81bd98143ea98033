// The OFFER read into stream settings, the ANSWER texts, the datagram routing
// and the receiver namespace's replies, without sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/googlecast/RembrelCastFrame.h"
#include "libs/googlecast/RembrelChannelSession.h"
#include "libs/googlecast/RembrelDatagramRoute.h"
#include "libs/googlecast/RembrelMirroringOffer.h"
#include "libs/googlecast/RembrelReceiverStatus.h"

using namespace orvanti::rembrel::sdk;

namespace {

// Checks the parts of the mirroring handshake that turn text or bytes into decisions. Helpers
// build OFFER JSON from stream fragments and return the settings read from it, which tests compare
// directly or pass on to the answer text and the playability check. A table of raw packets covers
// routing by SSRC. The receiver namespace tests push serialized messages through a session whose
// control object and send callback write to one event list, so reply text and the order of side
// effects can both be checked.
struct Read {
    MirroringOffer offer;
    FrameReceiverSettings audio;
    FrameReceiverSettings video;
    int32_t width = 0;
    int32_t height = 0;
};

// The extra text goes ahead of supportedStreams, so it must end with a comma, while streams is a
// comma-separated list of JSON objects.
Read ReadOffer(const std::string& streams, const std::string& extra = "")
{
    Read r;
    const Json payload = Json::parse("{\"type\":\"OFFER\",\"seqNum\":4,\"offer\":{" + extra
                                     + "\"supportedStreams\":[" + streams + "]}}");
    ReadMirroringOffer(payload, &r.offer, &r.audio, &r.video, &r.width, &r.height);
    return r;
}

// The more text follows the standard keys and must begin with a comma.
std::string Audio(const std::string& codec, const std::string& more = "")
{
    return "{\"type\":\"audio_source\",\"index\":0,\"codecName\":\"" + codec
           + "\",\"ssrc\":1000,\"rtpPayloadType\":127,\"targetDelay\":400,\"timeBase\":\"1/48000\","
             "\"sampleRate\":48000,\"channels\":2"
           + more + "}";
}

// The larger resolution comes second, so a reader that took the first entry would report 640x360
// instead of the expected 1280x720.
std::string Video(const std::string& codec, const std::string& more = "")
{
    return "{\"type\":\"video_source\",\"index\":1,\"codecName\":\"" + codec
           + "\",\"ssrc\":2000,\"rtpPayloadType\":96,\"targetDelay\":400,\"timeBase\":\"1/90000\""
             ",\"resolutions\":[{\"width\":640,\"height\":360},{\"width\":1280,\"height\":720}]"
           + more + "}";
}

TEST(MirroringOffer, ChoosesTheFirstStreamOfEachKind)
{
    // Both streams of a kind share index and SSRC, so the codec is what shows that the first one
    // won.
    const Read r = ReadOffer(Audio("opus") + "," + Audio("aac") + "," + Video("vp8", ",\"maxFrameRate\":\"30000/1001\"")
                                 + "," + Video("h264"),
                             "\"udpPort\":5000,");
    EXPECT_EQ(r.offer.seqNum, 4);
    EXPECT_EQ(r.offer.senderUdpPort, 5000);
    EXPECT_EQ(r.offer.audioIndex, 0);
    EXPECT_EQ(r.offer.videoIndex, 1);
    EXPECT_EQ(r.audio.codec, kCodecOpus);
    EXPECT_EQ(r.audio.senderSsrc, 1000u);
    EXPECT_EQ(r.audio.receiverSsrc, 1001u);
    EXPECT_EQ(r.audio.rtpTimebase, 48000);
    EXPECT_EQ(r.audio.rtpPayloadType, 127);
    EXPECT_EQ(r.audio.maxDelayMs, 400);
    EXPECT_EQ(r.audio.sampleRate, 48000);
    EXPECT_EQ(r.audio.channels, 2);
    EXPECT_EQ(r.audio.targetFrameRate, 100.0);
    EXPECT_EQ(r.video.codec, kCodecVp8);
    EXPECT_EQ(r.video.rtpTimebase, 90000);
    // 30000 / 1001 is about 29.97, and the fraction is dropped.
    EXPECT_EQ(r.video.targetFrameRate, 29.0);
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.height, 720);
    // The text is compared whole, so key order and the space after receiverGetStatus matter. The
    // SSRCs are the receiver's, each the sender's plus one.
    EXPECT_EQ(AnswerText(r.offer, r.audio, r.video, 54028),
              "{\"answer\":{\"castMode\":\"mirroring\",\"receiverGetStatus\":true, \"receiverRtcpEventLog\":[0,1],"
              "\"sendIndexes\":[0,1],\"ssrcs\":[1001,2001],\"udpPort\":54028},\"result\":\"ok\",\"seqNum\":4,"
              "\"type\":\"ANSWER\"}");
}

TEST(MirroringOffer, CodecNames)
{
    // Unknown names fall back to 3 for audio and 7 for video, the same values as aac and h264. The
    // AAC row therefore cannot tell a match from the fallback.
    const struct {
        const char* name;
        int32_t audio;
        int32_t video;
    } cases[] = {{"aac", 3, 7}, {"opus", 1, 7}, {"pcm", 2, 7}, {"remote", 4, 8}, {"h264", 3, 7},
                 {"vp8", 3, 6},  {"", 3, 7},     {"AAC", 3, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(AudioCodecFromName(c.name), c.audio) << c.name;
        EXPECT_EQ(VideoCodecFromName(c.name), c.video) << c.name;
    }
}

// Out-of-range numbers and unusable time bases skip the stream; the next
// stream of that kind may still be chosen.
TEST(MirroringOffer, UnusableStreamsAreSkipped)
{
    // Each row after the first repeats one key of a valid stream. SSRC 4294967295 is the largest
    // 32-bit value and is accepted, while one more is refused. Payload type 128 no longer fits in
    // 7 bits, nor target delay 65536 in 16.
    const struct {
        const char* more;
        bool chosen;
    } cases[] = {
        {"", true},
        {",\"ssrc\":4294967295", true},
        {",\"ssrc\":4294967296", false},
        {",\"ssrc\":-1", false},
        {",\"ssrc\":1e300", false},
        {",\"ssrc\":\"12\"", false},
        {",\"rtpPayloadType\":128", false},
        {",\"rtpPayloadType\":-1", false},
        {",\"targetDelay\":65536", false},
        {",\"timeBase\":\"1/0\"", false},
        {",\"timeBase\":\"1/-90000\"", false},
        {",\"timeBase\":\"fast\"", false},
        {",\"timeBase\":\"1/99999999999\"", false},
    };
    for (const auto& c : cases) {
        // nlohmann keeps the last of repeated keys, so `more` overrides.
        const Read r = ReadOffer(Video("h264", c.more));
        EXPECT_EQ(r.offer.videoIndex, c.chosen ? 1 : -1) << c.more;
        // Both streams have index 1, so the codec tells which was taken: vp8 means the first was
        // skipped.
        const Read second = ReadOffer(Video("h264", c.more) + "," + Video("vp8"));
        EXPECT_EQ(second.video.codec, c.chosen ? kCodecH264 : kCodecVp8) << c.more;
    }
    // An out-of-range port refuses the whole offer: the stream itself is usable, yet the index
    // stays -1.
    EXPECT_EQ(ReadOffer(Video("h264"), "\"udpPort\":65536,").offer.videoIndex, -1);
    // One more than the largest SSRC wraps around to 0 in 32 bits.
    EXPECT_EQ(ReadOffer(Video("h264", ",\"ssrc\":4294967295")).video.receiverSsrc, 0u);
}

TEST(MirroringOffer, FrameRateAndKeys)
{
    // Rates are cut to whole frames. A zero divisor or unreadable text gives 30, as does the
    // missing key checked below.
    const struct {
        const char* rate;
        double fps;
    } rates[] = {{"30000/1000", 30.0}, {"30000/1001", 29.0}, {"30/0", 30.0}, {"x", 30.0}, {"60/1", 60.0}};
    for (const auto& c : rates)
        EXPECT_EQ(ReadOffer(Video("h264", std::string(",\"maxFrameRate\":\"") + c.rate + "\"")).video.targetFrameRate,
                  c.fps)
            << c.rate;
    EXPECT_EQ(ReadOffer(Video("h264")).video.targetFrameRate, 30.0);

    const std::string key32 = "00112233445566778899aabbccddeeff";
    // The 32 hex digits decode to 16 bytes ending in 0xff. Dropping one leaves 31, which cannot
    // form whole bytes, so the mask stays empty while the key is still read.
    Read r = ReadOffer(Audio("aac", ",\"aesKey\":\"" + key32 + "\",\"aesIvMask\":\"" + key32.substr(1) + "\""));
    EXPECT_EQ(r.audio.aesKey.size(), 16u);
    EXPECT_EQ(r.audio.aesKey[15], 0xff);
    EXPECT_TRUE(r.audio.aesIvMask.empty());
}

TEST(MirroringOffer, OneStreamAnswersAndPlayability)
{
    Read r = ReadOffer(Audio("aac"));
    EXPECT_EQ(AnswerText(r.offer, r.audio, r.video, 54030),
              "{\"answer\":{\"castMode\":\"mirroring\",\"receiverGetStatus\":true, \"receiverRtcpEventLog\":[0],"
              "\"sendIndexes\":[0],\"ssrcs\":[1001],\"udpPort\":54030},\"result\":\"ok\",\"seqNum\":4,"
              "\"type\":\"ANSWER\"}");
    EXPECT_TRUE(OfferHasPlayableStream(r.offer, r.audio, r.video));
    // SSRCs print as signed 32-bit numbers.
    r = ReadOffer(Video("h264", ",\"ssrc\":4000000000"));
    // 4000000000 plus one, less 4294967296, is -294967295.
    EXPECT_NE(AnswerText(r.offer, r.audio, r.video, 1).find("\"ssrcs\":[-294967295]"), std::string::npos);

    // Being chosen is not enough: pcm is a known codec but does not count as playable.
    EXPECT_FALSE(OfferHasPlayableStream(ReadOffer(Audio("pcm")).offer, ReadOffer(Audio("pcm")).audio, {}));
    const Read none = ReadOffer("{\"type\":\"text_source\"}");
    EXPECT_FALSE(OfferHasPlayableStream(none.offer, none.audio, none.video));
    EXPECT_EQ(ErrorAnswerText(9), "{\"result\":\"error\",\"seqNum\":9,\"type\":\"ANSWER\"}");
}

TEST(DatagramRoute, BySsrcAtTheRightOffset)
{
    const uint32_t video = 2000, audio = 1000;
    // The second byte selects the layout. With 200 or 194 the big-endian SSRC is at offset 4, so a
    // tail of 0x07 0xd0 gives 2000. With 96 it is at offset 8, so ten bytes are too few. The 211
    // row holds the audio SSRC at offset 4 and must still be invalid. Invalid datagrams report
    // SSRC 0, unknown ones the SSRC found.
    const struct {
        std::vector<uint8_t> bytes;
        DatagramRoute route;
        uint32_t ssrc;
    } cases[] = {
        {{0x80, 96, 0, 0, 0, 0, 0, 0, 0, 0}, DatagramRoute::kInvalid, 0},
        {{0x80, 200, 0, 0, 0, 0, 0x07, 0xd0}, DatagramRoute::kVideo, 2000},
        {{0x80, 194, 0, 0, 0, 0, 0x03, 0xe8}, DatagramRoute::kAudio, 1000},
        {{0x80, 211, 0, 0, 0, 0, 0x03, 0xe8}, DatagramRoute::kInvalid, 0},
        {{0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0x07, 0xd0}, DatagramRoute::kVideo, 2000},
        {{0x80, 96, 0, 1, 0, 0, 0, 0, 0xee, 0x6b, 0x28, 0x00}, DatagramRoute::kUnknownSsrc, 4000000000u},
    };
    for (const auto& c : cases) {
        const RoutedDatagram r = RouteDatagram(c.bytes.data(), c.bytes.size(), video, audio);
        EXPECT_EQ(r.route, c.route) << c.bytes.size();
        EXPECT_EQ(r.ssrc, c.ssrc) << c.bytes.size();
    }
}

// Stops are logged to the list that the fixture's send callback also writes to, so their relative
// order can be asserted. Starting returns a fixed answer and logs nothing.
class RecordingControl : public RembrelMirroringControl {
public:
    void StopMirroring() override { events.push_back("stop"); }
    std::string StartMirroring(const Json&) override { return "{\"type\":\"ANSWER\"}"; }
    std::vector<std::string> events;
};

class ReceiverNamespaceTest : public ::testing::Test {
protected:
    // Hands the serialized message to HandleFrame without a length prefix and returns what it left
    // in replies. Messages sent through the callback appear in control.events instead.
    std::vector<cast_channel::CastMessage> Send(const std::string& payload, const std::string& destination = "receiver-0")
    {
        const auto message = BuildCastMessage("urn:x-cast:com.google.cast.receiver", payload, "sender-3", destination,
                                              false);
        const std::string body = message.SerializeAsString();
        std::vector<cast_channel::CastMessage> replies;
        session.HandleFrame(reinterpret_cast<const uint8_t*>(body.data()), body.size(), replies);
        return replies;
    }

    // Must stay declared before session: members are built in order, and session is given shared
    // and the address of control. Changes a test makes to shared later are seen by the session.
    RembrelChannelShared shared;
    RecordingControl control;
    RembrelChannelSession session{shared, {}, [] { return int64_t{0}; }, &control,
                                  [this](std::vector<cast_channel::CastMessage>& m) {
                                      for (const auto& r : m)
                                          control.events.push_back("sent " + r.namespace_());
                                      m.clear();
                                  }};
};

TEST_F(ReceiverNamespaceTest, StatusRequestIdsAndMirroringState)
{
    shared.transportId = "T";
    // Stops after requestId so each row can append its own id. The step is the float 0.05 widened
    // to double.
    const std::string idle = "{\"status\":{\"applications\":[{\"appId\":\"E8C28D3C\",\"displayName\":\"Backdrop\","
                             "\"namespaces\":[{\"name\":\"urn:x-cast:com.google.cast.receiver\"},{\"name\":"
                             "\"urn:x-cast:com.google.cast.debug\"},{\"name\":\"urn:x-cast:com.google.cast.remoting\"}],"
                             "\"sessionId\":\"T\",\"statusText\":\"\",\"transportId\":\"T\"}],\"volume\":{"
                             "\"controlType\":\"attenuation\",\"level\":1,\"stepInterval\":0.05000000074505806,"
                             "\"muted\":false}},\"requestId\":";
    // The id keeps its JSON type: 3 stays bare and abc stays quoted, while a missing id becomes an
    // empty string. The last request starts with a UTF-8 byte order mark, which must not stop it
    // from being parsed.
    const struct {
        const char* request;
        const char* id;
    } cases[] = {{"{\"type\":\"GET_STATUS\",\"requestId\":3}", "3"},
                 {"{\"requestId\":\"abc\",\"type\":\"GET_STATUS\"}", "\"abc\""},
                 {"\xEF\xBB\xBF{\"type\":\"GET_STATUS\"}", "\"\""}};
    for (const auto& c : cases) {
        const auto replies = Send(c.request);
        ASSERT_EQ(replies.size(), 1u) << c.request;
        EXPECT_EQ(replies[0].payload_utf8(), idle + c.id + ",\"type\":\"RECEIVER_STATUS\"}");
        EXPECT_EQ(replies[0].source_id(), "receiver-0");
        EXPECT_EQ(replies[0].destination_id(), "sender-3");
    }
    // JSON that is not an object gets no reply, not even an error.
    EXPECT_TRUE(Send("[1]").empty());
    EXPECT_TRUE(Send("{\"type\":\"SET_VOLUME\"}").empty());

    // Mirroring is reported only for the mirroring app while streaming.
    shared.dataThreadRunning = true;
    // The flag alone is not enough: nothing has been launched yet, so the idle status is still
    // expected.
    EXPECT_EQ(Send("{\"type\":\"GET_STATUS\"}")[0].payload_utf8().find("Backdrop") != std::string::npos, true);
    ASSERT_EQ(Send("{\"type\":\"LAUNCH\",\"appId\":\"0F5096E8\",\"requestId\":1}").size(), 2u);
    const auto mirroring = Send("{\"type\":\"GET_STATUS\",\"requestId\":2}", "web-5");
    EXPECT_EQ(mirroring[0].source_id(), "web-5");
    // Here the step is the double 0.05 printed to 17 significant digits, unlike the widened float
    // in the idle text.
    EXPECT_NE(mirroring[0].payload_utf8().find("\"statusText\":\"Casting\",\"transportId\":\"T\"}],\"isActiveInput\":"
                                               "true,\"volume\":{\"controlType\":\"attenuation\",\"level\":1,"
                                               "\"stepInterval\":0.050000000000000003"),
              std::string::npos)
        << mirroring[0].payload_utf8();
}

TEST_F(ReceiverNamespaceTest, LaunchAvailabilityAndStop)
{
    // The steps share one session, so their order matters. A refused launch leaves the idle
    // application in place.
    auto replies = Send("{\"type\":\"LAUNCH\",\"appId\":\"12345678\",\"requestId\":5}");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].payload_utf8(), "{\"requestId\":5,\"type\":\"LAUNCH_ERROR\",\"reason\":\"NOT_FOUND\"}");
    EXPECT_EQ(replies[0].destination_id(), "*");
    EXPECT_EQ(session.ApplicationId(), "E8C28D3C");

    replies = Send("{\"type\":\"LAUNCH\",\"appId\":\"674A0243\",\"requestId\":6}");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_NE(replies[0].payload_utf8().find("\"appId\":\"674A0243\",\"appType\":\"WEB\""), std::string::npos);
    EXPECT_EQ(replies[1].namespace_(), "urn:x-cast:com.google.cast.tp.heartbeat");
    EXPECT_EQ(replies[1].payload_utf8(), "{\"type\":\"PING\"}");
    EXPECT_EQ(session.ApplicationId(), "674A0243");

    // The number 7 is skipped and the repeated id gives one entry, so four elements yield two.
    replies = Send("{\"type\":\"GET_APP_AVAILABILITY\",\"requestId\":8,\"appId\":[\"0F5096E8\",\"E8C28D3C\",7,"
                   "\"0F5096E8\"]}");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].payload_utf8(), "{\"requestId\":8,\"responseType\":\"GET_APP_AVAILABILITY\",\"availability\":{"
                                         "\"0F5096E8\":\"APP_AVAILABLE\",\"E8C28D3C\":\"APP_UNAVAILABLE\"}}");
    EXPECT_EQ(Send("{\"type\":\"GET_APP_AVAILABILITY\"}")[0].payload_utf8(),
              "{\"requestId\":\"\",\"responseType\":\"GET_APP_AVAILABILITY\",\"availability\":{}}");

    // A receiver message goes out through the callback before mirroring stops. Comparing the whole
    // list also shows that the earlier launches sent nothing that way. The CLOSE comes back in
    // replies, and the ended session keeps its application id.
    replies = Send("{\"type\":\"STOP\",\"requestId\":9}");
    EXPECT_EQ(control.events,
              (std::vector<std::string>{"sent urn:x-cast:com.google.cast.receiver", "stop"}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].payload_utf8(), "{\"type\":\"CLOSE\",\"reasonCode\":0}");
    EXPECT_TRUE(session.Ended());
    EXPECT_EQ(session.ApplicationId(), "674A0243");
}

} // namespace
