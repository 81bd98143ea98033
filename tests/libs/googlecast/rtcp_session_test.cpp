// The sender's RTCP: compounds accepted or ignored as a whole, last SR, the
// clock estimate and its minimum rule, the sync point.
#include <gtest/gtest.h>

#include <vector>

#include "libs/googlecast/RembrelRtcpSession.h"

using namespace orvanti::rembrel::sdk;

namespace {

// Feeds hand-built RTCP bytes to the receiver's session and packet reader, and plain numbers to
// the offset smoother. Packet() frames a body, SenderReport() fills in the most used one, and
// Join() strings packets into compounds. Time comes from a clock that stands still, so arrival
// times can be compared exactly. The two constants are the SSRCs of the two ends; packets from
// another SSRC must be left alone.
constexpr uint32_t kLocal = 0x0102;
constexpr uint32_t kRemote = 0x0101;

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

// One RTCP packet: header, then `words` of body.
std::vector<uint8_t> Packet(uint8_t first, uint8_t type, const std::vector<uint32_t>& words)
{
    // RTCP counts length in 32-bit words minus one, and the header is one word, so the body's word
    // count is the length itself. It is written to the low byte alone, which limits a body to 255
    // words.
    std::vector<uint8_t> b = {first, type, 0, static_cast<uint8_t>(words.size())};
    for (uint32_t w : words)
        Put32(b, w);
    return b;
}

std::vector<uint8_t> SenderReport(uint32_t seconds, uint32_t fraction, uint32_t rtp = 9000)
{
    // The body is SSRC, NTP seconds, NTP fraction, RTP time, packet count and byte count: six
    // words, 28 bytes with the header.
    return Packet(0x80, 200, {kRemote, seconds, fraction, rtp, 10, 1000});
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ManualClock : public TickClock {
public:
    int64_t Now() override { return now; }
    // Starts away from zero so that an arrival time of 0 can be told apart as "no report yet".
    int64_t now = 50'000'000;
};

TEST(RtcpSession, CompoundsAcceptedOrIgnoredAsAWhole)
{
    // The last SR is the middle 32 bits of the NTP time: the low half of the seconds, 0x0002, and
    // the high half of the fraction, 0x0003, give 0x00020003. The four halves differ, so picking a
    // wrong one shows.
    const uint32_t s = 0x00010002, f = 0x00030004;
    // A later bad packet must undo the valid sender report in front of it, hence the rows with
    // lastSr 0. The truncated log announces two events (top byte 1) but carries one; length 7
    // claims 32 bytes where 28 exist.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // True with lastSr 0 means that the bytes were recognised as this sender's RTCP but had no
        // effect. False means that they were not: another SSRC, another packet type, or too short
        // to hold an SSRC.
        bool handled;
        uint32_t lastSr;
    } cases[] = {
        {"sender report", SenderReport(s, f), true, 0x00020003},
        {"then Cast feedback", Join(SenderReport(s, f), Packet(0x8F, 206, {kLocal, kRemote, 0x43415354, 0})), true,
         0x00020003},
        {"then APP of another name", Join(SenderReport(s, f), Packet(0x80, 204, {kRemote, 0x41424344})), true, 0},
        {"then XR type 4 length 3", Join(SenderReport(s, f), Packet(0x80, 207, {kRemote, 0x04000003, 1, 2, 3})), true, 0},
        {"then XR type 4 length 2", Join(SenderReport(s, f), Packet(0x80, 207, {kRemote, 0x04000002, 1, 2})), true,
         0x00020003},
        {"then a receiver log", Join(SenderReport(s, f), Packet(0x82, 204, {kRemote, 0x43415354, 90, 0x000003e8,
                                                                            0x0002e000})),
         true, 0x00020003},
        {"truncated receiver log", Join(SenderReport(s, f), Packet(0x82, 204, {kRemote, 0x43415354, 90, 0x010003e8,
                                                                               0x0002e000})),
         true, 0},
        {"length past the end", [&] { auto b = SenderReport(s, f); b[3] = 7; return b; }(), true, 0},
        {"version 1", [&] { auto b = SenderReport(s, f); b[0] = 0x40; return b; }(), true, 0},
        {"other sender", Packet(0x80, 200, {7, s, f, 0, 0, 0}), false, 0},
        {"not RTCP", Packet(0x80, 96, {kRemote, 0}), false, 0},
        {"short", {0x80, 200, 0, 0}, false, 0},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        // A new session for each row, so that no report carries over from the row before.
        ReceiverRtcpSession session(&clock, kLocal, kRemote);
        EXPECT_EQ(session.HandleRtcp(c.bytes.data(), c.bytes.size()), c.handled) << c.what;
        EXPECT_EQ(session.LastSr(), c.lastSr) << c.what;
        EXPECT_EQ(session.LastSrArrivalUs(), c.lastSr ? clock.now : 0) << c.what;
    }
}

TEST(RtcpSession, SyncPointOnlyFromNonZeroSeconds)
{
    ManualClock clock;
    ReceiverRtcpSession session(&clock, kLocal, kRemote);
    int64_t rtp = 0, reference = 0;
    // Half a second with zero seconds still counts as a last SR, 0x0000 and 0x8000, but gives no
    // sync point.
    const auto zero = SenderReport(0, 0x80000000u);
    ASSERT_TRUE(session.HandleRtcp(zero.data(), zero.size()));
    EXPECT_EQ(session.LastSr(), 0x00008000u);
    EXPECT_FALSE(session.LatestSyncPoint(&rtp, &reference));
    const auto real = SenderReport(0xe0000000u, 0, 0x12345678);
    ASSERT_TRUE(session.HandleRtcp(real.data(), real.size()));
    ASSERT_TRUE(session.LatestSyncPoint(&rtp, &reference));
    EXPECT_EQ(rtp, 0x12345678);
}

TEST(OffsetSmoother, WeightsTimeAndKeepsTheSmallest)
{
    OffsetSmoother s(30'000'000);
    s.Update(1'000'000, 10000);
    EXPECT_EQ(s.Current(), 10000.0);
    s.Update(500'000, 0); // earlier than the last update: ignored
    EXPECT_EQ(s.Current(), 10000.0);
    // The elapsed 30,000,000 equals the constructor's value, so old and new count half each:
    // (10000 + 4000) / 2 = 7000.
    s.Update(31'000'000, 4000); // weight 1/2
    EXPECT_DOUBLE_EQ(s.Current(), 7000.0);
    // Reset forgets the history: the result is exactly 4000, not a value between 7000 and 4000.
    s.Reset(31'000'001, 4000);
    EXPECT_EQ(s.Current(), 4000.0);
}

TEST(RtcpPacketReader, ReportBlocksPictureLossAndLog)
{
    RtcpPacketReader reader(kLocal, kRemote);
    // One report block about kLocal. Its last two words are the last SR and the delay since then.
    const auto rr = Packet(0x81, 201, {kRemote, kLocal, 0, 0, 0, 0xAABBCCDD, 0x11});
    const auto pli = Packet(0x81, 206, {kRemote, kLocal});
    // One frame with two events: 0x01 is the count minus one and 0x0003e8 the base, 1000 ms.
    // 0x0002e004 is packet 2, type 0xe, 4 ms after the base, hence 1,004,000 us. In 0xFFFFB005 the
    // upper half is a signed delay of -1 ms.
    const auto log = Packet(0x82, 204, {kRemote, 0x43415354, 0xFFFFFFF0, 0x010003e8, 0x0002e004, 0xFFFFB005});
    const auto all = Join(Join(rr, pli), log);
    ASSERT_TRUE(reader.Parse(all.data(), all.size()));
    EXPECT_TRUE(reader.hasLastReport);
    EXPECT_EQ(reader.lastSr, 0xAABBCCDDu);
    EXPECT_EQ(reader.delaySinceLastSr, 0x11u);
    EXPECT_TRUE(reader.hasPictureLoss);
    ASSERT_EQ(reader.receiverLog.size(), 1u);
    EXPECT_EQ(reader.receiverLog[0].rtpTimestamp, -16); // expanded from 0
    ASSERT_EQ(reader.receiverLog[0].events.size(), 2u);
    EXPECT_EQ(reader.receiverLog[0].events[0].type, kEventPacketReceived);
    EXPECT_EQ(reader.receiverLog[0].events[0].packetId, 2);
    EXPECT_EQ(reader.receiverLog[0].events[0].timeUs, 1'004'000);
    EXPECT_EQ(reader.receiverLog[0].events[1].type, kEventAckSent);
    EXPECT_EQ(reader.receiverLog[0].events[1].delayDeltaUs, -1000);
    // Empty input parses successfully and clears what the previous call found.
    EXPECT_TRUE(reader.Parse(nullptr, 0));
    EXPECT_FALSE(reader.hasPictureLoss);
}

} // namespace
