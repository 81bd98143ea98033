// The box tree reader on hand-made boxes: the edge layouts as a table, a
// nesting far deeper than any file needs, short payloads and the path lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/libs/airplay/urlplayback/box/box_test_support.h"

namespace {

using namespace boxtest;

// Builds boxes byte by byte, or loads prepared ones from fixtures, reads them through ReadTree and
// checks the resulting tree, the decoded records and the printed diagnostics. Box puts a size and
// a type before a payload, Be32 supplies big-endian fields, and Cat joins pieces, so boxes can
// become siblings or the payload of an outer Box. Types flattens one level of children to a
// string, so that a layout compares in one line. The nodes belong to the Read that ReadTree
// returns, so pointers into the tree are good only while it lives.
std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& payload)
{
    const uint32_t size = static_cast<uint32_t>(8 + payload.size());
    std::vector<uint8_t> out = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The most significant byte comes first, whatever the order of the machine: 1000 gives 00 00 03
// E8.
std::vector<uint8_t> Be32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A null box gives "", just like a box without children, because Children returns an empty list
// for both. Where the difference matters, the box must be shown to exist first.
std::string Types(const mp4_box* box)
{
    std::string out;
    for (const mp4_box* c : Children(box))
        out += (out.empty() ? "" : " ") + Name(c->type);
    return out;
}

struct FixtureCase {
    const char* file;
    // Top-level types after reading.
    const char* top;
    // A text the reading printed, or "".
    const char* printed;
    // Null when the types and the printed text say enough. It runs only after the root is known to
    // exist, and a failed ASSERT inside it leaves the lambda, not the loop over the cases.
    std::function<void(const mp4_box* root)> check;
};

TEST(BoxTreeFixtures, EdgeLayoutsBehaveAsDescribed)
{
    const FixtureCase cases[] = {
        {"size_zero", "ftyp", "found an empty box (null size)", nullptr},
        {"large_size", "ftyp moov", "",
         [](const mp4_box* root) {
             const mp4_box* moov = mp4_box_get(const_cast<mp4_box*>(root), "moov");
             ASSERT_NE(moov, nullptr);
             // A 32-bit size of 1 means that a 64-bit size follows the type, so the header takes 4
             // + 4 + 8 = 16 bytes.
             EXPECT_EQ(moov->short_size, 1u);
             EXPECT_EQ(mp4_box_header_size(moov), 16u);
             EXPECT_EQ(Types(moov), "mvhd");
             EXPECT_EQ(Record<mp4_mvhd_box>(moov->first_child)->timescale, 1000u);
         }},
        {"out_of_bound_child", "moov skip", "out of bound child",
         [](const mp4_box* root) { EXPECT_EQ(Types(root->first_child), "free"); }},
        {"free_foov", "ftyp foov moov", "detected moov hidden in a free box ...",
         [](const mp4_box* root) {
             mp4_box* r = const_cast<mp4_box*>(root);
             // The hidden box stays in the tree under the type foov with its children read, so it
             // can be inspected without competing with the real moov.
             EXPECT_EQ(Types(mp4_box_get(r, "foov")), "mvhd");
             // A search by "moov" finds the real one, not the hidden one.
             EXPECT_EQ(mp4_box_find(r, mp4_code("moov")), mp4_box_get(r, "moov"));
         }},
        {"uuid", "uuid", "unknown box type uuid (incompletely loaded2)",
         [](const mp4_box* root) {
             // The fixture's extended type is the bytes 0 to 15. Those 16 bytes count as header,
             // which makes it 8 + 16 = 24.
             for (int i = 0; i < 16; ++i)
                 EXPECT_EQ(root->first_child->uuid[i], i);
             EXPECT_EQ(mp4_box_header_size(root->first_child), 24u);
         }},
        {"cmov_zlib", "ftyp moov", "read box: \"cmov\" zlib unsupported",
         [](const mp4_box* root) { EXPECT_EQ(Types(mp4_box_get(const_cast<mp4_box*>(root), "moov")), ""); }},
        {"gnre_zero", "moov", "",
         [](const mp4_box* root) {
             mp4_box* ilst = mp4_box_get(const_cast<mp4_box*>(root), "moov/udta/meta/ilst");
             ASSERT_NE(ilst, nullptr);
             EXPECT_EQ(Types(ilst), "") << "the title after the failed genre is not read";
             // The failed genre ends the reading of ilst only; ilst itself remains a child of
             // meta, beside hdlr.
             EXPECT_EQ(Types(mp4_box_get(const_cast<mp4_box*>(root), "moov/udta/meta")), "hdlr ilst");
         }},
        {"chpl_sorted", "moov", "",
         [](const mp4_box* root) {
             const auto* chpl = Record<mp4_chpl_box>(mp4_box_get(const_cast<mp4_box*>(root), "moov/udta/chpl"));
             ASSERT_NE(chpl, nullptr);
             ASSERT_EQ(chpl->chapter_count, 3u);
             const char* names[] = {"one", "two", "three"};
             for (int i = 0; i < 3; ++i) {
                 // The expected starts are 100, 200 and 300, each with its own name, which also
                 // catches a reader that orders the times without moving the names along.
                 EXPECT_EQ(chpl->chapters[i].start_time, 100 * (i + 1));
                 EXPECT_STREQ(chpl->chapters[i].name, names[i]);
             }
         }},
        {"size_overflow", "ftyp", "cannot read one box", nullptr},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = Fixture(c.file);
        // Fixture returns no bytes when the file can't be opened. Stopping here keeps a missing
        // fixture from looking like a reader that found no boxes.
        ASSERT_FALSE(bytes.empty());
        Read r = ReadTree(bytes);
        ASSERT_TRUE(r.root);
        EXPECT_EQ(Types(r.root.get()), c.top);
        // A row with "" makes no claim about the output; it does not require that nothing was
        // printed.
        if (*c.printed)
            EXPECT_NE(r.printed.find(c.printed), std::string::npos) << r.printed;
        if (c.check)
            c.check(r.root.get());
    }
}

TEST(BoxTree, EmptyAndShortBuffersGiveARootWithoutChildren)
{
    // Both lengths are below the 8 bytes of the smallest box header, so no child can be read, yet
    // the root must still come back.
    for (size_t n : {0, 7}) {
        Read r = ReadTree(std::vector<uint8_t>(n, 0));
        ASSERT_TRUE(r.root);
        EXPECT_EQ(r.root->first_child, nullptr);
    }
}

TEST(BoxTree, DeepNestingStopsAtTheDepthBound)
{
    constexpr int kLevels = 10000;
    // Each level is a bare 8-byte header whose size reaches to the end of the buffer: the
    // outermost moov says 80008, the next 80000, and the last 16, which is its own header plus the
    // 8-byte free box.
    std::vector<uint8_t> bytes(8 * kLevels + 8);
    for (int i = 0; i < kLevels; ++i) {
        const uint32_t size = static_cast<uint32_t>(bytes.size() - 8 * i);
        std::memcpy(bytes.data() + 8 * i, Be32(size).data(), 4);
        std::memcpy(bytes.data() + 8 * i + 4, "moov", 4);
    }
    std::memcpy(bytes.data() + 8 * kLevels, Be32(8).data(), 4);
    std::memcpy(bytes.data() + 8 * kLevels + 4, "free", 4);
    Read r = ReadTree(bytes);
    ASSERT_TRUE(r.root);
    int depth = 0;
    // Following first_child alone is enough, since no level has a second box. The count starts
    // below the root, so the root is not part of the bound.
    for (const mp4_box* b = r.root->first_child; b; b = b->first_child)
        ++depth;
    EXPECT_EQ(depth, kMp4MaxDepth);
    EXPECT_NE(r.printed.find("box nesting too deep"), std::string::npos);
}

// The stts payload has 16 bytes left after its count, which at 8 bytes a pair makes 2 entries. The
// trun flags 0x300 select duration and size, again 8 bytes a sample, and 8 bytes are left for 1.
// In avcC the low two bits of 0xFF plus one give the length size 4, and the low five bits of 0xE1
// give one SPS.
TEST(BoxTree, ShortPayloadsKeepOnlyThePresentEntries)
{
    // stts declaring 3 entries with data for 2.
    const auto stts = Box("stts", Cat({Be32(0), Be32(3), Be32(10), Be32(1000), Be32(5), Be32(2000)}));
    // trun declaring 3 samples (duration and size each) with data for 1.
    const auto trun = Box("trun", Cat({Be32(0x300), Be32(3), Be32(1000), Be32(77)}));
    // avcC whose SPS claims 200 bytes of which 3 are there.
    const auto avcc = Box("avcC", {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 200, 0x67, 0x64, 0x00});
    Read r = ReadTree(Cat({stts, trun, avcc}));
    const auto kids = Children(r.root.get());
    ASSERT_EQ(kids.size(), 3u);
    const auto* t = Record<mp4_pair_table_box>(kids[0]);
    // The count is lowered to what was read, so a loop up to entry_count stays within the filled
    // entries.
    EXPECT_EQ(t->entry_count, 2u);
    EXPECT_EQ(t->second[1], 2000u);
    const auto* run = Record<mp4_trun_box>(kids[1]);
    EXPECT_EQ(run->sample_count, 1u);
    EXPECT_EQ(run->samples[0].size, 77u);
    const auto* a = Record<mp4_avcc_box>(kids[2]);
    EXPECT_EQ(a->length_size, 4);
    ASSERT_EQ(a->sps_count, 1);
    EXPECT_EQ(a->sps_length[0], 3);
    EXPECT_EQ(a->sps[0][0], 0x67);
    // The cut SPS uses up the payload, so no byte is left for a PPS count and it stays 0.
    EXPECT_EQ(a->pps_count, 0);
    EXPECT_NE(r.printed.find("Not enough data"), std::string::npos);
}

TEST(BoxTree, FragmentHeadersKeepTheirOptionalFields)
{
    // Flag 0x000008 announces the default duration after the track id, and flag 0x000001 a 64-bit
    // base offset, written here as the halves 1 and 16. Version 1 in the top byte of tfdt makes
    // its time 64 bits wide, with the halves 1 and 5.
    const auto tfhd = Box("tfhd", Cat({Be32(0x020008), Be32(1), Be32(1024)}));
    const auto tfhdBase = Box("tfhd", Cat({Be32(0x000001), Be32(2), Be32(1), Be32(16)}));
    const auto tfdt = Box("tfdt", Cat({Be32(0x01000000), Be32(1), Be32(5)}));
    Read r = ReadTree(Cat({tfhd, tfhdBase, tfdt}));
    const auto kids = Children(r.root.get());
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(Record<mp4_tfhd_box>(kids[0])->default_sample_duration, 1024u);
    // A field whose flag is not set reads as 0.
    EXPECT_EQ(Record<mp4_tfhd_box>(kids[0])->base_data_offset, 0u);
    EXPECT_EQ(Record<mp4_tfhd_box>(kids[1])->base_data_offset, (1ull << 32) + 16);
    EXPECT_EQ(Record<mp4_tfdt_box>(kids[2])->base_media_decode_time, (1ull << 32) + 5);
}

TEST(BoxLookup, PathsAndSearches)
{
    // moov(mvhd, trak(tkhd), trak(tkhd)), free
    const auto tkhd1 = Box("tkhd", Cat({Be32(0), Be32(0), Be32(0), Be32(1)}));
    const auto tkhd2 = Box("tkhd", Cat({Be32(0), Be32(0), Be32(0), Be32(2)}));
    const auto moov = Box("moov", Cat({Box("mvhd", std::vector<uint8_t>(100)), Box("trak", tkhd1), Box("trak", tkhd2)}));
    Read r = ReadTree(Cat({moov, Box("free", {})}));
    mp4_box* root = r.root.get();
    // The path is a printf-style format and the index counts from 0, so 1 selects the second trak.
    mp4_box* second = mp4_box_get(root, "moov/trak[%d]/tkhd", 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Record<mp4_tkhd_box>(second)->track_id, 2u);
    // A null expectation means that the path leads nowhere. An index without a name counts
    // children of any type, so "moov/[0]" is mvhd, and "../../.." climbs from tkhd through trak
    // and moov to the root.
    struct {
        const char* from;
        const char* path;
        mp4_box* expected;
    } paths[] = {
        {"root", "moov/trak[5]", nullptr},
        {"tkhd", "/", root},
        {"root", "..", nullptr},
        {"root", "moov/[0]", mp4_box_get(root, "moov/mvhd")},
        {"root", "moov/tra", nullptr},
        {"root", "moov/traks", nullptr},
        {"tkhd", "../../..", root},
        {"root", "./moov//mvhd", mp4_box_get(root, "moov/mvhd")},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        mp4_box* from = std::strcmp(p.from, "root") == 0 ? root : second;
        // The path goes in as an argument to "%s", so its own characters are not taken as format
        // directives.
        EXPECT_EQ(mp4_box_get(from, "%s", p.path), p.expected);
    }
    // The search runs on past the start box's subtree, in data order.
    mp4_box* firstTrak = mp4_box_get(root, "moov/trak");
    // Starting at the second trak leaves the first tkhd behind, so the result shows that the
    // search does not go back to the root.
    EXPECT_EQ(mp4_box_find(firstTrak->next, mp4_code("tkhd")), second);
    EXPECT_EQ(mp4_box_find(second, mp4_code("free")), mp4_box_get(root, "free"));
    EXPECT_EQ(mp4_box_find(root, mp4_code("avcC")), nullptr);
}

} // namespace
