// Length-prefixed units into start-code form (a table on hand-made samples,
// then an ffmpeg file against its h264_mp4toannexb output), and the built
// AAC configuration.
#include "libs/airplay/urlplayback/mp4/Mp4StartCodes.h"
#include "tests/libs/airplay/urlplayback/mp4/mp4_test_media.h"

#include <gtest/gtest.h>

using namespace orvanti::pelorus::sdk;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(Mp4StartCodes, SamplesInStartCodeForm)
{
    // `spare` is the room behind the sample. Four-byte lengths are overwritten in place and need
    // none; two-byte lengths need two more bytes per unit. In the no-room case 6 + 2 = 8 bytes are
    // used up by the first unit's growth, so the second keeps its length prefix.
    const struct {
        const char* name;
        uint32_t nalLengthSize;
        Bytes in;
        size_t spare;
        Bytes out;
    } cases[] = {
        {"four-byte lengths", 4, {0, 0, 0, 3, 0x65, 0xaa, 0xbb, 0, 0, 0, 2, 0x41, 0xcc}, 0,
         {0, 0, 0, 1, 0x65, 0xaa, 0xbb, 0, 0, 0, 1, 0x41, 0xcc}},
        {"two-byte lengths grow by two per unit", 2, {0, 3, 0x65, 0xaa, 0xbb, 0, 2, 0x41, 0xcc}, 4,
         {0, 0, 0, 1, 0x65, 0xaa, 0xbb, 0, 0, 0, 1, 0x41, 0xcc}},
        {"top bit ends the rewrite", 4, {0, 0, 0, 1, 0x09, 0x80, 0, 0, 1, 0x65}, 0,
         {0, 0, 0, 1, 0x09, 0x80, 0, 0, 1, 0x65}},
        {"a length past the end ends it", 4, {0, 0, 0, 9, 0x65, 1}, 0, {0, 0, 0, 9, 0x65, 1}},
        {"no room for the second unit", 2, {0, 1, 0x09, 0, 1, 0x41}, 2, {0, 0, 0, 1, 0x09, 0, 1, 0x41}},
        {"empty", 4, {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer = c.in;
        buffer.resize(c.in.size() + c.spare);
        // Sample length and buffer size are passed separately, as the rewrite may grow into the
        // spare bytes; the result is the new length.
        const size_t length = Mp4ToStartCodes(buffer.data(), c.in.size(), buffer.size(), c.nalLengthSize);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), c.out);
    }
    // A sample over the maximum gives size 0 instead of a buffer size.
    EXPECT_EQ(Mp4SampleBufferSize(kMp4MaxSampleBytes + 1, 4), 0u);
    EXPECT_EQ(Mp4SampleBufferSize(3000, 4), 3000u);
    // The smallest unit with a two-byte length takes 3 bytes, so 3000 bytes hold at most 1000.
    // Room for one more makes 1001 times 2 extra bytes, 5002 in all.
    EXPECT_EQ(Mp4SampleBufferSize(3000, 2), 3000u + 2 * 1001);
}

TEST(Mp4StartCodes, ParameterSetsAndTheirBound)
{
    Bytes out;
    // Two sets, each behind a 16-bit length: two bytes, then one byte.
    const Bytes sets = {0, 2, 0x67, 0x64, 0, 1, 0x68};
    ASSERT_TRUE(Mp4ParameterSetsToStartCodes(sets.data(), sets.size(), &out));
    EXPECT_EQ(out, (Bytes{0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x68}));
    // The length 0x01fd is 509, which a start code would bring to 513 bytes, over the bound. `out`
    // still holds the first result, so finding it empty shows that a failure clears it.
    Bytes large = {0x01, 0xfd};
    large.resize(2 + 0x1fd, 0x67);
    EXPECT_FALSE(Mp4ParameterSetsToStartCodes(large.data(), large.size(), &out));
    EXPECT_TRUE(out.empty());
}

TEST(Mp4StartCodes, BuiltAacConfiguration)
{
    // Five bits of object type (2), four of rate index and four of channels: 44100 Hz has index 4,
    // so 00010 0100 0010 000 is 0x12 0x10. 7000 Hz is not in the table and gets index 12, the one
    // for 7350 Hz.
    EXPECT_EQ(Mp4BuildAacConfig(44100, 2), (Bytes{0x12, 0x10}));
    EXPECT_EQ(Mp4BuildAacConfig(48000, 1), (Bytes{0x11, 0x88}));
    EXPECT_EQ(Mp4BuildAacConfig(7000, 2), (Bytes{0x16, 0x10}));
}

// The parameter sets and the first samples of an ffmpeg file equal what
// ffmpeg's own rewrite to Annex B gives.
TEST(Mp4StartCodes, FfmpegFileEqualsItsAnnexBRewrite)
{
    mp4test::TempDir dir;
    const std::string movie = mp4test::MakeMovie(dir, "m", "-movflags +faststart");
    ASSERT_FALSE(movie.empty());
    const std::string annexb = (dir.path() / "m.h264").string();
    int status = -1;
    mp4test::Run("ffmpeg -nostdin -v error -y -i '" + movie + "' -map 0:v -c copy -bsf:v h264_mp4toannexb -f h264 '"
                     + annexb + "'",
                 &status);
    ASSERT_EQ(status, 0);
    const Bytes expected = mp4test::ReadFile(annexb);

    // The demuxer reads through callbacks into this object, so it is declared first and outlives
    // it.
    mp4test::MemoryFile file;
    file.bytes = mp4test::ReadFile(movie);
    auto demuxer = orvanti::urlplayback::Mp4Demuxer::Open(file.Callbacks(), nullptr, nullptr);
    ASSERT_TRUE(demuxer);
    const uint32_t video = uint32_t(demuxer->VideoTrack());
    Bytes sets;
    ASSERT_TRUE(Mp4ParameterSetsToStartCodes(demuxer->GetCodecConfig(video), demuxer->GetCodecConfigSize(video),
                                             &sets));
    // ffmpeg's rewrite puts the same parameter sets in front of every key
    // picture; without them it is the samples one after the other.
    ASSERT_NE(std::search(expected.begin(), expected.end(), sets.begin(), sets.end()), expected.end());
    Bytes samples = expected;
    // Erasing invalidates the iterators, so each search starts again from the front until no copy
    // of the sets is left.
    for (auto it = std::search(samples.begin(), samples.end(), sets.begin(), sets.end()); it != samples.end();
         it = std::search(samples.begin(), samples.end(), sets.begin(), sets.end()))
        samples.erase(it, it + long(sets.size()));
    Bytes stream;
    const uint32_t nal = demuxer->GetCodecRecord(video)->nalLengthSize;
    // Sized for the largest sample after its growth, so that no rewrite below ends early for lack
    // of room.
    Bytes buffer(Mp4SampleBufferSize(demuxer->LargestSampleSize(), nal));
    uint32_t track = 0, length = 0;
    uint64_t sample = 0;
    while (demuxer->ReadSample(buffer.data(), buffer.size(), &track, &sample, &length) == 0) {
        // Samples of all tracks come in turn; audio is passed over.
        if (track != video)
            continue;
        const size_t n = Mp4ToStartCodes(buffer.data(), length, buffer.size(), nal);
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + n);
    }
    // ffmpeg shortens some start codes to three bytes; the units are the same.
    auto units = [](Bytes b) {
        const Bytes four = {0, 0, 0, 1};
        // Drops one zero from each four-byte start code, so both sides use the three-byte form.
        // Inside a unit H.264 does not allow three zero bytes in a row, so only start codes match.
        for (auto it = std::search(b.begin(), b.end(), four.begin(), four.end()); it != b.end();
             it = std::search(it, b.end(), four.begin(), four.end()))
            it = b.erase(it);
        return b;
    };
    // Compared as a bool so that a failure prints the two sizes instead of both streams.
    EXPECT_TRUE(units(stream) == units(samples)) << stream.size() << " vs " << samples.size();
}

} // namespace
