// The MP4 reader on hand-made movies: the table walks and box forms that
// ffmpeg does not write (several samples per chunk with listed sizes,
// 64-bit chunk offsets, 64-bit and open-ended box sizes, two sequence
// parameter sets, zero durations).
#include "tests/libs/airplay/urlplayback/mp4/mp4_test_media.h"

#include <gtest/gtest.h>

#include <map>

using namespace orvanti::urlplayback;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low `n` bytes of `v`, highest first, as MP4 stores its numbers: Put(b, 0x1234, 4)
// adds 00 00 12 34. Bits above those `n` bytes are dropped silently, so a 64-bit offset needs `n`
// = 8.
void Put(Bytes& b, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}
// The size field counts its own eight header bytes, so an empty body gives a box of size 8. `type`
// must have at least four characters; the first four are copied.
Bytes Box(const char* type, const Bytes& body)
{
    Bytes b;
    Put(b, body.size() + 8, 4);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
// A full box's version and flags, then 32-bit fields.
Bytes Full(int version, uint32_t flags, std::initializer_list<uint64_t> words)
{
    // An empty `words` leaves just the four bytes of version and flags, so a ready-made table can
    // be appended behind them. Words are cut to 32 bits.
    Bytes b;
    Put(b, (uint64_t(version) << 24) | flags, 4);
    for (uint64_t w : words)
        Put(b, w, 4);
    return b;
}

struct MovieSpec {
    uint32_t samples = 40;
    uint32_t perChunk = 10;
    bool constantSize = false;
    bool co64 = false;
    // With a nonzero base the movie's own mdat stays empty, and the test must set SparseFile::size
    // far enough to cover the samples.
    uint64_t chunkBase = 0; // 0: right after the movie
    // When set, the bytes must begin with the 32-bit entry count, because MakeMovie puts only the
    // version and flags before them.
    Bytes stts;             // entries (count, delta); default: samples × 1000
    Bytes avcC;
};

// Neighbouring samples differ in size, so an offset summed over the wrong samples does not match.
uint32_t SizeOf(uint32_t sample) { return 100 + sample; }

// A video-only movie (timescale 25000) followed by its mdat.
Bytes MakeMovie(const MovieSpec& spec, uint64_t* mdatAt = nullptr)
{
    // In stsz a nonzero first word is the size shared by the samples and no list follows; zero
    // announces one 32-bit size per sample.
    Bytes stsz = spec.constantSize ? Full(0, 0, {64, spec.samples}) : Full(0, 0, {0, spec.samples});
    if (!spec.constantSize)
        for (uint32_t i = 0; i < spec.samples; ++i)
            Put(stsz, SizeOf(i), 4);
    Bytes stts = spec.stts.empty() ? Cat({Full(0, 0, {1, spec.samples, 1000})}) : Cat({Full(0, 0, {}), spec.stts});
    // Rounds up, so a last chunk that is not full still gets an offset: 40 samples by 10 give 4
    // chunks, 41 would give 5.
    uint32_t chunks = (spec.samples + spec.perChunk - 1) / spec.perChunk;
    // The default record lists no parameter sets: the low five bits of 0xe0 and the final byte are
    // both zero counts.
    Bytes avcC = spec.avcC.empty() ? Bytes{1, 0x64, 0, 0x1e, 0xff, 0xe0, 0} : spec.avcC;
    // The avc1 fields in their fixed order; the picture size is 1 * 256 + 64 = 320 by 240.
    Bytes entry = Cat({Bytes(6, 0), Bytes{0, 1}, Bytes(16, 0), Bytes{1, 64, 0, 240}, Bytes(12, 0), Bytes{0, 1},
                       Bytes(32, 0), Bytes{0, 24, 0xff, 0xff}, Box("avcC", avcC)});
    // Builds the whole moov for media data starting at `base`. Chunks lie back to back, so `at`
    // runs on by the sample sizes from one chunk to the next.
    auto build = [&](uint64_t base) {
        Bytes stco = Full(0, 0, {chunks});
        uint64_t at = base;
        for (uint32_t c = 0; c < chunks; ++c) {
            Put(stco, at, spec.co64 ? 8 : 4);
            for (uint32_t s = c * spec.perChunk; s < std::min(spec.samples, (c + 1) * spec.perChunk); ++s)
                at += spec.constantSize ? 64 : SizeOf(s);
        }
        // One stsc entry, starting at chunk 1, applies to the chunks after it as well. There is no
        // stss box, which in MP4 means that every sample is a sync sample.
        Bytes stbl = Box("stbl", Cat({Box("stsd", Cat({Full(0, 0, {1}), Box("avc1", entry)})), Box("stts", stts),
                                      Box("stsc", Full(0, 0, {1, 1, spec.perChunk, 1})), Box("stsz", stsz),
                                      Box(spec.co64 ? "co64" : "stco", stco)}));
        // Width and height, the last two words, are zero here, so the avc1 entry is the one place
        // that states the picture size.
        Bytes tkhd = Full(0, 1, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000, 0, 0});
        Bytes trak = Box("trak", Cat({Box("tkhd", tkhd),
                                      Box("mdia", Cat({Box("mdhd", Full(0, 0, {0, 0, 25000, spec.samples * 1000, 0})),
                                                       Box("minf", Cat({Box("vmhd", Full(0, 1, {0, 0})), stbl}))}))}));
        return Box("moov", Cat({Box("mvhd", Full(0, 0, {0, 0, 1000, spec.samples * 40})), trak}));
    };
    // The chunk offsets depend on the moov's size, but that size depends only on their number and
    // width. A first build with base 0 therefore measures it, and the second writes the real
    // offsets, 8 bytes past the moov to clear the mdat header.
    Bytes moov = build(0);
    uint64_t base = spec.chunkBase ? spec.chunkBase : moov.size() + 8;
    moov = build(base);
    if (mdatAt)
        *mdatAt = moov.size();
    Bytes media;
    for (uint32_t s = 0; s < spec.samples; ++s)
        media.insert(media.end(), spec.constantSize ? 64 : SizeOf(s), uint8_t(s));
    return Cat({moov, Box("mdat", spec.chunkBase ? Bytes{} : media)});
}

// Serves `bytes`, and zeros past them up to `size` (a sparse file).
struct SparseFile {
    Bytes bytes;
    // Kept apart from bytes.size() so that a file can reach beyond 4 GiB without the memory for
    // it.
    uint64_t size = 0;
    std::vector<std::pair<uint64_t, size_t>> reads;
    uint64_t mdatOffset = 0, mdatSize = 0;

    Mp4DemuxerCallbacks Callbacks()
    {
        Mp4DemuxerCallbacks c;
        // The callbacks point back at this object, so it must stay in place and outlive the
        // demuxer; the tests declare it first.
        c.context = this;
        c.size = [](void* ctx) { return int64_t(static_cast<SparseFile*>(ctx)->size); };
        c.read = [](void* dst, size_t length, uint64_t offset, void* ctx) {
            auto* self = static_cast<SparseFile*>(ctx);
            // Testing the offset first keeps the subtraction from wrapping below zero. Refused
            // reads are not recorded.
            if (offset > self->size || length > self->size - offset)
                return -1;
            self->reads.emplace_back(offset, length);
            auto* out = static_cast<uint8_t*>(dst);
            for (size_t i = 0; i < length; ++i)
                out[i] = offset + i < self->bytes.size() ? self->bytes[offset + i] : 0;
            return 0;
        };
        c.mediaDataFound = [](uint64_t offset, uint64_t size, void* ctx) {
            static_cast<SparseFile*>(ctx)->mdatOffset = offset;
            static_cast<SparseFile*>(ctx)->mdatSize = size;
        };
        return c;
    }
};

struct Read {
    uint64_t sample;
    uint32_t length;
    uint64_t offset;
};

// Reads from the demuxer's current position, so after a Seek the list starts at the sample sought.
// Any nonzero result ends the loop, an error as well as the end, which is why callers check the
// count or the first sample.
std::vector<Read> ReadAll(Mp4Demuxer& demuxer, SparseFile& file)
{
    std::vector<Read> out;
    Bytes buffer(demuxer.LargestSampleSize());
    uint32_t track = 0, length = 0;
    uint64_t sample = 0;
    for (;;) {
        // Cleared for each sample so that the last read recorded belongs to this one; its offset
        // is taken as the sample's place. This relies on ReadSample fetching the sample data last.
        file.reads.clear();
        if (demuxer.ReadSample(buffer.data(), buffer.size(), &track, &sample, &length) != 0)
            break;
        out.push_back({sample, length, file.reads.back().first});
    }
    return out;
}

TEST(Mp4TablesTest, ListedSizesInChunksOfTenGiveEverySampleItsOffset)
{
    MovieSpec spec;
    uint64_t mdat = 0;
    SparseFile file;
    file.bytes = MakeMovie(spec, &mdat);
    file.size = file.bytes.size();
    auto demuxer = Mp4Demuxer::Open(file.Callbacks(), nullptr, nullptr);
    ASSERT_TRUE(demuxer);
    auto reads = ReadAll(*demuxer, file);
    ASSERT_EQ(reads.size(), spec.samples);
    uint64_t expected = mdat + 8;
    for (uint32_t s = 0; s < spec.samples; ++s) {
        EXPECT_EQ(reads[s].sample, s);
        EXPECT_EQ(reads[s].offset, expected) << s;
        expected += SizeOf(s);
    }
    // Sample 25: chunk 2, place 5, behind samples 20 to 24.
    uint64_t chunk2 = mdat + 8;
    for (uint32_t s = 0; s < 20; ++s)
        chunk2 += SizeOf(s);
    EXPECT_EQ(reads[25].offset, chunk2 + SizeOf(20) + SizeOf(21) + SizeOf(22) + SizeOf(23) + SizeOf(24));
    // 25 samples of 1000 ticks at 25000 ticks a second make one second, in microseconds.
    EXPECT_EQ(demuxer->GetSampleTime(0, 25), 1000000);
    EXPECT_EQ(demuxer->GetSampleTime(0, 3), 120000);
}

TEST(Mp4TablesTest, ConstantSizesAndChunkOffsetsAboveFourGiB)
{
    MovieSpec spec;
    spec.constantSize = true;
    spec.co64 = true;
    // 5 GiB + 12 does not fit in 32 bits: cut to them it would read as 1 GiB + 12, so a reader
    // that drops the high half fails here.
    spec.chunkBase = (uint64_t(5) << 30) + 12;
    SparseFile file;
    file.bytes = MakeMovie(spec);
    // The file ends exactly behind the last of the 40 samples, so a read that runs past it is
    // refused.
    file.size = spec.chunkBase + 64 * spec.samples;
    auto demuxer = Mp4Demuxer::Open(file.Callbacks(), nullptr, nullptr);
    ASSERT_TRUE(demuxer);
    auto reads = ReadAll(*demuxer, file);
    ASSERT_EQ(reads.size(), spec.samples);
    EXPECT_EQ(reads[0].offset, spec.chunkBase);
    EXPECT_EQ(reads[39].offset, spec.chunkBase + 39 * 64);
}

TEST(Mp4TablesTest, TwoSequenceSetsAndOnePictureSetInOrder)
{
    MovieSpec spec;
    // The low two bits of 0xfd are 1, for NAL lengths of 1 + 1 = 2 bytes; the low five bits of
    // 0xe2 announce two sequence sets. The sets of 2 and 3 bytes follow, then one picture set of 1
    // byte.
    spec.avcC = {1, 0x64, 0, 0x1e, 0xfd, 0xe2, 0, 2, 0x67, 0xaa, 0, 3, 0x67, 0xbb, 0xcc, 1, 0, 1, 0x68};
    SparseFile file;
    file.bytes = MakeMovie(spec);
    file.size = file.bytes.size();
    auto demuxer = Mp4Demuxer::Open(file.Callbacks(), nullptr, nullptr);
    ASSERT_TRUE(demuxer);
    const uint8_t* config = demuxer->GetCodecConfig(0);
    // The config keeps the 16-bit length before each set but drops the record's header and the
    // picture set count.
    EXPECT_EQ(Bytes(config, config + demuxer->GetCodecConfigSize(0)),
              (Bytes{0, 2, 0x67, 0xaa, 0, 3, 0x67, 0xbb, 0xcc, 0, 1, 0x68}));
    EXPECT_EQ(demuxer->GetCodecRecord(0)->nalLengthSize, 2u);
    EXPECT_EQ(demuxer->GetCodecRecord(0)->width, 320);
    EXPECT_EQ(demuxer->GetCodecRecord(0)->height, 240);
}

TEST(Mp4TablesTest, WideAndOpenEndedBoxSizesReachTheirEnds)
{
    MovieSpec spec;
    uint64_t mdat = 0;
    Bytes movie = MakeMovie(spec, &mdat);
    // The same media data behind a 16-byte header: chunk offsets move by 8.
    Bytes wide(movie.begin(), movie.begin() + mdat);
    Bytes media(movie.begin() + mdat + 8, movie.end());
    // A 32-bit size of 1 says that the real size follows the type as 64 bits, and that size counts
    // all 16 header bytes.
    Put(wide, 1, 4);
    wide.insert(wide.end(), {'m', 'd', 'a', 't'});
    Put(wide, media.size() + 16, 8);
    wide.insert(wide.end(), media.begin(), media.end());
    // From the box start, 16 bytes skip size, type, version with flags, and entry count; four
    // offsets follow, for 40 samples in chunks of 10.
    for (size_t at = mp4test::FindBox(wide, "stco") + 16, c = 0; c < 4; ++c, at += 4) {
        uint32_t v = (uint32_t(wide[at]) << 24) | (wide[at + 1] << 16) | (wide[at + 2] << 8) | wide[at + 3];
        mp4test::PutBe32(wide, at, v + 8);
    }
    SparseFile file;
    file.bytes = wide;
    file.size = wide.size();
    auto demuxer = Mp4Demuxer::Open(file.Callbacks(), nullptr, nullptr);
    ASSERT_TRUE(demuxer);
    EXPECT_EQ(file.mdatOffset, mdat);
    EXPECT_EQ(file.mdatSize, media.size() + 16);
    EXPECT_EQ(ReadAll(*demuxer, file).size(), spec.samples);

    // A last box of size 0 runs to the end of the file.
    SparseFile open;
    open.bytes = movie;
    mp4test::PutBe32(open.bytes, mdat, 0);
    // The 100 extra bytes set the end of the file apart from the end of the media data, so only a
    // size taken from the file matches.
    open.size = open.bytes.size() + 100;
    auto second = Mp4Demuxer::Open(open.Callbacks(), nullptr, nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(open.mdatSize, open.size - mdat);
}

// Runs of zero duration take no time: a seek steps over them. Durations:
// 10 samples of 1000, 5 of 0, 25 of 1000 (timescale 25000).
TEST(Mp4TablesTest, ZeroDurationsAreSteppedOverInTimeSearches)
{
    MovieSpec spec;
    spec.stts = {};
    // The entry count, then the pairs of count and duration; the counts 10 + 5 + 25 add up to the
    // movie's 40 samples.
    Put(spec.stts, 3, 4);
    for (uint32_t v : {10u, 1000u, 5u, 0u, 25u, 1000u})
        Put(spec.stts, v, 4);
    SparseFile file;
    file.bytes = MakeMovie(spec);
    file.size = file.bytes.size();
    auto demuxer = Mp4Demuxer::Open(file.Callbacks(), nullptr, nullptr);
    ASSERT_TRUE(demuxer);
    // Samples 10 to 15 all start at 10 * 1000 / 25000 = 0.4 s, as the five between add nothing;
    // sample 16 is the first one later.
    EXPECT_EQ(demuxer->GetSampleTime(0, 12), 400000);
    EXPECT_EQ(demuxer->GetSampleTime(0, 15), 400000);
    EXPECT_EQ(demuxer->GetSampleTime(0, 16), 440000);
    // 0.5 s: 10 samples, 5 of no time, then 2.5 of 40 ms.
    EXPECT_EQ(demuxer->Seek(500000), 17u);
    auto reads = ReadAll(*demuxer, file);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front().sample, 17u);
}

} // namespace
