// The receiver's RTCP: receive statistics, loss fields, the receiver event
// log and the compound packet, which tshark must dissect without complaint.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/googlecast/RembrelReceiverEventLog.h"
#include "libs/googlecast/RembrelRtcpWriter.h"
#include "libs/googlecast/RembrelRtpStatistics.h"
#include "tests/support/runcommand.h"

using namespace orvanti::rembrel::sdk;

namespace {

// Checks the outgoing RTCP bottom up: receive statistics turn sequence numbers into report values,
// the event subscriber picks receiver events, and WriteRtcpReport puts both together with the Cast
// feedback into one RtcpPacketWriter. Most checks compare bytes at fixed offsets, where the
// leading 20-byte packet comes first and optional parts follow only if their pointer or list is
// given. The last test hands the finished compound to text2pcap and tshark, so both tools must be
// installed.
std::vector<uint8_t> Bytes(const RtcpPacketWriter& w)
{
    return std::vector<uint8_t>(w.Data(), w.Data() + w.Size());
}

CastRtpHeader Sequence(uint16_t n, int64_t rtp = 0)
{
    CastRtpHeader h;
    h.sequenceNumber = n;
    h.rtpTimestamp = rtp;
    return h;
}

TEST(RtpReceiveStatistics, SequenceWrapsLossAndJitter)
{
    RtpReceiveStatistics s;
    // The sequence number wraps once between 65535 and 0, so the extended highest number is 1 *
    // 65536 + 1 = 65537.
    for (uint16_t n : {65534, 65535, 0, 1})
        s.Record(Sequence(n), 0, 90000);
    s.Record(Sequence(65000), 0, 90000); // older: changes nothing
    EXPECT_EQ(s.MaxSequence(), 1);
    EXPECT_EQ(s.SequenceCycles(), 1);
    ReceptionReportValues v = s.TakeReportValues();
    EXPECT_EQ(v.extendedHighestSequence, 65537u);

    // The fraction is lost * 256 / expected, rounded down: 10 of 100 lost gives 25.6, so 25, and
    // 98 of 100 gives 250. Thirty duplicates push the received count above the expected one, and
    // the loss must then be 0, not wrap to a large value.
    const struct {
        int received;
        int span;
        int duplicates;
        uint8_t fraction;
    } cases[] = {{90, 100, 0, 25}, {100, 100, 0, 0}, {100, 100, 30, 0}, {2, 100, 0, 250}};
    for (const auto& c : cases) {
        RtpReceiveStatistics t;
        // All but one packet are sent in a row and the last is placed at the end of the span. For
        // 90 of 100 that is 1000 to 1088 and then 1099, which leaves ten numbers missing in
        // between.
        for (int i = 0; i < c.received - 1; ++i)
            t.Record(Sequence(static_cast<uint16_t>(1000 + i)), 0, 90000);
        t.Record(Sequence(static_cast<uint16_t>(1000 + c.span - 1)), 0, 90000);
        for (int i = 0; i < c.duplicates; ++i)
            t.Record(Sequence(1000), 0, 90000);
        EXPECT_EQ(t.TakeReportValues().fractionLost, c.fraction) << c.received << " " << c.duplicates;
    }

    // Packets 90 ticks (1 ms) apart at 90 kHz arriving 2 ms apart.
    RtpReceiveStatistics j;
    j.Record(Sequence(1, 0), 1000000, 90000);
    j.Record(Sequence(2, 90), 1002000, 90000);
    // The transit time grows by 1000 us and the jitter takes in a sixteenth of that, 62 us in
    // whole numbers. The report still says 1 ms, so a small jitter is rounded up and not lost.
    EXPECT_EQ(j.JitterUs(), 1000 / 16);
    EXPECT_EQ(j.TakeReportValues().jitterMs, 1u);
}

TEST(RtcpWriter, LossFieldsAndTargetDelay)
{
    // A loss field is the low byte of the frame id, a 16-bit packet id and a mask for the eight
    // packets after it. For 3, 4, 5, 7, 20 the mask after 3 has bits 0, 1 and 3, so 0x0B; 20 is
    // out of reach and opens a new field. Packet 8 after 0 is the last that fits, as 0x80. An
    // empty set is written like 0xFFFF, the whole frame.
    const struct {
        CastFeedbackMessage::Missing missing;
        std::vector<uint8_t> fields;
    } cases[] = {
        {{{12, {3, 4, 5, 7, 20}}}, {12, 0, 3, 0x0B, 12, 0, 20, 0}},
        {{{9, {0xFFFF}}}, {9, 0xFF, 0xFF, 0}},
        {{{9, {}}}, {9, 0xFF, 0xFF, 0}},
        {{{1, {0, 8, 9}}, {2, {1}}}, {1, 0, 0, 0x80, 1, 0, 9, 0, 2, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        CastFeedbackMessage m;
        m.remoteSsrc = 7;
        m.ackFrameId = 0x1ff;
        m.missing = c.missing;
        RtcpPacketWriter w;
        WriteRtcpReport(&w, 8, 7, {}, &m, 400000, nullptr, nullptr, {});
        const auto b = Bytes(w);
        // 20 bytes of leading packet, then 20 bytes of feedback up to and including the target
        // delay, then four bytes per loss field.
        ASSERT_EQ(b.size(), 20 + 20 + c.fields.size());
        EXPECT_EQ(b[20], 0x8F);
        EXPECT_EQ(b[36], 0xff);                           // ACK frame id, low 8 bits
        EXPECT_EQ(b[37], c.fields.size() / 4);            // loss field count
        EXPECT_EQ((b[38] << 8) | b[39], 400);             // target delay, ms
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 40, b.end()), c.fields);
    }
    CastFeedbackMessage many;
    // 150 lost frames need 150 fields, but the packet stops at 100 of them, and the count byte
    // must agree with what was written.
    for (int64_t f = 0; f < 150; ++f)
        many.missing[f] = {0xFFFF};
    RtcpPacketWriter w;
    WriteRtcpReport(&w, 8, 7, {}, &many, 0, nullptr, nullptr, {});
    EXPECT_EQ(w.Size(), 40u + 400u);
    EXPECT_EQ(w.Data()[37], 100);
}

TEST(RtcpWriter, ReceiverReportBlock)
{
    ReceptionReportValues v;
    v.fractionLost = 25;
    // A negative total must come out as a 24-bit two's complement number, the ff ff ff checked
    // below.
    v.cumulativeLost = -1;
    v.extendedHighestSequence = 65537;
    v.jitterMs = 3;
    ReportTime t;
    t.tickUs = 5'250'000;
    RtcpPacketWriter before;
    WriteRtcpReport(&before, 8, 7, t, nullptr, 0, nullptr, &v, {});
    auto b = Bytes(before);
    ASSERT_EQ(b.size(), 52u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 20, b.begin() + 24), (std::vector<uint8_t>{0x81, 201, 0, 7}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 32, b.begin() + 36), (std::vector<uint8_t>{25, 0xff, 0xff, 0xff}));
    // Without a sender report to refer to, the last SR and the delay are both zero.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()), std::vector<uint8_t>(8, 0));

    RtcpPacketWriter after;
    // The delay is the report's tick time minus the arrival time given here, so both have to come
    // from the same clock: 5,250,000 - 4,000,000 us.
    WriteRtcpReport(&after, 8, 7, t, nullptr, 0, nullptr, &v, {0x00020003, 4'000'000});
    b = Bytes(after);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()),
              (std::vector<uint8_t>{0, 2, 0, 3, 0, 1, 0x40, 0x00})); // 1.25 s: 1 << 16 | 0x4000
}

ReceiverEvent Event(int64_t rtp, int32_t type, int64_t timeUs, uint16_t packet = 0)
{
    ReceiverEvent e;
    e.rtpTimestamp = rtp;
    e.type = type;
    e.timeUs = timeUs;
    e.packetId = packet;
    return e;
}

TEST(ReceiverEventLog, EachEventGoesOutThreeTimes)
{
    // This subscriber takes media type 1, so the event of type 0 below must not enter the history.
    ReceiverRtcpEventSubscriber s(1);
    ReceiverEvent audio = Event(1, kEventPacketReceived, 0);
    audio.mediaType = 0;
    s.OnPacketEvent(audio);
    EXPECT_EQ(s.HistorySize(), 0u);

    std::vector<int> seen(25, 0);
    for (int i = 0; i < 25; ++i) {
        // The RTP times fall while the events come in, so the ascending order checked below cannot
        // be mere arrival order.
        ReceiverEvent e = Event(100 - i, kEventPacketReceived, i, static_cast<uint16_t>(i));
        e.mediaType = 1;
        s.OnPacketEvent(e);
    }
    std::vector<ReceiverEvent> taken;
    for (int call = 0; call < 30; ++call) {
        // The vector is reused between calls, so its old contents must be replaced; if they were
        // kept, events would be counted more than three times. The 30 calls also cover the time
        // after the history has run dry.
        s.TakeEventsForReport(&taken);
        EXPECT_LE(taken.size(), ReceiverRtcpEventSubscriber::kEventsPerReport);
        for (size_t k = 1; k < taken.size(); ++k)
            EXPECT_LE(taken[k - 1].rtpTimestamp, taken[k].rtpTimestamp);
        for (const auto& e : taken)
            ++seen[e.packetId];
    }
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(seen[i], 3) << i;

    // Five events more than the history holds: its size stays at the limit and the surplus is
    // counted as dropped.
    ReceiverRtcpEventSubscriber full(0);
    for (size_t i = 0; i < ReceiverRtcpEventSubscriber::kMaxHistory + 5; ++i)
        full.OnPacketEvent(Event(static_cast<int64_t>(i), kEventPacketReceived, 0));
    EXPECT_EQ(full.HistorySize(), ReceiverRtcpEventSubscriber::kMaxHistory);
    EXPECT_EQ(full.DroppedCount(), 5u);
}

TEST(ReceiverEventLog, FramesBaseTimesAndOffsets)
{
    // The base time is a frame's newest-reported scale in ms: 0x03e8 = 1000 for RTP 90 and 0x1450
    // = 5200 for RTP 180. An event's offset has 12 bits, at most 4095 ms, so the one 4200 ms away
    // is left out and the second frame goes out with a single event.
    const std::vector<ReceiverEvent> events = {
        Event(90, kEventPacketReceived, 1'000'000, 2),
        Event(90, kEventAckSent, 1'004'000),
        Event(180, kEventPacketReceived, 1'000'000, 0),
        Event(180, kEventPacketReceived, 5'200'000, 1), // the frame's newest; the first is 4200 ms older
    };
    RtcpPacketWriter w;
    WriteReceiverLog(&w, 8, events);
    w.Finish();
    const auto b = Bytes(w);
    // 12 bytes of header, SSRC and name, then 16 for the first frame and 12 for the second: 40
    // bytes, so the length field is 40 / 4 - 1 = 9.
    const std::vector<uint8_t> expected = {
        0x82, 204, 0, 9, 0, 0, 0, 8, 'C', 'A', 'S', 'T',
        0, 0, 0, 90, 1, 0, 0x03, 0xe8, 0, 2, 0xE0, 0, 0, 0, 0xB0, 4,
        0, 0, 0, 180, 0, 0, 0x14, 0x50, 0, 1, 0xE0, 0};
    EXPECT_EQ(b, expected);

    // The smallest log takes 12 + 8 + 4 = 24 bytes. With 23 left nothing may be written, not even
    // a header, or the compound would end in a broken packet.
    RtcpPacketWriter nearlyFull;
    for (size_t i = 0; i < RtcpPacketWriter::kBufferBytes - 23; ++i)
        nearlyFull.Put8(0);
    WriteReceiverLog(&nearlyFull, 8, events);
    EXPECT_EQ(nearlyFull.Size(), RtcpPacketWriter::kBufferBytes - 23);
}

// tshark's fields for `bytes` sent as one UDP datagram: packet types,
// lengths and expert entries.
struct Dissected {
    std::string types;
    std::string lengths;
    std::string expert;
    // Keeps -1 if no command was run, so a failed temporary directory also fails the callers'
    // status check.
    int status = -1;
};

Dissected Tshark(const std::vector<uint8_t>& bytes)
{
    Dissected d;
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/rtcp-XXXXXX";
    if (!::mkdtemp(dir))
        return d;
    const std::string base = dir;
    {
        // The inner scope closes the stream, so the dump is fully on disk before text2pcap reads
        // it.
        std::ofstream hex(base + "/dump.txt");
        for (size_t i = 0; i < bytes.size(); ++i) {
            char text[16];
            // text2pcap expects an offset at the start of a line, here every 16 bytes in
            // hexadecimal.
            if (i % 16 == 0) {
                std::snprintf(text, sizeof(text), "%s%06zx", i ? "\n" : "", i);
                hex << text;
            }
            std::snprintf(text, sizeof(text), " %02x", bytes[i]);
            hex << text;
        }
        hex << "\n";
    }
    lumaro_test::RunCommand("text2pcap -q -u 50000,50000 '" + base + "/dump.txt' '" + base + "/dump.pcap' 2>&1",
                            &d.status);
    if (d.status != 0)
        return d;
    // The values of all packets in the compound are joined by spaces within a column, and tabs
    // separate the columns. Standard error is thrown away because the output is split by position.
    const std::string out = lumaro_test::RunCommand(
        "tshark -r '" + base + "/dump.pcap' -d udp.port==50000,rtcp -T fields -E occurrence=a -E aggregator=/s "
        "-e rtcp.pt -e rtcp.length -e _ws.expert 2>/dev/null",
        &d.status);
    // No status is passed here, so the one from tshark is kept for the caller.
    lumaro_test::RunCommand("rm -rf '" + base + "'");
    std::istringstream in(out);
    std::getline(in, d.types, '\t');
    std::getline(in, d.lengths, '\t');
    std::getline(in, d.expert);
    return d;
}

// Turns RTCP lengths, in words minus one, back into bytes: "4 7" gives 20 + 32 = 52. A sum equal
// to the datagram's size shows that the packets fill it without gaps.
size_t LengthSum(const std::string& lengths)
{
    size_t sum = 0;
    std::istringstream ls(lengths);
    for (std::string l; std::getline(ls, l, ' ');)
        sum += (std::stoul(l) + 1) * 4;
    return sum;
}

// The writer's bytes as a sender's dissector sees them. This tshark knows
// no Cast feedback: it stops at that packet with an "unknown feedback type"
// entry, so the packets after it are checked with it cut out.
TEST(RtcpWriter, TsharkDissectsTheCompound)
{
    ReceptionReportValues v;
    v.fractionLost = 3;
    v.extendedHighestSequence = 70000;
    CastFeedbackMessage m;
    m.remoteSsrc = 7;
    m.ackFrameId = 4;
    m.missing = {{5, {1, 2, 30}}, {6, {0xFFFF}}};
    const std::vector<ReceiverEvent> events = {Event(90, kEventPacketReceived, 1'000'000, 2),
                                               Event(90, kEventAckSent, 1'004'000)};
    RtcpPacketWriter w;
    ReportTime t;
    t.ntp = {0xe0000000u, 0x80000000u};
    WriteRtcpReport(&w, 8, 7, t, &m, 100000, &events, &v, {});
    const auto b = Bytes(w);
    // Leading packet, receiver report, feedback and event log. The feedback is 20 bytes plus three
    // loss fields, two for frame 5 because 30 is too far from 1, and one for frame 6. The log is
    // 12 + 8 + 2 * 4.
    ASSERT_EQ(b.size(), 20u + 32u + 32u + 28u);

    const Dissected whole = Tshark(b);
    ASSERT_EQ(whole.status, 0);
    EXPECT_EQ(whole.types, "207 201 206") << whole.expert;
    EXPECT_EQ(whole.expert.rfind("Expert Info (Warning/Protocol): Unknown Application Layer Feedback Type", 0), 0u)
        << whole.expert;

    // Bytes 52 to 83 are the feedback packet: it starts after 20 + 32 bytes and is 32 long.
    std::vector<uint8_t> cut(b.begin(), b.begin() + 52);
    cut.insert(cut.end(), b.begin() + 84, b.end());
    const Dissected rest = Tshark(cut);
    ASSERT_EQ(rest.status, 0);
    EXPECT_EQ(rest.types, "207 201 204");
    EXPECT_EQ(LengthSum(rest.lengths), cut.size()) << rest.lengths;
    EXPECT_EQ(rest.expert, "");
}

} // namespace
