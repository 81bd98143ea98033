// Hand-made transport packets: the table rules, the record of one packet and
// the malformed packets, each handed over in a heap block of its exact size
// so that a read past it stops the test under ASan.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "libs/airplay/urlplayback/ts/TsDemuxer.h"

using namespace orvanti::urlplayback;

namespace {

using Bytes = std::vector<uint8_t>;

// Uses the highest of the 13 PID bits, so a reader that masks off too much would miss this table.
constexpr int kPmtPid = 0x1000;
constexpr int kVideoPid = 0x100;
constexpr int kAudioPid = 0x101;

// One packet with payload: header, an adaptation field of `adaptation` bytes
// after its length byte (none when negative), the payload, 0xFF filling.
Bytes Packet(int pid, bool unitStart, const Bytes& payload, int adaptation = -1, uint8_t cc = 0)
{
    // Bytes that nothing below writes stay 0xFF, which serves as stuffing both in the adaptation
    // field and after the payload.
    Bytes p(kTsPacketSize, 0xFF);
    p[0] = 0x47;
    // 0x40 is the unit start flag and the low five bits are the top of the PID: 0x1000 gives 0x10,
    // and 0x100 gives 0x01.
    p[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = static_cast<uint8_t>(pid);
    // 0x10 announces a payload alone and 0x30 an adaptation field before it. An adaptation of 0
    // still writes its length byte.
    p[3] = static_cast<uint8_t>((adaptation >= 0 ? 0x30 : 0x10) | (cc & 0x0F));
    size_t at = 4;
    if (adaptation >= 0) {
        p[4] = static_cast<uint8_t>(adaptation);
        if (adaptation > 0)
            p[5] = 0x00;
        at += 1 + static_cast<size_t>(adaptation);
    }
    // What does not fit is dropped silently. An adaptation of 183 puts the start at 4 + 1 + 183 =
    // 188, which leaves no payload at all.
    for (size_t i = 0; i < payload.size() && at + i < p.size(); ++i)
        p[at + i] = payload[i];
    return p;
}

struct Program {
    int number;
    int pmtPid;
};

// A PAT section behind a pointer field of `pointer` filler bytes.
Bytes Pat(const std::vector<Program>& programs, int version = 0, int pointer = 0)
{
    Bytes s(static_cast<size_t>(pointer) + 1, 0xAA);
    s[0] = static_cast<uint8_t>(pointer);
    // The length counts what follows its own field: five header bytes, four of CRC and four per
    // program, so 13 for one program.
    const int sectionLength = 9 + 4 * static_cast<int>(programs.size());
    // The version sits above the lowest bit, which marks the table as current: version 0 gives
    // 0xC1 and version 1 gives 0xC3.
    const Bytes head = {0x00, static_cast<uint8_t>(0xB0 | (sectionLength >> 8)), static_cast<uint8_t>(sectionLength),
                        0x00, 0x01, static_cast<uint8_t>(0xC1 | (version << 1)), 0x00, 0x00};
    s.insert(s.end(), head.begin(), head.end());
    for (const Program& p : programs) {
        const Bytes e = {static_cast<uint8_t>(p.number >> 8), static_cast<uint8_t>(p.number),
                         static_cast<uint8_t>(0xE0 | (p.pmtPid >> 8)), static_cast<uint8_t>(p.pmtPid)};
        s.insert(s.end(), e.begin(), e.end());
    }
    s.insert(s.end(), {0xDE, 0xAD, 0xBE, 0xEF}); // CRC, not checked
    return s;
}

struct Es {
    uint8_t type;
    int pid;
    Bytes info;
    int infoLength = -1; // the length written, when it should lie
};

Bytes Pmt(const std::vector<Es>& streams, int programInfoLength = 0, int sectionLengthDelta = 0)
{
    // The PCR PID written here is 0x100, the same as kVideoPid. The program info length is written
    // without any descriptors behind it, so a value other than 0 makes the section contradict
    // itself.
    Bytes body = {0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, static_cast<uint8_t>(0xF0 | (programInfoLength >> 8)),
                  static_cast<uint8_t>(programInfoLength)};
    for (const Es& e : streams) {
        // A set infoLength replaces just the written number; the bytes appended are still those of
        // info.
        const int length = e.infoLength >= 0 ? e.infoLength : static_cast<int>(e.info.size());
        const Bytes head = {e.type, static_cast<uint8_t>(0xE0 | (e.pid >> 8)), static_cast<uint8_t>(e.pid),
                            static_cast<uint8_t>(0xF0 | (length >> 8)), static_cast<uint8_t>(length)};
        body.insert(body.end(), head.begin(), head.end());
        body.insert(body.end(), e.info.begin(), e.info.end());
    }
    body.insert(body.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    // The body already includes the CRC, so with a delta of 0 the length is right: two streams
    // without info give 9 + 10 + 4 = 23. A nonzero delta makes it lie.
    const int sectionLength = static_cast<int>(body.size()) + sectionLengthDelta;
    Bytes s = {0x00, 0x02, static_cast<uint8_t>(0xB0 | (sectionLength >> 8)), static_cast<uint8_t>(sectionLength)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

Bytes Timestamp(uint8_t prefix, uint64_t ts)
{
    // The 33 bits are split 3, 15 and 15, each group closed by a marker bit of 1. With prefix 2,
    // 90000 becomes 21 00 05 BF 21 in hex.
    return {static_cast<uint8_t>((prefix << 4) | ((ts >> 29) & 0x0E) | 1), static_cast<uint8_t>(ts >> 22),
            static_cast<uint8_t>(((ts >> 14) & 0xFE) | 1), static_cast<uint8_t>(ts >> 7),
            static_cast<uint8_t>(((ts << 1) & 0xFE) | 1)};
}

// A PES header with a PTS (and a DTS), then `data`.
Bytes Pes(uint64_t pts, const Bytes& data, int64_t dts = -1, uint8_t streamId = 0xE0, int pesLength = 0)
{
    // The prefix has to agree with the flags written below: 2 for a PTS alone, 3 for a PTS that a
    // DTS follows, and 1 for the DTS itself.
    Bytes fields = Timestamp(dts >= 0 ? 3 : 2, pts);
    if (dts >= 0) {
        const Bytes d = Timestamp(1, static_cast<uint64_t>(dts));
        fields.insert(fields.end(), d.begin(), d.end());
    }
    // The last byte counts the timestamp bytes, 5 or 10, so the whole header takes 14 or 19 bytes.
    // A pesLength of 0 leaves the length open.
    Bytes s = {0x00, 0x00, 0x01, streamId, static_cast<uint8_t>(pesLength >> 8), static_cast<uint8_t>(pesLength), 0x80,
               static_cast<uint8_t>(dts >= 0 ? 0xC0 : 0x80), static_cast<uint8_t>(fields.size())};
    s.insert(s.end(), fields.begin(), fields.end());
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

// A bare PES header from its nine bytes and what follows.
Bytes RawPes(uint8_t streamId, int pesLength, uint8_t flags, uint8_t headerLength, const Bytes& rest = {})
{
    // Nothing is checked here, so flags and lengths can contradict the bytes that follow; the
    // cases of refused headers depend on this.
    Bytes s = {0x00, 0x00, 0x01, streamId, static_cast<uint8_t>(pesLength >> 8), static_cast<uint8_t>(pesLength), 0x80,
               flags, headerLength};
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
}

// Lets unique_ptr release the demuxer through Destroy, the counterpart of Create, also when an
// ASSERT leaves the test early.
struct DemuxerDeleter {
    void operator()(TsDemuxer* d) const { TsDemuxer::Destroy(d); }
};
using DemuxerPtr = std::unique_ptr<TsDemuxer, DemuxerDeleter>;

int Feed(TsDemuxer* demuxer, const Bytes& packet, TsPacketInfo* info = nullptr)
{
    TsPacketInfo local;
    // The block is freed on return, so a test can check the payload only through the offsets and
    // lengths in info.
    auto block = std::make_unique<uint8_t[]>(packet.size());
    std::memcpy(block.get(), packet.data(), packet.size());
    return TsDemuxer::ReadPacket(demuxer, block.get(), packet.size(), info ? info : &local);
}

const Bytes kPat = Packet(0, true, Pat({{1, kPmtPid}}));
const Bytes kPmt = Packet(kPmtPid, true, Pmt({{0x1B, kVideoPid, {}}, {0x0F, kAudioPid, {}}}));
const Bytes kVideoStart = Packet(kVideoPid, true, Pes(90000, {0, 0, 0, 1, 9, 0xF0}));
const Bytes kVideoMore = Packet(kVideoPid, false, {0, 0, 1, 0x65});

// A result of 0 is a packet taken in without payload for the caller, 1 is a packet with payload,
// and 2 is a refused PES header.
struct PacketCase {
    const char* name;
    std::vector<Bytes> packets;
    std::vector<int> results; // one per packet
};

Bytes Cut(Bytes b, size_t size)
{
    b.resize(size);
    return b;
}

Bytes WithByte(Bytes b, size_t at, uint8_t value)
{
    b[at] = value;
    return b;
}

// Most cases send both tables, then one odd packet, then kVideoStart. A final 1 shows that the odd
// packet left the tables usable; a final 0 shows that a bad table was not taken over.
std::vector<PacketCase> Cases()
{
    Bytes nine;
    std::vector<Es> nineStreams;
    // The PIDs run from 0x200 to 0x208, with video at even places and audio at odd ones. The
    // eighth stream, 0x207, is still kept and the ninth, 0x208, is not.
    for (int i = 0; i < 9; ++i)
        nineStreams.push_back({static_cast<uint8_t>(i % 2 ? 0x0F : 0x1B), 0x200 + i, {}});
    // The body has 9 + 5 + 6 + 4 = 24 bytes but the section claims 20. Less the CRC, the streams
    // would have to end at byte 16, while the descriptor runs to byte 20.
    Bytes overLength = Pmt({{0x1B, kVideoPid, {0x05, 0x04, 'H', 'D', 'M', 'V'}}}, 0, -4);
    // The numbers sit just past a limit. Adaptation 178 leaves 188 - 183 = 5 bytes, fewer than the
    // nine of a fixed PES header. Adaptation 20 leaves 163, while a header length of 160 needs
    // 169. A PTS needs 5 header bytes and gets 2; a PTS with a DTS needs 10 and gets 5. A PES
    // length of 5 cannot hold the 3 + 5 header bytes after it. In a table packet, byte 4 is the
    // pointer field and bytes 6 and 7 hold the section length, so 0xB0 0xC8 claims 200 bytes.
    return {
        {"adaptation_183_with_payload", {kPat, kPmt, Packet(kVideoPid, true, {}, 183), kVideoStart}, {0, 0, 0, 1}},
        {"adaptation_past_packet",
         {kPat, kPmt, WithByte(Packet(kVideoPid, true, {}, 100), 4, 200), kVideoStart},
         {0, 0, 0, 1}},
        {"pes_header_length_200",
         {kPat, kPmt, Packet(kVideoPid, true, RawPes(0xE0, 0, 0x80, 200)), kVideoStart},
         {0, 0, 2, 1}},
        {"pes_header_longer_than_payload",
         {kPat, kPmt, Packet(kVideoPid, true, RawPes(0xE0, 0, 0x00, 160), 20), kVideoStart},
         {0, 0, 2, 1}},
        {"pes_fixed_header_cut_by_adaptation",
         {kPat, kPmt, Packet(kVideoPid, true, RawPes(0xE0, 0, 0x00, 0), 178), kVideoStart},
         {0, 0, 2, 1}},
        {"pes_length_below_header", {kPat, kPmt, Packet(kVideoPid, true, RawPes(0xE0, 5, 0x00, 5)), kVideoStart}, {0, 0, 2, 1}},
        {"pts_flag_without_room", {kPat, kPmt, Packet(kVideoPid, true, RawPes(0xE0, 0, 0x80, 2)), kVideoStart}, {0, 0, 2, 1}},
        {"dts_flag_without_room",
         {kPat, kPmt, Packet(kVideoPid, true, RawPes(0xE0, 0, 0xC0, 5, Timestamp(3, 1))), kVideoStart},
         {0, 0, 2, 1}},
        {"stream_id_refused", {kPat, kPmt, Packet(kVideoPid, true, RawPes(0xBE, 0, 0x00, 0)), kVideoStart}, {0, 0, 2, 1}},
        {"no_pes_start_code", {kPat, kPmt, Packet(kVideoPid, true, {0, 0, 2, 0xE0}), kVideoStart}, {0, 0, 2, 1}},
        {"short_packet", {kPat, kPmt, Cut(kVideoStart, 100), kVideoStart}, {0, 0, 0, 1}},
        {"no_sync_byte", {kPat, kPmt, WithByte(kVideoStart, 0, 0x48), kVideoStart}, {0, 0, 0, 1}},
        {"null_pid", {kPat, kPmt, Packet(0x1FFF, true, Pes(0, {})), kVideoStart}, {0, 0, 0, 1}},
        {"pointer_field_skipped", {Packet(0, true, Pat({{1, kPmtPid}}, 0, 3)), kPmt, kVideoStart}, {0, 0, 1}},
        {"pointer_field_past_packet", {WithByte(kPat, 4, 190), kPmt, kVideoStart}, {0, 0, 0}},
        {"pat_section_past_packet", {WithByte(WithByte(kPat, 6, 0xB0), 7, 0xC8), kPmt, kVideoStart}, {0, 0, 0}},
        {"pat_section_too_short", {WithByte(kPat, 7, 8), kPmt, kVideoStart}, {0, 0, 0}},
        {"pat_network_pid_dropped", {Packet(0, true, Pat({{0, kPmtPid}, {1, kPmtPid + 1}})), kPmt, kVideoStart}, {0, 0, 0}},
        {"pmt_section_over_its_length", {kPat, Packet(kPmtPid, true, overLength), kVideoStart, kPmt, kVideoStart}, {0, 0, 0, 0, 1}},
        {"pmt_section_past_packet",
         {kPat, Packet(kPmtPid, true, Pmt({{0x1B, kVideoPid, {}}}, 0, 200)), kVideoStart},
         {0, 0, 0}},
        {"pmt_program_info_past_section",
         {kPat, Packet(kPmtPid, true, Pmt({{0x1B, kVideoPid, {}}}, 40)), kVideoStart},
         {0, 0, 0}},
        {"pmt_es_info_above_1022",
         {kPat, Packet(kPmtPid, true, Pmt({{0x1B, kVideoPid, {}, 1023}})), kVideoStart},
         {0, 0, 0}},
        {"ninth_stream_ignored",
         {kPat, Packet(kPmtPid, true, Pmt(nineStreams)), Packet(0x207, true, Pes(0, {1}, -1, 0xC0)),
          Packet(0x208, true, Pes(0, {1}))},
         {0, 0, 1, 0}},
        {"private_stream_not_kept",
         {kPat, Packet(kPmtPid, true, Pmt({{0x06, 0x300, {}}, {0x1B, kVideoPid, {}}})), Packet(0x300, true, Pes(0, {1})),
          kVideoStart},
         {0, 0, 0, 1}},
        {"payload_before_first_unit_start", {kPat, kPmt, kVideoMore, kVideoStart, kVideoMore}, {0, 0, 0, 1, 1}},
        {"same_pat_repeated", {kPat, kPmt, kPat, kVideoStart, kPat, kPmt, kVideoMore}, {0, 0, 0, 1, 0, 0, 1}},
        // The changed PAT is dropped and the next packet starts from empty tables.
        {"pat_new_version",
         {kPat, kPmt, kVideoStart, Packet(0, true, Pat({{1, kPmtPid}}, 1)), kVideoStart,
          Packet(0, true, Pat({{1, kPmtPid}}, 1)), kPmt, kVideoStart},
         {0, 0, 1, 0, 0, 0, 0, 1}},
        // A changed PMT empties the tables; the next PAT then differs and resets the rest.
        {"pmt_changed",
         {kPat, kPmt, kVideoStart, Packet(kPmtPid, true, Pmt({{0x1B, kVideoPid, {}}})), kVideoStart, kPat, kPat, kPmt,
          kVideoStart},
         {0, 0, 1, 0, 0, 0, 0, 0, 1}},
    };
}

class TsDemuxerPacketTest : public ::testing::TestWithParam<PacketCase> {};

TEST_P(TsDemuxerPacketTest, ResultPerPacket)
{
    const PacketCase& c = GetParam();
    // A case with lists of unequal length would otherwise read past the end of results.
    ASSERT_EQ(c.packets.size(), c.results.size());
    // Each case gets its own demuxer, as tables and versions persist between packets and would
    // change the next case's results.
    DemuxerPtr demuxer(TsDemuxer::Create());
    ASSERT_TRUE(demuxer);
    for (size_t i = 0; i < c.packets.size(); ++i)
        EXPECT_EQ(Feed(demuxer.get(), c.packets[i]), c.results[i]) << "packet " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, TsDemuxerPacketTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PacketCase>& info) { return std::string(info.param.name); });

TEST(TsDemuxerTest, RecordOfPayloadPackets)
{
    DemuxerPtr demuxer(TsDemuxer::Create());
    TsPacketInfo info;
    EXPECT_EQ(Feed(demuxer.get(), kPat, &info), kTsPacketConsumed);
    EXPECT_EQ(info.patSeen, 1);
    // Adding the two flags checks in one line that both are 0: a PAT names programs but not yet
    // their streams.
    EXPECT_EQ(info.hasVideo + info.hasAudio, 0);
    EXPECT_EQ(Feed(demuxer.get(), kPmt, &info), kTsPacketConsumed);
    EXPECT_EQ(info.pmtSeen, 1);
    EXPECT_EQ(info.hasVideo, 1);
    EXPECT_EQ(info.hasAudio, 1);
    EXPECT_EQ(demuxer->StreamCount(), 2);

    // PCR 27,000,000 ticks (base 90,000, extension 0) in a 7-byte adaptation field.
    Bytes start = Packet(kVideoPid, true, Pes(10 * 90000, {0, 0, 1, 0x65}, 9 * 90000, 0xE0, 30), 7, 5);
    // Sets the PCR flag in the adaptation field's flag byte, which Packet left at 0; without it
    // the six bytes below would count as stuffing.
    start[5] = 0x10;
    // The first four bytes hold the base without its lowest bit, 90000 / 2 = 45000 = 0xAFC8. That
    // lowest bit, 0, leads the fifth byte, and six reserved ones and the extension follow.
    const Bytes pcr = {0x00, 0x00, 0xAF, 0xC8, 0x7E, 0x00};
    std::copy(pcr.begin(), pcr.end(), start.begin() + 6);
    ASSERT_EQ(Feed(demuxer.get(), start, &info), kTsPacketPayload);
    EXPECT_DOUBLE_EQ(info.pts, 10.0);
    EXPECT_DOUBLE_EQ(info.dts, 9.0);
    EXPECT_DOUBLE_EQ(info.pcr, 1.0);
    // Four header bytes, eight of adaptation field with its length byte, and a PES header of 9 +
    // 10 bytes put the payload at 31.
    EXPECT_EQ(info.payloadOffset, 4 + 8 + 19);
    EXPECT_EQ(info.payloadLength, 188 - (4 + 8 + 19));
    // The PES length counts from after its own field, so 3 fixed bytes and 10 timestamp bytes come
    // off and 17 remain. This number comes from the header and is independent of the 157 bytes in
    // the packet.
    EXPECT_EQ(info.pesPayloadLength, 30 - 10 - 3);
    EXPECT_EQ(info.codecId, kTsCodecH264);
    EXPECT_EQ(info.mediaKind, kTsMediaVideo);
    EXPECT_EQ(info.streamIndex, 0);
    EXPECT_EQ(info.pid, kVideoPid);
    EXPECT_EQ(info.programIndex, 0);
    EXPECT_EQ(info.continuityCounter, 5);
    EXPECT_EQ(info.unitStart, 1);

    // A continuation carries its PES's timestamps.
    ASSERT_EQ(Feed(demuxer.get(), kVideoMore, &info), kTsPacketPayload);
    EXPECT_DOUBLE_EQ(info.pts, 10.0);
    EXPECT_DOUBLE_EQ(info.dts, 9.0);
    // A continuation has no PES header, so its payload starts right after the four packet header
    // bytes and fills the other 184.
    EXPECT_EQ(info.payloadOffset, 4);
    EXPECT_EQ(info.payloadLength, 184);
    EXPECT_EQ(info.unitStart, 0);

    // An audio PES without timestamps.
    ASSERT_EQ(Feed(demuxer.get(), Packet(kAudioPid, true, RawPes(0xC0, 0, 0x00, 0, {0xFF, 0xF1})), &info),
              kTsPacketPayload);
    // -1.0 stands for no timestamp; the 10.0 and 9.0 of the video stream must not leak into the
    // audio stream.
    EXPECT_DOUBLE_EQ(info.pts, -1.0);
    EXPECT_DOUBLE_EQ(info.dts, -1.0);
    EXPECT_EQ(info.codecId, kTsCodecAac);
    EXPECT_EQ(info.mediaKind, kTsMediaAudio);
    // The index follows the order of the streams in the PMT, where audio comes second.
    EXPECT_EQ(info.streamIndex, 1);

    // The largest timestamp.
    ASSERT_EQ(Feed(demuxer.get(), Packet(kAudioPid, true, Pes((uint64_t{1} << 33) - 1, {1}, -1, 0xC0)), &info),
              kTsPacketPayload);
    // All 33 bits are set, about 95443.7 seconds, so a value cut to 32 bits would come out at
    // roughly half.
    EXPECT_DOUBLE_EQ(info.pts, static_cast<double>((uint64_t{1} << 33) - 1) / 90000.0);
}

TEST(TsDemuxerTest, NullDemuxerAndCodecTable)
{
    TsPacketInfo info;
    // A null demuxer is answered with an error code and Destroy accepts null, so neither call
    // needs a check before it.
    EXPECT_EQ(TsDemuxer::ReadPacket(nullptr, kVideoStart.data(), kVideoStart.size(), &info), kTsPesHeaderRejected);
    TsDemuxer::Destroy(nullptr);

    // Several stream types may share one codec number, as 0x0F and 0x11 do. The last two entries
    // show that a type without a codec gives 0.
    const std::vector<std::pair<uint8_t, int>> table = {{0x01, 11}, {0x02, 12}, {0x03, 2}, {0x04, 3}, {0x0F, 5},
                                                        {0x11, 5},  {0x10, 13}, {0x1A, 14}, {0x1B, 14}, {0x81, 9},
                                                        {0x83, 4},  {0x06, 0},  {0x24, 0}};
    // The type is turned into an int for the message because a uint8_t would print as a character.
    for (const auto& [type, codec] : table)
        EXPECT_EQ(TsCodecIdForStreamType(type), codec) << int(type);
    EXPECT_EQ(TsMediaKindForCodec(5), kTsMediaAudio);
    EXPECT_EQ(TsMediaKindForCodec(10), kTsMediaUnknown);
    EXPECT_EQ(TsMediaKindForCodec(14), kTsMediaVideo);
}

} // namespace
