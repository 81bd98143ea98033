// The binary property-list reader against documents written by Python's
// plistlib (an independent writer) and against hand-made malformed documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libs/airplay/PelorusbplistParser.h"

using namespace orvanti::pelorus::sdk;
using Bytes = std::vector<uint8_t>;

namespace {

std::string Hex(const uint8_t* p, size_t n)
{
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += k[p[i] >> 4];
        s += k[p[i] & 15];
    }
    return s;
}

// Writes v most significant byte first on any machine, always as sixteen digits: the shift runs
// from 56 down to 0, and 256 gives "0000000000000100".
std::string Bits(uint64_t v)
{
    uint8_t be[8];
    for (int i = 0; i < 8; ++i)
        be[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return Hex(be, 8);
}

// The tree in the same canonical text the corpus script writes.
std::string Canon(const plist_node* n)
{
    switch (n->type) {
    case PLIST_NULL: return "null";
    case PLIST_TRUE: return "true";
    case PLIST_FALSE: return "false";
    case PLIST_INTEGER: return "i:" + std::to_string(n->value.integer);
    case PLIST_UID: return "uid:" + std::to_string(n->value.integer);
    case PLIST_REAL: {
        uint64_t bits;
        // Reals are compared by bit pattern, since decimal text could round two different values
        // to the same string. memcpy reads the bits without breaking the aliasing rules.
        std::memcpy(&bits, &n->value.real, 8);
        return "r:" + Bits(bits);
    }
    case PLIST_DATE: return "d:" + Bits(n->value.integer);
    case PLIST_DATA: return "b:" + Hex(n->value.data->bytes, n->value.data->length);
    case PLIST_ASCII: return std::string("s:") + n->value.ascii;
    case PLIST_UTF16: {
        std::string s = "u:";
        // The loop relies on a closing zero unit and would run past the text without one. Units
        // are written high byte first, so 0x20AC becomes "20ac".
        for (const uint16_t* u = n->value.utf16; *u; ++u) {
            const uint8_t be[2] = {static_cast<uint8_t>(*u >> 8), static_cast<uint8_t>(*u)};
            s += Hex(be, 2);
        }
        return s;
    }
    case PLIST_ARRAY: {
        std::string s = "[";
        for (uint64_t i = 0; i < n->value.array->count; ++i)
            s += (i ? "," : "") + Canon(n->value.array->items[i]);
        return s + "]";
    }
    case PLIST_DICT: {
        std::vector<const plist_dict_entry*> pairs;
        for (const plist_dict_entry* e = n->value.dict; e; e = e->previous)
            pairs.push_back(e);
        std::reverse(pairs.begin(), pairs.end()); // the chain runs last to first
        std::string s = "{";
        for (size_t i = 0; i < pairs.size(); ++i)
            s += (i ? "," : "") + Canon(pairs[i]->key) + "=" + Canon(pairs[i]->value);
        return s + "}";
    }
    }
    return "?";
}

std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A document of the given objects (1-byte offsets and references) and trailer.
Bytes Document(const std::vector<Bytes>& objects, uint64_t top = 0, uint8_t offsetSize = 1)
{
    // Objects start right after these eight bytes, so the first has offset 8. An object's position
    // in the list is the number by which others refer to it.
    Bytes d = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (const Bytes& o : objects) {
        offsets.push_back(d.size());
        d.insert(d.end(), o.begin(), o.end());
    }
    const uint64_t table = d.size();
    // Each offset is written big-endian in offsetSize bytes: with 4, an offset of 8 becomes 00 00
    // 00 08. Higher bits are dropped, so objects that start past 255 need more than the default
    // single byte.
    for (uint64_t off : offsets)
        for (int i = offsetSize - 1; i >= 0; --i)
            d.push_back(static_cast<uint8_t>(off >> (8 * i)));
    // Byte 6 holds the offset size and byte 7 the reference size. Three big-endian 64-bit numbers
    // follow: object count at 8, top object at 16, table offset at 24. The malformed cases index
    // into this layout.
    Bytes trailer(32, 0);
    trailer[6] = offsetSize;
    trailer[7] = 1;
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<uint8_t>(objects.size() >> (56 - 8 * i));
        trailer[16 + i] = static_cast<uint8_t>(top >> (56 - 8 * i));
        trailer[24 + i] = static_cast<uint8_t>(table >> (56 - 8 * i));
    }
    d.insert(d.end(), trailer.begin(), trailer.end());
    return d;
}

// Nodes belong to the reader's arena, so no test deletes them one by one. TearDown releases them
// even when an ASSERT has ended the test early.
class BplistTest : public ::testing::Test {
protected:
    void TearDown() override { plist_arena_free(); }

    // Several tests pass a temporary document and look at the node in later statements, so the
    // returned tree must not point into d.
    plist_node* Read(const Bytes& d) { return bplist_read_pldata(d.data(), d.size()); }

    // Reads `d`, returning what the reader logged.
    std::string ReadLogged(const Bytes& d, plist_node** node)
    {
        ::testing::internal::CaptureStderr();
        *node = Read(d);
        return ::testing::internal::GetCapturedStderr();
    }
};

} // namespace

// The script writes files in pairs: a .bplist document and a .txt of the same name with the text
// Canon has to give for it.
TEST_F(BplistTest, PlistlibCorpusReadsBackEqual)
{
    const auto dir = std::filesystem::temp_directory_path() / ("bplist_corpus_" + std::to_string(::getpid()));
    const std::string cmd = "/usr/bin/python3 " LUMARO_SOURCE_DIR "/tests/libs/airplay/plist_corpus.py " + dir.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int cases = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".bplist")
            continue;
        SCOPED_TRACE(e.path().filename().string());
        const std::string doc = ReadFile(e.path());
        auto expected = e.path();
        expected.replace_extension(".txt");
        const plist_node* top = bplist_read_pldata(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(Canon(top), ReadFile(expected));
        ++cases;
    }
    // An empty folder would pass the loop without comparing anything, so the count has a floor;
    // more cases can be added without touching it.
    EXPECT_GE(cases, 12);
    std::filesystem::remove_all(dir);
}

// 0xD3 is a dictionary of three pairs: references 1 to 3 name the keys and 4 to 6 the values, so
// object 1 goes with object 4. value.dict is the last pair, hence "cba".
TEST_F(BplistTest, DictionaryPairsRunLastToFirstAndSharedObjectsAreOneNode)
{
    // plistlib: {"a": 1, "b": 2, "c": 3} and ["same", "same"] with one string object.
    const Bytes dict = Document({{0xD3, 1, 2, 3, 4, 5, 6}, {0x51, 'a'}, {0x51, 'b'}, {0x51, 'c'},
                                 {0x10, 1}, {0x10, 2}, {0x10, 3}});
    const plist_node* top = Read(dict);
    ASSERT_NE(top, nullptr);
    std::string order;
    for (const plist_dict_entry* e = top->value.dict; e; e = e->previous)
        order += e->key->value.ascii;
    EXPECT_EQ(order, "cba");

    const Bytes shared = Document({{0xA2, 1, 1}, {0x54, 's', 'a', 'm', 'e'}});
    top = Read(shared);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->value.array->count, 2u);
    // Pointers are compared here, not text: both references name object 1, so a change made
    // through one item would show in the other.
    EXPECT_EQ(top->value.array->items[0], top->value.array->items[1]);
}

TEST_F(BplistTest, HandMadeObjects)
{
    // The smallest document: magic, a null object, a one-byte table, trailer.
    const Bytes null = Document({{0x00}});
    ASSERT_EQ(null.size(), 42u);
    plist_node* n = Read(null);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->type, PLIST_NULL);

    // A low nibble of F means that the length follows as an integer object: 0x10 is a one-byte
    // integer and 0x14 is 20. Lengths up to 14 fit in the marker, as in 0x54 for "same".
    Bytes data = {0x4F, 0x10, 0x14};
    for (int i = 0; i < 20; ++i)
        data.push_back(static_cast<uint8_t>(i));
    n = Read(Document({data}));
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->type, PLIST_DATA);
    EXPECT_EQ(n->value.data->length, 20u);
    EXPECT_EQ(n->value.data->bytes[19], 19);

    // The low nibble of an integer marker is a power of two: 0x13 is 2^3 = 8 bytes and 0x12 below
    // is 4. Read big-endian, 00 00 01 00 is 256.
    n = Read(Document({{0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value.integer, UINT64_MAX);
    n = Read(Document({{0x12, 0x00, 0x00, 0x01, 0x00}}));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value.integer, 256u);

    // 0x62 counts two 16-bit units, so four bytes follow. The closing zero unit is not in the
    // document; the reader adds it, and Canon needs it.
    n = Read(Document({{0x62, 0x00, 0x48, 0x00, 0x69}}));
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->type, PLIST_UTF16);
    EXPECT_EQ(n->value.utf16[0], 0x0048);
    EXPECT_EQ(n->value.utf16[1], 0x0069);
    EXPECT_EQ(n->value.utf16[2], 0);

    // A 4-byte real is widened: 1.5f is 3F C0 00 00.
    n = Read(Document({{0x22, 0x3F, 0xC0, 0x00, 0x00}}));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->type, PLIST_REAL);
    EXPECT_EQ(n->value.real, 1.5);

    n = Read(Document({{0xA0}}));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value.array->count, 0u);
    // An empty array has a null items pointer, so count has to be checked before items is used.
    EXPECT_EQ(n->value.array->items, nullptr);
}

TEST_F(BplistTest, ShortOrForeignDocumentsAreRefusedWithTheLogLine)
{
    Bytes magic01 = Document({{0x00}});
    magic01[7] = '1';
    const Bytes full = Document({{0x00}});
    // Magic and trailer alone take 8 + 32 = 40 bytes, so 39 is the longest length that must be
    // refused for size.
    const Bytes short39(full.begin(), full.begin() + 39);
    for (const Bytes& d : {short39, magic01}) {
        plist_node* n = nullptr;
        const std::string log = ReadLogged(d, &n);
        EXPECT_EQ(n, nullptr);
        EXPECT_NE(log.find("(PelorusbplistParser:"), std::string::npos) << log;
        EXPECT_NE(log.find("): bplist_read_pldata: Bad binary plist: too short or invalid header\n"),
                  std::string::npos)
            << log;
    }
}

TEST_F(BplistTest, MalformedDocumentsFailWithoutALogLine)
{
    // index counts from the start of the trailer. The document has 42 bytes, so index 15 is d[25],
    // the low byte of the object count.
    auto withTrailer = [](size_t index, uint8_t value) {
        Bytes d = Document({{0x00}});
        d[d.size() - 32 + index] = value;
        return d;
    };
    Bytes tableInTrailer = Document({{0x00}});
    tableInTrailer[tableInTrailer.size() - 1] = 0x0A; // table offset 10: its entry is trailer byte 0
    Bytes tooManyObjects = withTrailer(15, 2);        // two objects, table holds one
    Bytes offsetOutside = Document({{0x00}});
    // The object takes byte 8, so byte 9 is the single table entry. It now points to 240 in a
    // document of 42 bytes.
    offsetOutside[9] = 0xF0;
    // The UTF-16 count 0x8000000000000001 doubles to 2 in 64 bits, so a bounds check on the
    // product alone would let it through. The dictionary marker 0xD4 asks for four keys and four
    // values, eight reference bytes, but one byte follows before the table begins.
    const struct {
        const char* name;
        Bytes doc;
    } cases[] = {
        {"offset size 0", withTrailer(6, 0)},
        {"offset size 9", withTrailer(6, 9)},
        {"reference size 0", withTrailer(7, 0)},
        {"table inside the trailer", tableInTrailer},
        {"more objects than the table", tooManyObjects},
        {"top object out of range", withTrailer(23, 1)},
        {"table offset below the header", withTrailer(31, 4)},
        {"object offset outside", offsetOutside},
        {"string longer than the document", Document({{0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
        {"utf-16 count overflow", Document({{0x6F, 0x13, 0x80, 0, 0, 0, 0, 0, 0, 1}})},
        {"array reference out of range", Document({{0xA1, 0x07}})},
        {"dictionary references cut off", Document({{0xD4, 0x00}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plist_node* n = nullptr;
        const std::string log = ReadLogged(c.doc, &n);
        EXPECT_EQ(n, nullptr);
        EXPECT_EQ(log, "");
    }
}

TEST_F(BplistTest, UnknownMarkersAreLoggedAndFailTheWholeDocument)
{
    // A known type in the high nibble is not enough: 0x14 would be an integer of 2^4 = 16 bytes
    // and 0x21 a real of 2 bytes, and both have to be refused.
    for (uint8_t marker : {0x70, 0x01, 0x14, 0x21, 0x34, 0x90, 0xF0}) {
        SCOPED_TRACE(static_cast<int>(marker));
        plist_node* n = nullptr;
        // The bad object sits inside an array: the failure reaches the top.
        const std::string log = ReadLogged(Document({{0xA2, 1, 2}, {0x09}, {marker, 0, 0, 0, 0, 0, 0, 0, 0}}), &n);
        EXPECT_EQ(n, nullptr);
        // The marker is logged as a decimal number, so 0x70 is looked for as 112.
        EXPECT_NE(log.find("): extract_object: Bad binary plist: unknown tag: " + std::to_string(marker) + "\n"),
                  std::string::npos)
            << log;
    }
}

// Following the references of the first three documents never reaches an end, so a reader without
// a limit would recurse until the stack runs out.
TEST_F(BplistTest, SelfReferencingAndDeepDocumentsFailCleanly)
{
    EXPECT_EQ(Read(Document({{0xA1, 0x00}})), nullptr);                 // an array inside itself
    EXPECT_EQ(Read(Document({{0xD1, 0x01, 0x00}, {0x51, 'k'}})), nullptr); // a dictionary as its own value
    EXPECT_EQ(Read(Document({{0xA1, 0x01}, {0xA1, 0x00}})), nullptr);   // two arrays in a loop

    // 5,000 nested arrays: refused, not a stack overflow.
    std::vector<Bytes> chain;
    const int depth = 5000;
    for (int i = 0; i < depth; ++i)
        chain.push_back(i + 1 < depth ? Bytes{0xA1, 0x00, 0x00} : Bytes{0xA0});
    // Built by hand because Document writes one-byte references, which reach only 256 objects.
    // Each array holds one two-byte reference to the next, so array 258 stores 01 03 for object
    // 259, and the last array is empty.
    Bytes doc = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint32_t> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets.push_back(static_cast<uint32_t>(doc.size()));
        if (i + 1 < depth)
            doc.insert(doc.end(), {0xA1, static_cast<uint8_t>((i + 1) >> 8), static_cast<uint8_t>(i + 1)});
        else
            doc.push_back(0xA0);
    }
    const uint64_t table = doc.size();
    for (uint32_t off : offsets)
        doc.insert(doc.end(), {static_cast<uint8_t>(off >> 16), static_cast<uint8_t>(off >> 8), static_cast<uint8_t>(off)});
    Bytes trailer(32, 0);
    // The sizes must match what the loops above wrote: three bytes per offset, two per reference.
    // The count 5000 is 0x1388, so bytes 14 and 15 become 13 and 88. Bytes 16 to 23 stay zero,
    // which makes object 0 the top.
    trailer[6] = 3;
    trailer[7] = 2;
    trailer[14] = depth >> 8;
    trailer[15] = depth & 0xFF;
    for (int i = 0; i < 8; ++i)
        trailer[24 + i] = static_cast<uint8_t>(table >> (56 - 8 * i));
    doc.insert(doc.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(Read(doc), nullptr);

    // The arena is usable again afterwards.
    EXPECT_NE(Read(Document({{0x09}})), nullptr);
}

// A dictionary of n pairs that all name the same key and value: three bytes
// of document per pair, one arena entry per pair.
Bytes RepeatedPairs(uint32_t n)
{
    // 0xDF followed by 0x12 gives the pair count as a four-byte integer. All n key references come
    // first, then all n value references.
    Bytes dict = {0xDF, 0x12, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                  static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    dict.insert(dict.end(), n, 0x01);
    dict.insert(dict.end(), n, 0x02);
    // The dictionary ends past 64 KiB: 4-byte offsets.
    return Document({dict, {0x51, 'k'}, {0x09}}, 0, 4);
}

TEST_F(BplistTest, ADocumentThatWouldExpandPast32MiBIsRefused)
{
    // These entries fill about half of the bound and leave room for the rest of the tree. With
    // entries of 24 bytes, for example, it would be 33554432 / 48 = 699050 pairs.
    const uint32_t withinBound = (32u << 20) / (2 * sizeof(plist_dict_entry));
    const plist_node* fits = Read(RepeatedPairs(withinBound));
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->type, static_cast<uint32_t>(PLIST_DICT));
    plist_arena_free();

    // The division rounds down, so one more pair takes the entries alone past the bound: at 24
    // bytes each, 1398102 pairs would need 33554448 bytes.
    const uint32_t beyond = (32u << 20) / sizeof(plist_dict_entry) + 1;
    plist_node* refused = nullptr;
    EXPECT_NE(ReadLogged(RepeatedPairs(beyond), &refused).find("Bad binary plist: expands past 33554432 bytes"),
              std::string::npos);
    EXPECT_EQ(refused, nullptr);
    EXPECT_NE(Read(Document({{0x09}})), nullptr);
}

TEST(Utf8ToUtf16Test, ConvertsAndStopsAtInvalidBytes)
{
    // consumed counts input bytes while out holds 16-bit units: the first case turns 6 bytes into
    // 3 units, with E2 82 AC giving 0x2000 + 0x80 + 0x2C = 0x20AC. At an invalid byte the units
    // before it are still returned, and consumed is that byte's index.
    const struct {
        std::vector<uint8_t> in;
        std::vector<uint16_t> out;
        size_t consumed;
        const char* error;
    } cases[] = {
        {{'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, {0x0041, 0x00E9, 0x20AC}, 6, ""},
        {{0x41, 0x80}, {0x0041}, 1, "invalid utf8 sequence in string at index 1\n"},
        // Four-byte sequences become surrogate pairs, so names with emoji survive.
        {{'x', 0xF0, 0x9F, 0x98, 0x80, 'y'}, {'x', 0xD83D, 0xDE00, 'y'}, 6, ""},
        // A three-byte lead without its followers is tried as a two-byte sequence.
        {{0xE2, 0x82}, {0x0082}, 2, ""},
        {{0xC3}, {}, 0, "invalid utf8 sequence in string at index 0\n"},
        {{}, {}, 0, ""},
    };
    for (const auto& c : cases) {
        // Both start at a value that no case expects, so a call that leaves one of them unwritten
        // fails.
        size_t consumed = 99, units = 99;
        ::testing::internal::CaptureStderr();
        uint16_t* out = Utf8ToUtf16(c.in.data(), c.in.size(), &consumed, &units);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error);
        // Even empty or wholly invalid input gives a buffer, holding just the closing zero unit.
        // The caller owns it and releases it with std::free.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(out, out + units), c.out);
        EXPECT_EQ(out[units], 0);
        EXPECT_EQ(consumed, c.consumed);
        std::free(out);
    }
    const uint8_t be[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(ReadBigEndian32(be), 0x12345678u);
}
