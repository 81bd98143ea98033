// Access units cut from raw H.264 made by ffmpeg (with and without delimiters,
// one and several slices per picture) and from hand-made NAL units.
#include <gtest/gtest.h>

#include <random>

#include "tests/libs/airplay/urlplayback/ts/ts_test_support.h"

using namespace tstest;

namespace {

// Feeds `stream` in pieces of random size (seeded) and collects every unit,
// draining the assembler after each piece.
StreamOutput Assemble(AccessUnitAssembler& assembler, const std::vector<uint8_t>& stream, unsigned seed,
                      size_t maxPiece, double time = -1.0)
{
    StreamOutput out;
    std::mt19937 rng(seed);
    // The lower bound of 1 makes every round advance, so the loop ends; a maxPiece of 1 feeds the
    // stream byte by byte.
    std::uniform_int_distribution<size_t> piece(1, maxPiece);
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min(piece(rng), stream.size() - at);
        // One piece can complete several units. Add receives the bytes once, and while it returns
        // 1 it is called again with no input to hand out the next unit. Passing the same bytes
        // again would put them into the stream twice.
        AccessUnit au;
        for (int rc = assembler.Add(stream.data() + at, n, time, &au); rc == 1; rc = assembler.Add(nullptr, 0, time, &au))
            out.units.push_back(TakeUnit(au));
        at += n;
    }
    // Copied at the end, so these are the parameter sets the assembler holds after the whole
    // stream, and they outlive it.
    out.sps.assign(assembler.Sps(), assembler.Sps() + assembler.SpsLength());
    out.pps.assign(assembler.Pps(), assembler.Pps() + assembler.PpsLength());
    out.overflows = assembler.Overflows();
    return out;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The encode text is placed among ffmpeg's output options.
struct RawCase {
    const char* name;
    const char* encode;
    size_t maxPiece;
};

// Removing NAL type 9 takes out the delimiters, so picture borders have to be found from the slice
// headers. Several slices per picture check that a later slice does not open a new unit, and
// pieces of one byte split every start code.
const RawCase kRawCases[] = {
    {"delimiters", "-x264-params aud=1", 3000},
    {"no_delimiters", "-bsf:v filter_units=remove_types=9", 3000},
    {"delimiters_four_slices", "-x264-params aud=1:slices=4", 700},
    {"no_delimiters_four_slices", "-x264-params slices=4 -bsf:v filter_units=remove_types=9", 700},
    {"byte_by_byte", "-x264-params slices=2", 1},
};

class RawH264Test : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawH264Test, OneUnitPerPictureMatchingFfprobe)
{
    const RawCase& c = GetParam();
    TempDir dir;
    const auto file = dir.path() / "made.h264";
    // A key picture comes at least every 12 frames, so 45 frames hold several key units to
    // compare. The B pictures make decoding order differ from display order; the units are
    // expected in decoding order, as the packets are.
    ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 45 -c:v libx264 -g 12 -bf 2 ") +
                       c.encode + " -f h264 " + file.string()));
    const std::vector<uint8_t> stream = ReadFile(file);
    std::vector<ProbePacket> expected = ProbePackets(file);
    // Checks the reference itself: if a packet did not hold exactly one picture, the comparison
    // below would mean nothing.
    ASSERT_EQ(static_cast<int>(expected.size()), ProbeFrameCount(file));
    expected.pop_back(); // the last unit completes only when another begins

    AccessUnitAssembler assembler;
    const StreamOutput out = Assemble(assembler, stream, 46, c.maxPiece);
    // This has to be an ASSERT, because the loop below indexes both lists by the same i.
    ASSERT_EQ(out.units.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(out.units[i].key, expected[i].key) << "unit " << i;
        // No time was passed to Assemble, so its default of -1.0 must come through unchanged.
        EXPECT_EQ(out.units[i].time, -1.0);
    }
    EXPECT_EQ(out.overflows, 0u);
    // The parameter sets keep the start code they had in the stream.
    ASSERT_GE(out.sps.size(), 5u);
    // After 00 00 00 01 the third byte is 0 and the NAL header is at index 4; after 00 00 01 the
    // third byte is 1 and the header is at index 3. The low five bits are the NAL type, so 0x67
    // gives 7, a sequence parameter set.
    EXPECT_EQ(out.sps[out.sps.size() > 4 && out.sps[2] == 0 ? 4 : 3] & 0x1F, 7);
    ASSERT_GE(out.pps.size(), 5u);
    EXPECT_EQ(DecodeErrors(dir, Concatenate(out), "units.h264"), "");
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, RawH264Test, ::testing::ValuesIn(kRawCases),
                         [](const ::testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

// Hand-made NAL units: the slice header's first bits are first_mb_in_slice
// and slice_type, Exp-Golomb coded.
const Bytes kAud = {0, 0, 0, 1, 0x09, 0xF0};
const Bytes kSps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xD9};
const Bytes kPps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
// 0x65 has NAL type 5. The bits of 0x88 are 1 0001000: a lone 1 codes 0, and three zeros before
// 1000 code 8 - 1 = 7.
const Bytes kIdr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0x10}; // mb 0, slice_type 7
// 0x98 begins 1 00110, which codes 0 and then 6 - 1 = 5. The start code has three bytes here and
// four in kIdr, so both lengths are met.
const Bytes kP = {0, 0, 1, 0x41, 0x98, 0x42, 0x11, 0x22};        // mb 0, slice_type 5
// 0x16 0x60 begins 0001011 00110, which codes 11 - 1 = 10 and then 5. The nonzero first value
// marks a slice that continues a picture.
const Bytes kPSecond = {0, 0, 1, 0x41, 0x16, 0x60, 0x11, 0x22};  // mb 10, slice_type 5
const Bytes kI = {0, 0, 0, 1, 0x21, 0x88, 0x42, 0x11};           // non-IDR, mb 0, slice_type 7

// The assembler is the caller's and is not flushed, so an unfinished unit and the stored parameter
// sets carry over into a later call.
std::vector<Unit> AddPieces(AccessUnitAssembler& a, const std::vector<std::pair<Bytes, double>>& pieces)
{
    std::vector<Unit> units;
    for (const auto& [bytes, time] : pieces) {
        AccessUnit au;
        for (int rc = a.Add(bytes.data(), bytes.size(), time, &au); rc == 1; rc = a.Add(nullptr, 0, time, &au))
            units.push_back(TakeUnit(au));
    }
    return units;
}

TEST(AccessUnitAssemblerTest, OutputBeginsAtTheFirstKeyPicture)
{
    AccessUnitAssembler a;
    // The two P pictures before the key picture give no unit, and the last one stays unfinished
    // because nothing follows it. That leaves the pictures at 3.0, 4.0 and 5.0.
    const auto units = AddPieces(a, {{kP, 1.0}, {kP, 2.0}, {Join({kSps, kPps, kIdr}), 3.0}, {kP, 4.0}, {kI, 5.0}, {kP, 6.0}});
    ASSERT_EQ(units.size(), 3u);
    // The parameter sets end the unit before the key picture, which is dropped.
    EXPECT_EQ(units[0].bytes, kIdr);
    EXPECT_TRUE(units[0].key);
    EXPECT_DOUBLE_EQ(units[0].time, 3.0);
    EXPECT_FALSE(units[1].key);
    EXPECT_DOUBLE_EQ(units[1].time, 4.0);
    EXPECT_TRUE(units[2].key); // an I slice is a key picture too
    EXPECT_DOUBLE_EQ(units[2].time, 5.0);
    // The sets are missing from the key unit's bytes, so a caller has to fetch them through these
    // accessors. They include the start code.
    EXPECT_EQ(Bytes(a.Sps(), a.Sps() + a.SpsLength()), kSps);
    EXPECT_EQ(Bytes(a.Pps(), a.Pps() + a.PpsLength()), kPps);
}

TEST(AccessUnitAssemblerTest, StartCodeSplitAcrossPieces)
{
    AccessUnitAssembler a;
    const Bytes picture = Join({kAud, kIdr, kPSecond});
    // Each piece ends with the two zeros of the next start code. Once the 1 arrives, those zeros
    // must move to the new unit, and the old one must end without them.
    const auto units = AddPieces(a, {{Join({picture, {0, 0}}), 1.0}, {Join({{1, 0x09, 0xF0}, kP, {0, 0}}), 2.0},
                                     {{1, 0x09, 0xF0}, 3.0}});
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].bytes, picture);
    EXPECT_EQ(units[1].bytes, Join({{0, 0, 1, 0x09, 0xF0}, kP}));
    // The unit takes the time of the piece that completed its start code, not the 1.0 of the piece
    // that brought its first two zeros.
    EXPECT_DOUBLE_EQ(units[1].time, 2.0);
}

TEST(AccessUnitAssemblerTest, SecondSliceStaysInItsPicture)
{
    AccessUnitAssembler a;
    // Without delimiters, only a slice starting at macroblock 0 opens a new picture. The last kP
    // is there to close the second one.
    const auto units = AddPieces(a, {{kIdr, 1.0}, {kPSecond, 1.0}, {kP, 2.0}, {kPSecond, 2.0}, {kP, 3.0}});
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].bytes, Join({kIdr, kPSecond}));
    // The last slice decides the key flag.
    EXPECT_FALSE(units[0].key);
    EXPECT_EQ(units[1].bytes, Join({kP, kPSecond}));
}

TEST(AccessUnitAssemblerTest, OversizedParameterSetIsNotKept)
{
    AccessUnitAssembler a;
    Bytes longSps = kSps;
    // One byte over the limit, start code included. The filler has no zero bytes, so it cannot
    // form a start code and cut the set short.
    longSps.resize(kSpsRecordCapacity + 1, 0x55);
    (void)AddPieces(a, {{Join({kAud, kSps, kPps, kIdr, kAud}), 1.0}});
    EXPECT_EQ(a.SpsLength(), kSps.size());
    (void)AddPieces(a, {{Join({longSps, kPps, kIdr, kAud}), 2.0}});
    // The set stored by the first call is cleared too, since an old set would not match the new
    // pictures. The PPS is recorded independently of it.
    EXPECT_EQ(a.SpsLength(), 0u);
    EXPECT_EQ(a.PpsLength(), kPps.size());
}

TEST(AccessUnitAssemblerTest, UnitOutgrowingTheBufferIsDroppedAndScanningResumes)
{
    AccessUnitAssembler a;
    // A key picture whose slice data runs past the buffer's capacity.
    std::vector<std::pair<Bytes, double>> pieces = {{Join({kAud, kIdr}), 1.0}};
    const Bytes filler(64 * 1024, 0x5A);
    // The <= makes the filler alone exceed the capacity: a capacity of exactly N fillers gives N +
    // 1 pieces. The filler holds no start code, so all of it belongs to the one unit.
    for (size_t sent = 0; sent <= kAccessUnitBufferCapacity; sent += filler.size())
        pieces.push_back({filler, 1.0});
    // This P picture is expected as output although the key picture before it was lost, so an
    // overflow does not bring back the wait for a key picture.
    pieces.push_back({Join({kAud, kP}), 2.0});
    pieces.push_back({Join({kAud, kIdr}), 3.0});
    pieces.push_back({kAud, 4.0});
    const auto units = AddPieces(a, pieces);
    // The count goes up once per lost unit, not once per piece that no longer fits.
    EXPECT_EQ(a.Overflows(), 1u);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].bytes, Join({kAud, kP}));
    EXPECT_DOUBLE_EQ(units[0].time, 2.0);
    EXPECT_EQ(units[1].bytes, Join({kAud, kIdr}));
    EXPECT_TRUE(units[1].key);
}

} // namespace
