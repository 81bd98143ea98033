// The sequence parameter-set reader: hand-made sets for the range checks and
// the bit-level rules, and libx264 streams checked against ffprobe.
#include <gtest/gtest.h>

#include <map>

#include "libs/mediaframework/h264parametersets.h"
#include "h264testsupport.h"
#include "tests/support/keyvalues.h"

using namespace MF_NAMESPACE;

namespace {

using h264test::SpsWriter;

// The values MakeSps writes. The defaults describe a valid High profile set of 120 x 68
// macroblocks, 1920x1088, with 4 crop units of two lines at the bottom, which leaves 1080. A test
// changes just the fields it is about, so a different result can be put down to them.
struct SpsFields {
    uint8_t profile = 100;
    uint8_t level = 40;
    uint32_t chromaFormat = 1;
    uint32_t separateColourPlanes = 0;
    uint32_t lumaDepthMinus8 = 0;
    uint32_t chromaDepthMinus8 = 0;
    bool scalingMatrix = false;
    uint32_t log2MaxFrameNumMinus4 = 0;
    uint32_t pocType = 0;
    // Written for pocType 1 alone.
    uint32_t pocCycle = 2;
    uint32_t maxRefFrames = 4;
    uint32_t widthMbsMinus1 = 119;
    uint32_t heightMapUnitsMinus1 = 67;
    bool frameMbsOnly = true;
    bool cropping = true;
    uint32_t crop[4] = {0, 0, 0, 4}; // left, right, top, bottom as coded
    bool vui = false;
    int aspectIdc = -1; // -1: no aspect ratio information
    // Written when aspectIdc is 255, the code for an explicit ratio.
    uint16_t sar[2] = {0, 0};
    bool colour = false;
};

// Writes the fields in the order of the H.264 syntax, where a field's position depends on those
// before it, so a line moved or left out shifts everything after it. Values are not checked, which
// lets the range tests build illegal sets.
std::vector<uint8_t> MakeSps(const SpsFields& f)
{
    SpsWriter w;
    w.Bits(f.profile, 8);
    w.Bits(0, 8);
    w.Bits(f.level, 8);
    w.Ue(0);
    // Chroma format, bit depths and scaling lists are coded for these profiles; others skip
    // straight to the frame number length.
    if (f.profile == 100 || f.profile == 110 || f.profile == 122 || f.profile == 244) {
        w.Ue(f.chromaFormat);
        if (f.chromaFormat == 3)
            w.Bits(f.separateColourPlanes, 1);
        w.Ue(f.lumaDepthMinus8);
        w.Ue(f.chromaDepthMinus8);
        w.Bits(0, 1);
        w.Bits(f.scalingMatrix, 1);
        if (f.scalingMatrix) {
            // List 0 fully coded, list 6 ended early by nextScale 0, the rest absent.
            for (int i = 0; i < 8; ++i) {
                // Eight presence flags fit chroma formats 0 to 2; format 3 would need twelve.
                const bool present = i == 0 || i == 6;
                w.Bits(present, 1);
                // Scales start at 8 and the deltas alternate -2 and +3, giving 6, 9, 7, 10 and so
                // on up to 16. They never reach 0, which would end the list early, so 16 deltas
                // are due.
                if (i == 0)
                    for (int k = 0; k < 16; ++k)
                        w.Se(k % 2 ? 3 : -2);
                if (i == 6)
                    w.Se(-8); // nextScale = 0 at the first entry
            }
        }
    }
    w.Ue(f.log2MaxFrameNumMinus4);
    w.Ue(f.pocType);
    if (f.pocType == 0) {
        w.Ue(2);
    } else if (f.pocType == 1) {
        w.Bits(0, 1);
        w.Se(-1);
        w.Se(2);
        w.Ue(f.pocCycle);
        // The cap stops a huge count from filling memory, yet a cycle of 256 still gets all its
        // offsets, so its rejection is not caused by missing data.
        for (uint32_t i = 0; i < f.pocCycle && i < 300; ++i)
            w.Se(static_cast<int32_t>(i) - 1);
    }
    w.Ue(f.maxRefFrames);
    w.Bits(0, 1);
    w.Ue(f.widthMbsMinus1);
    w.Ue(f.heightMapUnitsMinus1);
    w.Bits(f.frameMbsOnly, 1);
    // The macroblock-adaptive flag exists in the stream only when fields are allowed.
    if (!f.frameMbsOnly)
        w.Bits(1, 1);
    // Direct 8x8 inference, which the standard requires to be 1 when fields are allowed.
    w.Bits(1, 1);
    w.Bits(f.cropping, 1);
    if (f.cropping)
        for (uint32_t c : f.crop)
            w.Ue(c);
    w.Bits(f.vui, 1);
    if (f.vui) {
        w.Bits(f.aspectIdc >= 0, 1);
        if (f.aspectIdc >= 0) {
            w.Bits(static_cast<uint32_t>(f.aspectIdc), 8);
            if (f.aspectIdc == 255) {
                w.Bits(f.sar[0], 16);
                w.Bits(f.sar[1], 16);
            }
        }
        w.Bits(0, 1); // overscan
        w.Bits(f.colour, 1);
        if (f.colour) {
            w.Bits(5, 3);
            w.Bits(1, 1); // full range
            w.Bits(1, 1);
            // Primaries, transfer and matrix; VuiAspectAndColour expects these same three numbers.
            w.Bits(9, 8);
            w.Bits(16, 8);
            w.Bits(9, 8);
        }
        w.Bits(0, 1); // chroma location
        w.Bits(0, 1); // timing
    }
    return w.Buffer();
}

int Parse(const std::vector<uint8_t>& b, AVCSequenceInfo* info)
{
    *info = AVCSequenceInfo{};
    // The caller's structure was cleared just before, so a field that the reader does not set
    // shows as 0 instead of a value from an earlier call.
    return ParseSequenceParameterSet(b.data(), static_cast<uint32_t>(b.size()), info);
}

} // namespace

TEST(H264ParameterSetsTest, ReadsA1080pHighProfileSet)
{
    AVCSequenceInfo info;
    ASSERT_EQ(Parse(MakeSps({}), &info), 0);
    EXPECT_EQ(info.codedWidth, 1920);
    // The coded height comes before cropping: 68 * 16 = 1088. The crop is reported in coded units,
    // 4 and not 8 lines.
    EXPECT_EQ(info.codedHeight, 1088);
    EXPECT_EQ(info.fieldFactor, 1);
    EXPECT_EQ(info.cropBottom, 4);
    EXPECT_EQ(info.cropLeft + info.cropRight + info.cropTop, 0);
    EXPECT_EQ(info.profile, 100);
    EXPECT_EQ(info.level, 40);
    EXPECT_EQ(info.chromaFormat, 1);
    // Without a VUI the aspect stays 0:0; a VUI that lacks the aspect reads as 1:1, as
    // VuiAspectAndColour checks.
    EXPECT_EQ(info.sampleAspectWidth, 0);
    EXPECT_EQ(info.sampleAspectHeight, 0);
}

TEST(H264ParameterSetsTest, ProfileAndFieldVariants)
{
    SpsFields baseline;
    baseline.profile = 66;
    baseline.chromaFormat = 3; // not coded for baseline: must not be read
    AVCSequenceInfo info;
    ASSERT_EQ(Parse(MakeSps(baseline), &info), 0);
    // Values the baseline syntax leaves out are inferred as 4:2:0 with 8 bits.
    EXPECT_EQ(info.chromaFormat, 1);
    EXPECT_EQ(info.lumaBitDepth, 8);
    EXPECT_EQ(info.chromaBitDepth, 8);
    EXPECT_EQ(info.codedWidth, 1920);

    SpsFields fields;
    fields.frameMbsOnly = false;
    // With fields, a map unit covers two macroblock rows: 34 * 16 * 2 = 1088, the same height as
    // the progressive set.
    fields.heightMapUnitsMinus1 = 33;
    ASSERT_EQ(Parse(MakeSps(fields), &info), 0);
    EXPECT_EQ(info.codedHeight, 1088);
    EXPECT_EQ(info.fieldFactor, 2);

    SpsFields high10;
    high10.profile = 110;
    high10.lumaDepthMinus8 = 2;
    high10.chromaDepthMinus8 = 2;
    // Type 1 puts signed offsets and a counted list before the picture size, so the right width
    // below shows that they were consumed exactly.
    high10.pocType = 1;
    ASSERT_EQ(Parse(MakeSps(high10), &info), 0);
    EXPECT_EQ(info.lumaBitDepth, 10);
    EXPECT_EQ(info.chromaBitDepth, 10);
    EXPECT_EQ(info.codedWidth, 1920);

    SpsFields plain;
    plain.cropping = false;
    // Type 2 carries no fields of its own.
    plain.pocType = 2;
    ASSERT_EQ(Parse(MakeSps(plain), &info), 0);
    EXPECT_EQ(info.cropBottom, 0);
}

TEST(H264ParameterSetsTest, ScalingMatrixDoesNotChangeThePictureSize)
{
    SpsFields with;
    // The size is coded after the matrix. One bit too many or too few read from the lists would
    // change the width, height or crop compared below.
    with.scalingMatrix = true;
    AVCSequenceInfo a, b;
    ASSERT_EQ(Parse(MakeSps(with), &a), 0);
    ASSERT_EQ(Parse(MakeSps({}), &b), 0);
    EXPECT_EQ(a.codedWidth, b.codedWidth);
    EXPECT_EQ(a.codedHeight, b.codedHeight);
    EXPECT_EQ(a.cropBottom, b.cropBottom);
}

TEST(H264ParameterSetsTest, VuiAspectAndColour)
{
    struct Case {
        int idc;
        uint16_t sar[2];
        uint16_t expect[2];
    };
    const Case cases[] = {
        {-1, {0, 0}, {1, 1}},       // VUI without aspect information
        {1, {0, 0}, {1, 1}},
        {14, {0, 0}, {1, 1}},       // 4:3 from the table still reads 1:1
        {254, {0, 0}, {1, 1}},
        {255, {5, 3}, {5, 3}},
        {255, {64, 45}, {64, 45}},
    };
    for (const Case& c : cases) {
        SpsFields f;
        f.vui = true;
        f.aspectIdc = c.idc;
        // MakeSps writes the ratio only in the 255 cases; for the others it stays out of the
        // stream.
        f.sar[0] = c.sar[0];
        f.sar[1] = c.sar[1];
        f.colour = true;
        AVCSequenceInfo info;
        ASSERT_EQ(Parse(MakeSps(f), &info), 0) << c.idc;
        EXPECT_EQ(info.sampleAspectWidth, c.expect[0]) << c.idc;
        EXPECT_EQ(info.sampleAspectHeight, c.expect[1]) << c.idc;
        // These fields follow the aspect data, so they also prove that the 8-bit code and the two
        // 16-bit numbers were stepped over correctly.
        EXPECT_EQ(info.fullRange, 1);
        EXPECT_EQ(info.colourDescriptionPresent, 1);
        EXPECT_EQ(info.colourPrimaries, 9);
        EXPECT_EQ(info.transferCharacteristics, 16);
        EXPECT_EQ(info.matrixCoefficients, 9);
    }
}

TEST(H264ParameterSetsTest, OutOfRangeValuesAndShortDataFail)
{
    struct Case {
        const char* what;
        void (*change)(SpsFields&);
    };
    // Each entry breaks one limit of a set that otherwise parses. Some need a second change to get
    // the field written at all: the cycle count needs pocType 1, the colour plane flag chroma
    // format 3. The last width, 0x7ffffff1 macroblocks, overflows int32 when multiplied by 16.
    const Case cases[] = {
        {"max_num_ref_frames 17", [](SpsFields& f) { f.maxRefFrames = 17; }},
        {"log2_max_frame_num_minus4 13", [](SpsFields& f) { f.log2MaxFrameNumMinus4 = 13; }},
        {"pic_order_cnt_type 3", [](SpsFields& f) { f.pocType = 3; }},
        {"poc cycle 256", [](SpsFields& f) { f.pocType = 1; f.pocCycle = 256; }},
        {"chroma_format_idc 4", [](SpsFields& f) { f.chromaFormat = 4; }},
        {"separate colour planes", [](SpsFields& f) { f.chromaFormat = 3; f.separateColourPlanes = 1; }},
        {"luma depth 17", [](SpsFields& f) { f.lumaDepthMinus8 = 9; }},
        {"width beyond int32", [](SpsFields& f) { f.widthMbsMinus1 = 0x7ffffff0u; }},
    };
    for (const Case& c : cases) {
        SpsFields f;
        c.change(f);
        AVCSequenceInfo info;
        EXPECT_EQ(Parse(MakeSps(f), &info), -1) << c.what;
    }

    // Cut anywhere: never a read past the bytes (the sanitizer watches), and
    // -1 at least until the picture size is complete. Padding up to a whole
    // word reads as zeros, so a cut late in the set may still read.
    const std::vector<uint8_t> whole = MakeSps({});
    AVCSequenceInfo info;
    // Starting at 0 also passes an empty buffer, whose data pointer may be null.
    for (size_t n = 0; n < whole.size(); ++n) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        const int r = Parse(cut, &info);
        if (n < 10)
            EXPECT_EQ(r, -1) << n;
        EXPECT_TRUE(r == -1 || r == 0) << n;
    }
    // Leading zeros that run to the end of the data.
    EXPECT_EQ(Parse({0, 0, 0, 1, 0x67, 100, 0, 40, 0, 0, 0, 0, 0, 0}, &info), -1);
}

TEST(H264ParameterSetsTest, APictureParameterSetFirstIsNotRead)
{
    AVCSequenceInfo info;
    // The low five bits of 0x68 are 8, a picture parameter set. It has its own result, -2, to tell
    // it from a damaged sequence set.
    EXPECT_EQ(Parse(SpsWriter().Buffer(0x68), &info), -2);
    EXPECT_EQ(Parse({0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80}, &info), -2);
    EXPECT_EQ(info.codedWidth, 0);
}

TEST(H264ParameterSetsTest, EmulationPreventionBytes)
{
    struct Case {
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    };
    // A 3 is dropped only after two zeros, and the count of zeros then starts again. In the third
    // case both inserted bytes go, while the last 3 follows a dropped one and is data. The start
    // code is left out of the result and the header byte kept.
    const Case cases[] = {
        {{0, 0, 0, 1, 0x67, 0x64, 0, 0, 3, 1}, {0x67, 0x64, 0, 0, 1}},
        {{0, 0, 0, 1, 0x67, 0x64, 0, 3, 1}, {0x67, 0x64, 0, 3, 1}},
        {{0, 0, 0, 1, 0x67, 0x64, 0, 0, 3, 0, 0, 3, 3}, {0x67, 0x64, 0, 0, 0, 0, 3}},
        // The first two bytes are never dropped.
        {{0, 0, 0, 1, 0, 3, 7}, {0, 3, 7}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words;
        uint32_t length = 0;
        ExtractRbspWords(c.in.data(), static_cast<uint32_t>(c.in.size()), words, length);
        // The length is rounded up to whole words: 5 bytes give 8, 3 give 4.
        EXPECT_EQ(length, (c.out.size() + 3) / 4 * 4);
        std::vector<uint8_t> bytes;
        // The first byte of a word sits in its top bits, so 0x67 64 00 00 is the word 0x67640000.
        for (uint32_t i = 0; i < length; ++i)
            bytes.push_back(static_cast<uint8_t>(words[i / 4] >> (8 * (3 - i % 4))));
        std::vector<uint8_t> padded = c.out;
        padded.resize(length, 0);
        EXPECT_EQ(bytes, padded);
    }
}

TEST(H264ParameterSetsTest, ExpGolombCodes)
{
    // 1 | 010 | 011 | 00100 | 00101 | 0001000 | then 32 zeros and a one
    SpsWriter w;
    w.Ue(0);
    w.Ue(1);
    w.Ue(2);
    // Signed values are mapped to code numbers, positive v to 2v - 1 and the rest to -2v: 2
    // becomes 3 (00100) and -2 becomes 4 (00101).
    w.Se(2);
    w.Se(-2);
    w.Ue(7);
    const std::vector<uint8_t> b = w.Buffer(0xff);
    std::vector<uint32_t> words;
    uint32_t length = 0;
    ExtractRbspWords(b.data(), static_cast<uint32_t>(b.size()), words, length);
    AVCBaseBitstream bs(words, length);
    // Steps over the header byte, given as 0xff above, to reach the first code.
    bs.ReadBits(8);
    EXPECT_EQ(bs.ReadExpGolomb(false), 0);
    EXPECT_EQ(bs.ReadExpGolomb(false), 1);
    EXPECT_EQ(bs.ReadExpGolomb(false), 2);
    EXPECT_EQ(bs.ReadExpGolomb(true), 2);
    EXPECT_EQ(bs.ReadExpGolomb(true), -2);
    EXPECT_EQ(bs.ReadExpGolomb(false), 7);
    EXPECT_FALSE(bs.Failed());
    bs.ReadExpGolomb(false); // only the stop bit and padding remain
    // The six codes fill 1 + 3 + 3 + 5 + 5 + 7 = 24 bits, so the read before this one took the
    // stop bit as code 0. From here there are zeros to the end and no closing one, which has to
    // set the failure flag.
    bs.ReadExpGolomb(false);
    EXPECT_TRUE(bs.Failed());
}

namespace {

std::map<std::string, std::string> Probe(const std::filesystem::path& file)
{
    // The output format has neither section wrappers nor anything but key=value lines, which
    // KeyValues turns into the map.
    const std::string out = h264test::Run(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,profile,level,sample_aspect_ratio,field_order -of default=nw=1 " +
        file.string());
    return testsupport::KeyValues(out);
}

int ProfileIdc(const std::string& name)
{
    // ffprobe prints names while the set holds numbers. Both baseline names share 66, as they
    // differ in a constraint flag and not in the profile number. An unlisted name gives -1, so the
    // comparison fails.
    static const std::map<std::string, int> kProfiles = {
        {"Baseline", 66}, {"Constrained Baseline", 66}, {"Main", 77}, {"High", 100},
        {"High 10", 110}, {"High 4:2:2", 122}, {"High 4:4:4 Predictive", 244},
    };
    const auto it = kProfiles.find(name);
    return it == kProfiles.end() ? -1 : it->second;
}

std::vector<uint8_t> FirstSps(const std::vector<uint8_t>& stream)
{
    // Type 7 is a sequence parameter set. The unit is copied out alone because the reader looks at
    // the first unit it is given. A stream without one gives an empty vector, which the caller
    // asserts against.
    for (const auto& u : h264test::SplitNalUnits(stream)) {
        if (u.type == 7) {
            std::vector<uint8_t> b;
            h264test::AppendUnit(b, stream, u);
            return b;
        }
    }
    return {};
}

} // namespace

TEST(H264ParameterSetsTest, AgreesWithFfprobeOnEncodedStreams)
{
    struct Fixture {
        const char* name;
        const char* size;
        const char* options;
    };
    const Fixture fixtures[] = {
        {"baseline", "320x240", "-profile:v baseline"},
        {"main", "640x360", "-profile:v main"},
        {"high_cropped", "1920x1080", "-profile:v high"},
        {"odd_size", "350x202", ""},
        {"interlaced", "720x576", "-flags +ildct+ilme -x264-params interlaced=1"},
        {"scaling_matrices", "352x288", "-x264-params cqm=jvt"},
        {"high10", "640x480", "-pix_fmt yuv420p10le"},
        {"high444", "320x240", "-pix_fmt yuv444p"},
        {"extended_sar", "352x288", "-bsf:v h264_metadata=sample_aspect_ratio=5/3"},
        {"crop_all_sides", "352x288",
         "-bsf:v h264_metadata=crop_left=8:crop_right=4:crop_top=6:crop_bottom=2"},
        {"level_51", "640x360", "-level 5.1"},
    };
    h264test::TempDir dir;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const auto file = h264test::MakeStream(dir, f.name, f.size, 2, f.options);
        ASSERT_FALSE(file.empty());
        const auto probe = Probe(file);
        const std::vector<uint8_t> sps = FirstSps(h264test::ReadFile(file));
        ASSERT_FALSE(sps.empty());

        AVCSequenceInfo info{};
        ASSERT_EQ(ParseSequenceParameterSet(sps.data(), static_cast<uint32_t>(sps.size()), &info), 0);
        // Cropping units of 4:2:0 and 4:4:4 (ITU-T H.264 table 6-1).
        const int unitX = info.chromaFormat == 1 ? 2 : 1;
        // Frames that may hold fields crop in steps twice as tall. For odd_size, 350x202 is coded
        // as 352x208, so 4:2:0 needs 1 unit across and 3 down.
        const int unitY = (info.chromaFormat == 1 ? 2 : 1) * info.fieldFactor;
        // ffprobe reports the size after cropping. A missing key makes at() throw, which fails the
        // test.
        EXPECT_EQ(std::to_string(info.codedWidth - unitX * (info.cropLeft + info.cropRight)), probe.at("width"));
        EXPECT_EQ(std::to_string(info.codedHeight - unitY * (info.cropTop + info.cropBottom)), probe.at("height"));
        EXPECT_EQ(info.codedWidth % 16, 0);
        EXPECT_EQ(info.codedHeight % 16, 0);
        EXPECT_EQ(info.profile, ProfileIdc(probe.at("profile")));
        // Both sides give ten times the level, 51 for level 5.1.
        EXPECT_EQ(std::to_string(info.level), probe.at("level"));
        EXPECT_EQ(info.fieldFactor == 2, probe.at("field_order") != "progressive");
        EXPECT_EQ(std::to_string(info.sampleAspectWidth) + ":" + std::to_string(info.sampleAspectHeight),
                  probe.at("sample_aspect_ratio"));
    }
}
