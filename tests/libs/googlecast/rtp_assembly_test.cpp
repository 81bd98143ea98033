// RTP packets with the Cast header: parsing, counter expansion, frame
// dependencies, missing packets and the choice of the next frame.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "libs/googlecast/RembrelFrameAssembler.h"
#include "libs/googlecast/RembrelRtpParser.h"

using namespace orvanti::rembrel::sdk;

namespace {

// Follows received media from bytes to feedback. Packet serialises an RTP packet with the Cast
// header for the parser tests, while Header() builds an already parsed header, so the frame and
// feedback tests do not depend on the parser. Add() passes such headers to a FrameAssembler, whose
// FeedbackBuilder sends acknowledgements and lists of missing packets to a recording sink. Time is
// a manual clock in microseconds, so the pacing limits can be hit exactly. Tests take a frame
// first and release it afterwards, because taking does not move the release point.
constexpr uint32_t kSsrc = 0x11223344;
constexpr uint8_t kPayloadType = 96;

// The defaults describe a valid packet of 18 bytes: 12 of RTP header and 6 of Cast header. Setting
// a reference adds one byte, and tests change single fields from there.
struct Packet {
    uint8_t first = 0x80;
    uint8_t payloadType = kPayloadType;
    uint32_t timestamp = 0;
    uint32_t ssrc = kSsrc;
    bool key = false;
    int reference = -1; // -1: no reference byte
    uint8_t frame = 0;
    uint16_t packetId = 0;
    uint16_t maxPacketId = 0;
    std::vector<std::vector<uint8_t>> extensions; // each: type-and-size word then data
    std::vector<uint8_t> payload;

    std::vector<uint8_t> Bytes() const
    {
        // The sequence number is always 1, as the parser tests do not look at it.
        std::vector<uint8_t> b = {first, payloadType, 0, 1};
        for (uint32_t v : {timestamp, ssrc})
            for (int s = 24; s >= 0; s -= 8)
                b.push_back(static_cast<uint8_t>(v >> s));
        // The top bit marks a key frame, the next one says that a reference byte follows, and the
        // low bits carry the number of extensions.
        b.push_back(static_cast<uint8_t>((key ? 0x80 : 0) | (reference >= 0 ? 0x40 : 0) | extensions.size()));
        b.push_back(frame);
        for (uint16_t v : {packetId, maxPacketId}) {
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v));
        }
        if (reference >= 0)
            b.push_back(static_cast<uint8_t>(reference));
        for (const auto& e : extensions)
            b.insert(b.end(), e.begin(), e.end());
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    }
};

// Hands out the payload's size but not its pointer, which would point into the local byte vector
// and dangle after the return.
bool Parse(RtpParser& parser, const Packet& p, CastRtpHeader* h, size_t* payloadSize = nullptr)
{
    const auto bytes = p.Bytes();
    const uint8_t* payload = nullptr;
    size_t size = 0;
    const bool ok = parser.Parse(bytes.data(), bytes.size(), h, &payload, &size);
    if (payloadSize)
        *payloadSize = size;
    return ok;
}

TEST(RtpParser, AcceptsAndRefusesPackets)
{
    Packet base;
    // With the reference byte the packet has 19 bytes, so cutting a single one cuts into the
    // header.
    base.reference = 0;
    // Two rows need care. With two CSRCs announced, the two payload bytes are still found right
    // after the 19-byte header, so the count is accepted but no bytes are skipped for it. Without
    // a reference byte the header is 18 bytes, so the same total of 19 holds one byte of payload.
    const struct {
        const char* what;
        Packet packet;
        int cut; // bytes removed from the end
        bool ok;
        size_t payload;
    } cases[] = {
        {"19 bytes, no payload", base, 0, true, 0},
        {"18 bytes", base, 1, false, 0},
        {"extension bit", [&] { Packet p = base; p.first = 0x90; return p; }(), 0, false, 0},
        {"version 1", [&] { Packet p = base; p.first = 0x40; return p; }(), 0, false, 0},
        {"two CSRCs", [&] { Packet p = base; p.first = 0x82; p.payload = {1, 2}; return p; }(), 0, true, 2},
        {"other payload type", [&] { Packet p = base; p.payloadType = 97; return p; }(), 0, false, 0},
        {"other SSRC", [&] { Packet p = base; p.ssrc = 5; return p; }(), 0, false, 0},
        {"max below id", [&] { Packet p = base; p.packetId = 2; p.maxPacketId = 1; return p; }(), 0, false, 0},
        {"max equals id", [&] { Packet p = base; p.packetId = 2; p.maxPacketId = 2; return p; }(), 0, true, 0},
        {"latency extension", [&] { Packet p = base; p.extensions = {{0x04, 0x02, 0x01, 0x2c}}; return p; }(), 0, true, 0},
        {"short latency extension", [&] { Packet p = base; p.extensions = {{0x04, 0x01, 0x01}}; return p; }(), 0, false, 0},
        {"other extension skipped", [&] { Packet p = base; p.extensions = {{0x08, 0x03, 9, 9, 9}}; p.payload = {7}; return p; }(), 0, true, 1},
        {"extension past the end", [&] { Packet p = base; p.extensions = {{0x08, 0x03, 9, 9, 9}}; return p; }(), 1, false, 0},
        {"extension header missing", [&] { Packet p = base; p.extensions = {{0x08}}; return p; }(), 0, false, 0},
        {"no reference byte, 19 bytes", [&] { Packet p = base; p.reference = -1; p.payload = {5}; return p; }(), 0, true, 1},
    };
    for (const auto& c : cases) {
        RtpParser parser(kSsrc, kPayloadType);
        auto bytes = c.packet.Bytes();
        bytes.resize(bytes.size() - static_cast<size_t>(c.cut));
        CastRtpHeader h;
        const uint8_t* payload = nullptr;
        // Starts at a value that no row expects, so an accepted packet without payload must really
        // set it to 0.
        size_t size = 99;
        EXPECT_EQ(parser.Parse(bytes.data(), bytes.size(), &h, &payload, &size), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(size, c.payload) << c.what;
            // The payload must reach exactly to the end of the packet, which also proves that it
            // starts after the extensions.
            EXPECT_EQ(payload + size, bytes.data() + bytes.size()) << c.what;
        }
    }
    RtpParser parser(kSsrc, kPayloadType);
    CastRtpHeader h;
    Packet p = base;
    // The first two bytes hold a 6-bit type and a 10-bit size: 0x0402 is type 1 with 2 bytes. The
    // data 0x012c is 300, the playout delay in ms checked below.
    p.extensions = {{0x04, 0x02, 0x01, 0x2c}};
    ASSERT_TRUE(Parse(parser, p, &h));
    EXPECT_EQ(h.newPlayoutDelayMs, 300);
    EXPECT_EQ(h.extensionCount, 1);
}

TEST(RtpParser, ExpandsCounters)
{
    // The result is the number nearest to the reference that has the given low bits. From -1, 200
    // becomes -56 because that is 55 away and not 201. 126 stays as it is, at distance 127, while
    // for 127 both candidates are 128 away and the lower one, -129, wins. At INT64_MAX the result
    // wraps to INT64_MIN.
    const struct {
        int64_t reference;
        uint64_t truncated;
        int bits;
        int64_t expanded;
    } cases[] = {
        {0, 0x90000000u, 32, -0x70000000LL},
        {-0x70000000LL, 0x90000000u + 3000u, 32, -0x70000000LL + 3000},
        {-1, 200, 8, -56},
        {-1, 0, 8, 0},
        {-1, 126, 8, 126},
        {-1, 127, 8, -129},
        {254, 1, 8, 257},
        {300, 250, 8, 250},
        {INT64_MAX, 0, 8, INT64_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandTruncated(c.reference, c.truncated, c.bits), c.expanded) << c.reference << " " << c.truncated;

    RtpParser parser(kSsrc, kPayloadType);
    CastRtpHeader h;
    Packet p;
    p.timestamp = 0x90000000u;
    // The first frame id is expanded from -1, so 200 becomes 200 - 256 = -56. Without a reference
    // byte a delta frame refers to the one before it, -57.
    p.frame = 200;
    p.payload = {1};
    ASSERT_TRUE(Parse(parser, p, &h));
    EXPECT_EQ(h.rtpTimestamp, -0x70000000LL);
    EXPECT_EQ(h.frameId, -56);
    EXPECT_EQ(h.referenceFrameId, -57);
    // A refused packet leaves the parser where it was.
    p.ssrc = 1;
    ASSERT_FALSE(Parse(parser, p, &h));
    p.ssrc = kSsrc;
    p.timestamp += 3000;
    p.frame = 201;
    ASSERT_TRUE(Parse(parser, p, &h));
    EXPECT_EQ(h.rtpTimestamp, -0x70000000LL + 3000);
    EXPECT_EQ(h.frameId, -55);
}

// Without an explicit reference, a key frame refers to itself and another frame to its
// predecessor. Passing the frame's own id with key false makes an independent frame.
CastRtpHeader Header(int64_t frame, uint16_t packet, uint16_t max, bool key = false, int64_t reference = kNullFrameId)
{
    CastRtpHeader h;
    h.frameId = frame;
    h.packetId = packet;
    h.maxPacketId = max;
    h.keyFrame = key;
    h.referenceFrameId = reference == kNullFrameId ? (key ? frame : frame - 1) : reference;
    return h;
}

class ManualClock : public TickClock {
public:
    int64_t Now() override { return now; }
    int64_t now = 1'000'000;
};

// Keeps a copy of each message, so tests can check the number of messages as well as their
// contents.
class RecordingSink : public RtpPayloadFeedback {
public:
    void SendCastFeedback(const CastFeedbackMessage& m) override { sent.push_back(m); }
    std::vector<CastFeedbackMessage> sent;
};

// An assembler with its clock and feedback sink.
struct Stream {
    // The clock and the sink are declared before the assembler, which receives their addresses:
    // they are built before it and destroyed after it.
    ManualClock clock;
    RecordingSink sink;
    FrameAssembler assembler{&clock, &sink, kSsrc};
};

// Returns what AddPacket reports: true once this packet has completed its frame. The single
// default byte is enough for tests that look at ids alone.
bool Add(FrameAssembler& a, const CastRtpHeader& h, bool* duplicate = nullptr, std::vector<uint8_t> bytes = {1})
{
    bool d = false;
    const bool complete = a.AddPacket(bytes.data(), bytes.size(), h, &d);
    if (duplicate)
        *duplicate = d;
    return complete;
}

TEST(PartialFrame, DependencyMissingSetAndRefusals)
{
    // The key flag decides first. Without it, a frame that refers to itself is independent and one
    // that refers to another is dependent.
    const struct {
        CastRtpHeader header;
        int32_t dependency;
    } cases[] = {
        {Header(4, 0, 0, true), EncodedFrame::kKey},
        {Header(4, 0, 0, false), EncodedFrame::kDependent},
        {Header(4, 0, 0, false, 4), EncodedFrame::kIndependent},
    };
    for (const auto& c : cases) {
        PartialFrame f;
        const uint8_t byte = 9;
        ASSERT_EQ(f.AddPacket(&byte, 1, c.header), PartialFrame::AddResult::kAdded);
        EncodedFrame e;
        ASSERT_TRUE(f.Assemble(&e));
        EXPECT_EQ(e.dependency, c.dependency);
        EXPECT_EQ(e.frameId, 4);
    }

    PartialFrame f;
    const uint8_t a[] = {1, 2}, b[] = {3};
    // The packets arrive out of order, 2 before 0. The first one fixes the frame id, 9, and the
    // last packet id, 3.
    EXPECT_EQ(f.AddPacket(b, 1, Header(9, 2, 3)), PartialFrame::AddResult::kAdded);
    EXPECT_EQ(f.AddPacket(a, 2, Header(9, 0, 3)), PartialFrame::AddResult::kAdded);
    EXPECT_EQ(f.AddPacket(a, 2, Header(9, 0, 3)), PartialFrame::AddResult::kDuplicate);
    EXPECT_EQ(f.AddPacket(a, 2, Header(8, 1, 3)), PartialFrame::AddResult::kOtherFrame);
    // Packet 4 lies above the last id set by the first packet, and the larger maximum in its own
    // header does not raise that.
    EXPECT_EQ(f.AddPacket(a, 2, Header(9, 4, 4)), PartialFrame::AddResult::kBeyondLastPacket);
    // True stops at the highest packet seen, 2, so just 1 is missing. False goes on to the last
    // packet and adds 3, and the second argument limits how many ids are returned.
    EXPECT_EQ(f.MissingPackets(true), (std::set<uint16_t>{1}));
    EXPECT_EQ(f.MissingPackets(false), (std::set<uint16_t>{1, 3}));
    EXPECT_EQ(f.MissingPackets(false, 1), (std::set<uint16_t>{1}));

    // A frame announcing 65536 packets costs what is reported, not more.
    PartialFrame huge;
    ASSERT_EQ(huge.AddPacket(b, 1, Header(1, 5, 65535)), PartialFrame::AddResult::kAdded);
    const auto first = huge.MissingPackets(false, 900);
    ASSERT_EQ(first.size(), 900u);
    EXPECT_EQ(*first.begin(), 0);
    // Packet 5 is present, so 900 missing ids run from 0 to 900 with 5 left out.
    EXPECT_EQ(*first.rbegin(), 900);
    EXPECT_EQ(huge.MissingPackets(false).size(), 65535u);
    EncodedFrame e;
    EXPECT_FALSE(f.Assemble(&e));
    EXPECT_EQ(f.AddPacket(a, 1, Header(9, 1, 3)), PartialFrame::AddResult::kAdded);
    EXPECT_EQ(f.AddPacket(b, 1, Header(9, 3, 3)), PartialFrame::AddResult::kAdded);
    ASSERT_TRUE(f.Assemble(&e));
    // The data is joined by packet id, not by arrival: {1, 2}, then {1}, {3} and {3}.
    EXPECT_EQ(e.data, (std::vector<uint8_t>{1, 2, 1, 3, 3}));
}

TEST(FrameAssembler, WaitsForKeyFrameThenReleasesInOrder)
{
    Stream aStream;
    FrameAssembler& a = aStream.assembler;
    EncodedFrame e;
    bool isNext = false, several = false, duplicate = false;
    // Delta frames before the first key frame are held, never taken.
    EXPECT_TRUE(Add(a, Header(1, 0, 0)));
    EXPECT_FALSE(a.TakeFrame(&e, &isNext, &several));
    EXPECT_TRUE(Add(a, Header(3, 0, 0, true)));
    // The first key frame moves the release point to just before itself, 3 - 1 = 2, which makes
    // frame 3 the next one.
    EXPECT_EQ(a.LastReleasedFrameId(), 2);
    EXPECT_FALSE(a.WaitingForKeyFrame());
    ASSERT_TRUE(a.TakeFrame(&e, &isNext, &several));
    EXPECT_EQ(e.frameId, 3);
    EXPECT_TRUE(isNext);
    // Frame 1 references 0, which now counts as released.
    EXPECT_TRUE(several);
    EXPECT_TRUE(a.ReleaseUpTo(3)); // frame 1 was skipped
    EXPECT_EQ(a.Frame(1), nullptr);

    // A late packet of a released frame is ignored, and it is not reported as a duplicate either.
    EXPECT_FALSE(Add(a, Header(3, 0, 0, true), &duplicate));
    EXPECT_FALSE(duplicate);
    EXPECT_FALSE(Add(a, Header(4, 0, 1), &duplicate));
    EXPECT_FALSE(Add(a, Header(4, 0, 1), &duplicate));
    EXPECT_TRUE(duplicate);
    EXPECT_EQ(a.NewestFrameId(), 4);
}

TEST(FrameAssembler, SkipsAheadOnlyToDecodableFrames)
{
    Stream aStream;
    FrameAssembler& a = aStream.assembler;
    EncodedFrame e;
    bool isNext = false, several = false;
    Add(a, Header(0, 0, 0, true));
    ASSERT_TRUE(a.TakeFrame(&e, &isNext, &several));
    // The release point can move past frames that never arrived. From here on, frame 4 is the next
    // one.
    a.ReleaseUpTo(3);
    // 5 references the missing 4; 6 references 5.
    Add(a, Header(5, 0, 0));
    Add(a, Header(6, 0, 0));
    // Both frames are complete, but 5 cannot be decoded without 4, nor 6 without 5, so neither may
    // be handed out.
    EXPECT_FALSE(a.TakeFrame(&e, &isNext, &several));
    Add(a, Header(7, 0, 0, true));
    ASSERT_TRUE(a.TakeFrame(&e, &isNext, &several));
    EXPECT_EQ(e.frameId, 7);
    // A key frame needs no earlier frame, so 7 is offered although 4 was next, and isNext tells
    // the caller about the gap.
    EXPECT_FALSE(isNext);
    // True here because the held frames 5 and 6 are passed over. Releasing 8 at the end returns
    // false, as nothing is skipped.
    EXPECT_TRUE(a.ReleaseUpTo(7));
    EXPECT_FALSE(a.HasFrames());

    Add(a, Header(8, 0, 0));
    Add(a, Header(9, 0, 0, false, 9));
    ASSERT_TRUE(a.TakeFrame(&e, &isNext, &several));
    EXPECT_EQ(e.frameId, 8);
    EXPECT_TRUE(isNext);
    // Frame 9 refers to itself, so it can be decoded as well and 8 is not the only candidate.
    EXPECT_TRUE(several);
    EXPECT_FALSE(a.ReleaseUpTo(8));
}

TEST(FrameAssembler, BoundsFramesAndBytes)
{
    Stream aStream;
    FrameAssembler& a = aStream.assembler;
    Add(a, Header(0, 0, 1, true));
    // The frames announce two packets and get one, so they all stay incomplete. Together with
    // frame 0 there are ten more than the limit.
    for (int64_t id = 1; id < static_cast<int64_t>(FrameAssembler::kMaxFrames) + 10; ++id)
        Add(a, Header(id, 0, 1));
    EXPECT_NE(a.Frame(FrameAssembler::kMaxFrames + 9), nullptr);
    EXPECT_EQ(a.Frame(0), nullptr); // the oldest incomplete went first
    int held = 0;
    for (int64_t id = 0; id < static_cast<int64_t>(FrameAssembler::kMaxFrames) + 10; ++id)
        held += a.Frame(id) != nullptr;
    EXPECT_EQ(held, static_cast<int>(FrameAssembler::kMaxFrames));

    Stream bigStream;
    FrameAssembler& big = bigStream.assembler;
    const std::vector<uint8_t> mib(1024 * 1024, 7);
    Add(big, Header(0, 0, 100, true), nullptr, mib);
    // Frame 1 grows by 1 MiB per packet. Room is made by giving up the older frame 0, while frame
    // 1 itself stays and may not grow past the cap.
    for (uint16_t p = 0; p < 40; ++p)
        Add(big, Header(1, p, 100), nullptr, mib);
    EXPECT_EQ(big.Frame(0), nullptr);
    ASSERT_NE(big.Frame(1), nullptr);
    EXPECT_LE(big.Frame(1)->TotalBytes(), FrameAssembler::kMaxBytes);
}

// Empty packets of frames that never complete: what is held counts each
// packet's bookkeeping, per stream and over the sender's streams together,
// and giving frames up gives their count back.
TEST(FrameAssembler, EmptyPacketsAreChargedWithinTheStreamAndSenderBudgets)
{
    // Declared before the streams that hold its address, so it is still alive when they are
    // destroyed and give their share back.
    SenderBudget budget;
    ManualClock clock;
    RecordingSink sink;
    std::vector<std::unique_ptr<FrameAssembler>> streams;
    // More streams than a sender has, so that the sender's budget binds too.
    for (int i = 0; i < 3; ++i)
        streams.push_back(std::make_unique<FrameAssembler>(&clock, &sink, kSsrc + i, &budget));
    // Enough packets to pass the stream's cap by their bookkeeping charge alone, with 1000 to
    // spare.
    const size_t perStream = FrameAssembler::kMaxBytes / FrameAssembler::kPacketChargeBytes + 1000;
    for (auto& a : streams) {
        // The ids run from 1 to 65535 and packet 0 is left out, so no frame can ever complete and
        // be taken.
        for (size_t n = 0; n < perStream; ++n)
            Add(*a, Header(static_cast<int64_t>(n / 65535), static_cast<uint16_t>(n % 65535 + 1), 65535), nullptr, {});
        EXPECT_LE(a->HeldBytes(), FrameAssembler::kMaxBytes);
        EXPECT_LE(budget.Held(), SenderBudget::kMaxBytes);
    }
    // Whole frames go, so somewhat less than the cap stays.
    EXPECT_GT(streams[0]->HeldBytes(), FrameAssembler::kMaxBytes / 4 * 3);
    size_t sum = 0;
    for (auto& a : streams)
        sum += a->HeldBytes();
    // The shared count must equal the sum over the streams; a difference would mean that bytes
    // were charged or given back twice or not at all.
    EXPECT_EQ(budget.Held(), sum);
    EXPECT_GT(budget.Held(), SenderBudget::kMaxBytes / 4 * 3);
    // The peak also covers the moments between the checks above, when the budget could have been
    // exceeded for a short time.
    EXPECT_LE(SenderBudget::Peak(), SenderBudget::kMaxBytes);
    streams[0]->ReleaseUpTo(1000);
    EXPECT_EQ(streams[0]->HeldBytes(), 0u);
    // Destroying the assemblers must return what they still hold, or the sender's budget would
    // shrink for good.
    streams.clear();
    EXPECT_EQ(budget.Held(), 0u);
}

using Missing = std::map<int64_t, std::set<uint16_t>>;

TEST(FeedbackBuilder, RefreshPacesAndNacksMissingPackets)
{
    Stream s;
    FeedbackBuilder& f = s.assembler.Feedback();
    // Before the first packet there is nothing to report, and the wait time is the minimum.
    f.RefreshFeedback();
    EXPECT_TRUE(s.sink.sent.empty());
    EXPECT_EQ(f.WaitTime(), FeedbackBuilder::kMinWaitUs);

    // Frame 0: packets 0 and 2 of 0..3; frame 1 nothing; frame 2: packet 1 of 0..5 (newest).
    Add(s.assembler, Header(0, 0, 3, true));
    Add(s.assembler, Header(0, 2, 3, true));
    Add(s.assembler, Header(2, 1, 5));
    f.RefreshFeedback(); // starts the clock only
    EXPECT_TRUE(s.sink.sent.empty());
    // The next refresh is due 33 ms after the clock was started, and the wait ends 500 us before
    // that.
    EXPECT_EQ(f.WaitTime(), 33000 - 500);
    s.clock.now += 20000;
    f.RefreshFeedback();
    EXPECT_TRUE(s.sink.sent.empty());
    // 20000 + 13000 makes exactly the 33000 us at which a message becomes due.
    s.clock.now += 13000;
    f.RefreshFeedback();
    ASSERT_EQ(s.sink.sent.size(), 1u);
    EXPECT_EQ(s.sink.sent[0].remoteSsrc, kSsrc);
    EXPECT_EQ(s.sink.sent[0].ackFrameId, -1);
    // Frame 0 is not the newest, so it is checked up to its last packet and lacks 1 and 3. Nothing
    // came for frame 1, which is written as 0xFFFF. The newest frame is checked only up to packet
    // 1, the highest seen, as later ones may still be on their way.
    EXPECT_EQ(s.sink.sent[0].missing, (Missing{{0, {1, 3}}, {1, {0xFFFF}}, {2, {0}}}));

    // A later refresh asks again for what is still missing, newest frame
    // up to its highest packet seen.
    Add(s.assembler, Header(2, 3, 5));
    s.clock.now += 33000;
    f.RefreshFeedback();
    ASSERT_EQ(s.sink.sent.size(), 2u);
    EXPECT_EQ(s.sink.sent[1].missing, (Missing{{0, {1, 3}}, {1, {0xFFFF}}, {2, {0, 2}}}));
}

// Frames NACKed at T are asked for again only from T + 30 ms.
TEST(FeedbackBuilder, NackRateLimit)
{
    const struct {
        // The time between the first NACK and the acknowledgement, one microsecond short of the
        // limit and then exactly on it.
        int64_t after;
        Missing missing;
    } cases[] = {{29999, Missing{}}, {30000, Missing{{2, {0xFFFF}}, {3, {0}}}}};
    for (const auto& c : cases) {
        Stream s;
        Add(s.assembler, Header(0, 0, 0, true));
        Add(s.assembler, Header(1, 0, 0));
        Add(s.assembler, Header(3, 1, 1));
        s.assembler.Feedback().RefreshFeedback();
        s.clock.now += 33000;
        s.assembler.Feedback().RefreshFeedback();
        ASSERT_EQ(s.sink.sent.size(), 1u);
        EXPECT_EQ(s.sink.sent[0].missing, (Missing{{2, {0xFFFF}}, {3, {0}}}));
        s.clock.now += c.after;
        // An acknowledgement sends at once, without waiting for the 33 ms pace, so the 30 ms limit
        // on repeated NACKs can be tested by itself.
        s.assembler.AcknowledgeFrame(1);
        ASSERT_EQ(s.sink.sent.size(), 2u);
        EXPECT_EQ(s.sink.sent[1].ackFrameId, 1);
        EXPECT_EQ(s.sink.sent[1].missing, c.missing) << c.after;
    }
}

TEST(FeedbackBuilder, AcknowledgingMovesTheAckAtOnce)
{
    Stream s;
    FeedbackBuilder& f = s.assembler.Feedback();
    Add(s.assembler, Header(0, 0, 0, true));
    Add(s.assembler, Header(2, 0, 1));
    s.assembler.AcknowledgeFrame(0);
    ASSERT_EQ(s.sink.sent.size(), 1u);
    EXPECT_EQ(s.sink.sent[0].ackFrameId, 0);
    // Frame 2 still lacks packet 1, but as the newest frame it is checked only up to packet 0, so
    // just frame 1 is asked for.
    EXPECT_EQ(s.sink.sent[0].missing, (Missing{{1, {0xFFFF}}}));
    // Acknowledging the same frame again must not send a second message.
    s.assembler.AcknowledgeFrame(0);
    EXPECT_EQ(s.sink.sent.size(), 1u);
    s.assembler.ReleaseUpTo(0);
    s.clock.now += 1;
    // Frame 1 never arrived, yet the acknowledgement may move to it, and it is no longer reported
    // as missing.
    s.assembler.AcknowledgeFrame(1);
    ASSERT_EQ(s.sink.sent.size(), 2u);
    EXPECT_EQ(s.sink.sent[1].ackFrameId, 1);
    EXPECT_EQ(f.Message().missing, Missing{}); // frame 2's packet 1 lies above what the newest frame saw
}

TEST(FeedbackBuilder, ReportsABoundedRangeOfFrames)
{
    Stream s;
    Add(s.assembler, Header(0, 0, 0, true));
    s.assembler.AcknowledgeFrame(0);
    // Leaves frames 1 to 999 without a single packet, far more than one message may list.
    Add(s.assembler, Header(1000, 0, 1));
    s.clock.now += 40000;
    s.assembler.Feedback().RefreshFeedback();
    ASSERT_EQ(s.sink.sent.size(), 2u);
    EXPECT_EQ(s.sink.sent[1].missing.size(), static_cast<size_t>(FeedbackBuilder::kMaxFramesReported));
    // The list starts right after the acknowledged frame 0, so its last id equals the limit. The
    // oldest missing frames are asked for first.
    EXPECT_EQ(s.sink.sent[1].missing.rbegin()->first, FeedbackBuilder::kMaxFramesReported);
}

} // namespace
