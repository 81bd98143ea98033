/*
 * Reads a binary property list into a tree of nodes and converts text between UTF-8, UTF-16 and
 * wide strings. bplist_read_pldata checks the trailer, then extract_object follows object numbers
 * through the offset table while ReadObject decodes each object and calls back for its children.
 * Nodes and their contents are copied into one global arena and released together by
 * plist_arena_free. Nothing here takes PlistReaderLock itself, so callers must hold it from
 * parsing until they have finished with the nodes.
 */
#include "libs/airplay/PelorusbplistParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr size_t kArenaBlockBytes = 1024;
// Room for the link pointer; 8 bytes also keep what follows it 8-byte aligned.
constexpr size_t kArenaLinkBytes = 8;
constexpr uint64_t kTrailerBytes = 32;
constexpr uint64_t kHeaderBytes = 8;
// Nesting beyond this is refused: each level costs stack, and real request
// bodies nest only a few levels.
constexpr int kMaxDepth = 256;
// What one document may expand to in the arena: references let a small body
// name large containers many times over.
constexpr size_t kMaxExpansionBytes = 32 * 1024 * 1024;

// The arena: a chain of blocks, each starting with a link to the previous one.
struct Arena {
    uint8_t* block = nullptr;
    // Counts from the start of the block, link included, so a fresh block begins at 8.
    size_t used = 0;
    size_t capacity = 0;
    size_t total = 0;         // bytes handed out since the last free
    size_t limit = SIZE_MAX;  // of `total`, while a document is read
    bool limitLogged = false;
};
// Shared by every document read in the process and not locked here.
Arena arena;

size_t RoundUp8(size_t n)
{
    // 13 becomes 16, while 16 stays 16.
    return (n + 7) & ~static_cast<size_t>(7);
}

// Returns zeroed, 8-byte aligned memory, or null when malloc fails or the document's limit is
// reached. A request for 0 bytes still yields a valid pointer, so empty data objects don't look
// like failures.
void* ArenaAlloc(size_t bytes)
{
    // Keeps the rounding and the added link size below from wrapping.
    if (bytes > SIZE_MAX - 16)
        return nullptr;
    const size_t n = RoundUp8(bytes == 0 ? 1 : bytes);
    // The inner min keeps the subtraction from wrapping should `total` ever exceed the limit.
    if (n > arena.limit - std::min(arena.total, arena.limit)) {
        if (!arena.limitLogged)
            MF_LOG_AS("bplist_read_pldata") << "Bad binary plist: expands past " << kMaxExpansionBytes << " bytes";
        arena.limitLogged = true;
        return nullptr;
    }
    if (!arena.block || arena.capacity - arena.used < n) {
        // A large request gets a block of its own size: 2000 bytes need 2008 with the link. What
        // was left in the previous block stays unused until the arena is freed.
        const size_t blockBytes = n + kArenaLinkBytes > kArenaBlockBytes ? n + kArenaLinkBytes : kArenaBlockBytes;
        auto* block = static_cast<uint8_t*>(std::malloc(blockBytes));
        if (!block)
            return nullptr;
        // The link must be written before `arena.block` changes, or the older blocks would be lost
        // to plist_arena_free.
        std::memcpy(block, &arena.block, sizeof(uint8_t*));
        arena.block = block;
        arena.used = kArenaLinkBytes;
        arena.capacity = blockBytes;
    }
    void* p = arena.block + arena.used;
    arena.used += n;
    arena.total += n;
    std::memset(p, 0, n);
    return p;
}

// True when [offset, offset + bytes) lies inside the document.
bool Inside(const BplistParseContext* c, uint64_t offset, uint64_t bytes)
{
    // Written without offset + bytes, which could wrap. In a 100-byte document, offset 90 allows
    // 10 bytes but not 11.
    return offset <= c->length && bytes <= c->length - offset;
}

// Count of a data, string or container object at `offset`: the low nibble, or
// for 0xF the integer object that follows the marker. `payload` is where the
// object's contents begin.
bool ReadCount(const BplistParseContext* c, uint64_t offset, uint64_t* count, uint64_t* payload)
{
    // The caller has already checked that `offset` is inside the document. For the bytes 5F 10 14
    // the nibble is 0xF and a one-byte integer follows, so the count is 20 and the payload starts
    // at offset + 3.
    const uint8_t nibble = c->data[offset] & 0x0F;
    if (nibble != 0x0F) {
        *count = nibble;
        *payload = offset + 1;
        return true;
    }
    if (!Inside(c, offset + 1, 1))
        return false;
    const uint8_t marker = c->data[offset + 1];
    // Only integers of 1, 2, 4 or 8 bytes can serve as a count.
    if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3)
        return false;
    const uint32_t width = 1u << (marker & 0x0F);
    if (!Inside(c, offset + 2, width))
        return false;
    *count = ReadBigEndian(c->data + offset + 2, width);
    *payload = offset + 2 + width;
    return true;
}

// Reference i of a container whose references start at `refs`.
uint64_t Reference(const BplistParseContext* c, uint64_t refs, uint64_t i)
{
    // No bounds check here: the caller must have verified the whole reference table with Inside.
    return ReadBigEndian(c->data + refs + i * c->referenceSize, c->referenceSize);
}

// Returns null so that a caller can log and fail in one statement.
plist_node* UnknownTag(uint8_t marker)
{
    MF_LOG_AS("extract_object") << "Bad binary plist: unknown tag: " << static_cast<int>(marker);
    return nullptr;
}

// Decodes the object whose marker is at `offset`, which must be inside the document. Null means
// failure, and it travels up through all enclosing containers. Pieces already allocated stay in
// the arena until it is freed.
plist_node* ReadObject(BplistParseContext* c, uint64_t offset)
{
    const uint8_t marker = c->data[offset];
    const uint8_t low = marker & 0x0F;
    plist_node* node = nullptr;
    switch (marker >> 4) {
    case 0x0:
        if (marker != 0x00 && marker != 0x08 && marker != 0x09)
            return UnknownTag(marker);
        if (!(node = plist_node_alloc()))
            return nullptr;
        // Null, false and true have no payload; the marker itself becomes the node type.
        node->type = marker;
        return node;
    case 0x1: {
        // Widths are 1, 2, 4 or 8 bytes; a 16-byte integer is refused.
        if (low > 3)
            return UnknownTag(marker);
        const uint32_t width = 1u << low;
        if (!Inside(c, offset + 1, width) || !(node = plist_node_alloc()))
            return nullptr;
        node->type = PLIST_INTEGER;
        node->value.integer = ReadBigEndian(c->data + offset + 1, width);
        return node;
    }
    case 0x2: {
        if (low != 2 && low != 3)
            return UnknownTag(marker);
        const uint32_t width = 1u << low;
        if (!Inside(c, offset + 1, width) || !(node = plist_node_alloc()))
            return nullptr;
        const uint64_t bits = ReadBigEndian(c->data + offset + 1, width);
        node->type = PLIST_REAL;
        if (width == 4) {
            float f;
            const uint32_t b32 = static_cast<uint32_t>(bits);
            // The bits are assembled as an integer first and then copied, which yields the right
            // value whatever the host's byte order.
            std::memcpy(&f, &b32, sizeof(f));
            node->value.real = f;
        } else {
            std::memcpy(&node->value.real, &bits, sizeof(double));
        }
        return node;
    }
    case 0x3:
        if (marker != 0x33)
            return UnknownTag(marker);
        if (!Inside(c, offset + 1, 8) || !(node = plist_node_alloc()))
            return nullptr;
        node->type = PLIST_DATE;
        // The eight bytes go into the integer member without being converted to a real number,
        // unlike the case above.
        node->value.integer = ReadBigEndian(c->data + offset + 1, 8);
        return node;
    case 0x8: {
        // A UID's low nibble is its byte count minus one, as writers emit it.
        if (low > 7)
            return UnknownTag(marker);
        // Not a power of two as for integers: marker 0x81 means 2 bytes, 0x82 means 3.
        const uint32_t width = low + 1u;
        if (!Inside(c, offset + 1, width) || !(node = plist_node_alloc()))
            return nullptr;
        node->type = PLIST_UID;
        node->value.integer = ReadBigEndian(c->data + offset + 1, width);
        return node;
    }
    case 0x4:
    case 0x5:
    case 0x6: {
        uint64_t count, payload;
        if (!ReadCount(c, offset, &count, &payload))
            return nullptr;
        const bool utf16 = (marker >> 4) == 0x6;
        // Guards the doubling below; a wrapped product could pass the Inside test with a tiny
        // size.
        if (utf16 && count > UINT64_MAX / 2)
            return nullptr;
        // For UTF-16 the count is in code units, so 3 units occupy 6 bytes.
        const uint64_t bytes = utf16 ? count * 2 : count;
        if (!Inside(c, payload, bytes) || !(node = plist_node_alloc()))
            return nullptr;
        const uint8_t* src = c->data + payload;
        if ((marker >> 4) == 0x4) {
            auto* d = static_cast<plist_data*>(ArenaAlloc(sizeof(plist_data)));
            auto* copy = static_cast<uint8_t*>(ArenaAlloc(bytes));
            if (!d || !copy)
                return nullptr;
            std::memcpy(copy, src, bytes);
            d->bytes = copy;
            d->length = bytes;
            node->type = PLIST_DATA;
            node->value.data = d;
        } else if (!utf16) {
            // One byte more than the text, for a terminator the document doesn't contain.
            auto* copy = static_cast<char*>(ArenaAlloc(bytes + 1));
            if (!copy)
                return nullptr;
            std::memcpy(copy, src, bytes);
            copy[bytes] = '\0';
            node->type = PLIST_ASCII;
            node->value.ascii = copy;
        } else {
            auto* units = static_cast<uint16_t*>(ArenaAlloc(bytes + 2));
            if (!units)
                return nullptr;
            for (uint64_t i = 0; i < count; ++i)
                units[i] = static_cast<uint16_t>((src[2 * i] << 8) | src[2 * i + 1]);
            units[count] = 0;
            node->type = PLIST_UTF16;
            node->value.utf16 = units;
        }
        return node;
    }
    case 0xA:
    case 0xD: {
        uint64_t count, refs;
        if (!ReadCount(c, offset, &count, &refs))
            return nullptr;
        const bool dict = (marker >> 4) == 0xD;
        // A dictionary has a key and a value reference per entry: 3 entries with 2-byte references
        // take 12 bytes. The trailer check guarantees a reference size of at least 1, so the
        // division below is defined.
        const uint64_t perItem = dict ? 2ull * c->referenceSize : c->referenceSize;
        if (count > UINT64_MAX / perItem || !Inside(c, refs, count * perItem))
            return nullptr;
        if (!(node = plist_node_alloc()))
            return nullptr;
        if (!dict) {
            auto* array = static_cast<plist_array*>(ArenaAlloc(sizeof(plist_array)));
            if (!array)
                return nullptr;
            if (count > 0) {
                array->items = static_cast<plist_node**>(ArenaAlloc(count * sizeof(plist_node*)));
                if (!array->items)
                    return nullptr;
            }
            for (uint64_t i = 0; i < count; ++i) {
                // Two items with the same reference get the same node, so the result can share
                // subtrees and must not be freed or altered node by node.
                if (!(array->items[i] = extract_object(c, Reference(c, refs, i))))
                    return nullptr;
            }
            array->count = count;
            node->type = PLIST_ARRAY;
            node->value.array = array;
            return node;
        }
        node->type = PLIST_DICT;
        node->value.dict = nullptr;
        // All key references come first, then all values. With 3 entries, entry 1 has its key at
        // reference 1 and its value at reference 4.
        for (uint64_t i = 0; i < count; ++i) {
            auto* entry = static_cast<plist_dict_entry*>(ArenaAlloc(sizeof(plist_dict_entry)));
            if (!entry)
                return nullptr;
            if (!(entry->key = extract_object(c, Reference(c, refs, i))))
                return nullptr;
            if (!(entry->value = extract_object(c, Reference(c, refs, count + i))))
                return nullptr;
            // Entries are put at the front, so the list runs from last to first. Duplicate keys
            // are all kept, and a walk meets the later one first.
            entry->previous = node->value.dict;
            node->value.dict = entry;
        }
        return node;
    }
    default:
        return UnknownTag(marker);
    }
}

} // namespace

plist_node* plist_node_alloc()
{
    return static_cast<plist_node*>(ArenaAlloc(sizeof(plist_node)));
}

// The function-local static is constructed on first use, thread-safely, so callers don't depend on
// start-up order.
std::mutex& PlistReaderLock()
{
    static std::mutex lock;
    return lock;
}

// Invalidates every node handed out so far, from whichever document. Calling it on an empty arena
// is harmless.
void plist_arena_free()
{
    uint8_t* block = arena.block;
    while (block) {
        uint8_t* previous;
        // The link lies inside the block, so it has to be read before the block is freed.
        std::memcpy(&previous, block, sizeof(uint8_t*));
        std::free(block);
        block = previous;
    }
    arena = Arena{};
}

// Resolves object number `k` to its node, decoding it on first use and returning the remembered
// node afterwards. Null for a number out of range, a cycle, too deep nesting or a bad object.
plist_node* extract_object(BplistParseContext* c, uint64_t k)
{
    if (k >= c->objectCount)
        return nullptr;
    if (c->objects[k])
        return c->objects[k];
    // An array that contains itself arrives here again while still marked in progress; refusing it
    // ends what would be endless recursion, and the whole document fails.
    if (c->inProgress[k] || c->depth >= kMaxDepth)
        return nullptr;
    // The entry is inside the document because the trailer check limits the object count to what
    // the table has room for.
    const uint64_t entry = c->offsetTableOffset + k * c->offsetSize;
    const uint64_t offset = ReadBigEndian(c->data + entry, c->offsetSize);
    if (offset >= c->length)
        return nullptr;
    c->inProgress[k] = true;
    ++c->depth;
    plist_node* node = ReadObject(c, offset);
    --c->depth;
    c->inProgress[k] = false;
    c->objects[k] = node;
    return node;
}

// On success the nodes live until plist_arena_free and don't point into `bytes`. Once the header
// has passed, a failure frees the entire arena, including nodes from documents read earlier, so
// those must not be used afterwards.
plist_node* bplist_read_pldata(const uint8_t* bytes, size_t length)
{
    if (!bytes || length < kHeaderBytes + kTrailerBytes || std::memcmp(bytes, "bplist00", 8) != 0) {
        MF_LOG_AS("bplist_read_pldata") << "Bad binary plist: too short or invalid header";
        return nullptr;
    }
    BplistParseContext c{};
    c.data = bytes;
    c.length = length;
    const uint8_t* trailer = bytes + length - kTrailerBytes;
    c.offsetSize = trailer[6];
    c.referenceSize = trailer[7];
    c.objectCount = ReadBigEndian(trailer + 8, 8);
    const uint64_t top = ReadBigEndian(trailer + 16, 8);
    c.offsetTableOffset = ReadBigEndian(trailer + 24, 8);
    const uint64_t tableRoom = length - kTrailerBytes;
    // The order matters: the offset size is proven non-zero before the division, and the table
    // start is proven within range before the subtraction. With 100 bytes the room ends at 68, so
    // a table at 60 with one-byte offsets allows at most 8 objects.
    const bool trailerOk = c.offsetSize >= 1 && c.offsetSize <= 8 && c.referenceSize >= 1 && c.referenceSize <= 8
                           && c.offsetTableOffset >= kHeaderBytes && c.offsetTableOffset <= tableRoom
                           && c.objectCount <= (tableRoom - c.offsetTableOffset) / c.offsetSize;
    if (!trailerOk) {
        plist_arena_free();
        return nullptr;
    }
    c.objects.assign(c.objectCount, nullptr);
    c.inProgress.assign(c.objectCount, false);
    // Set relative to the current total, so documents already in the arena don't use up this one's
    // allowance.
    arena.limit = arena.total + kMaxExpansionBytes;
    arena.limitLogged = false;
    plist_node* node = extract_object(&c, top);
    // Lifted again so that nodes allocated outside a document read are not limited.
    arena.limit = SIZE_MAX;
    if (!node)
        plist_arena_free();
    return node;
}

// Returns a zero-terminated malloc buffer that the caller must free, or null without memory.
// Conversion stops at the first invalid sequence but keeps what came before it; `consumed` smaller
// than `length` reveals this.
uint16_t* Utf8ToUtf16(const uint8_t* bytes, size_t length, size_t* consumed, size_t* units)
{
    // Enough for any input: no sequence produces more units than it has bytes, and one unit is
    // added for the terminator.
    auto* out = static_cast<uint16_t*>(std::malloc(2 * length + 2));
    if (!out)
        return nullptr;
    size_t i = 0;
    size_t n = 0;
    auto follows = [&](size_t count) {
        // The lead byte itself counts too, so `count` more bytes need at least count + 1
        // remaining. A sequence cut off by the end of the input is thus refused.
        if (length - i <= count)
            return false;
        for (size_t k = 1; k <= count; ++k)
            if (bytes[i + k] < 0x80)
                return false;
        return true;
    };
    while (i < length) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out[n++] = b;
            i += 1;
        } else if (b >= 0xF0 && follows(3)) {
            const uint32_t cp = ((b & 0x07u) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) | ((bytes[i + 2] & 0x3Fu) << 6)
                                | (bytes[i + 3] & 0x3Fu);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits give 0xD83D, the
                // lower ten 0xDE00.
                out[n++] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out[n++] = static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                out[n++] = static_cast<uint16_t>(cp);
            }
            i += 4;
        } else if (b >= 0xE0 && follows(2)) {
            // E2 82 AC becomes 0x20AC.
            out[n++] = static_cast<uint16_t>(((b & 0x0Fu) << 12) | ((bytes[i + 1] & 0x3Fu) << 6)
                                             | (bytes[i + 2] & 0x3Fu));
            i += 3;
        } else if (b >= 0xC0 && follows(1)) {
            out[n++] = static_cast<uint16_t>(((b & 0x1Fu) << 6) | (bytes[i + 1] & 0x3Fu));
            i += 2;
        } else {
            // Reached by a stray continuation byte as well as by a lead byte without enough
            // followers.
            std::fprintf(stderr, "invalid utf8 sequence in string at index %d\n", static_cast<int>(i));
            break;
        }
    }
    out[n] = 0;
    if (consumed)
        *consumed = i;
    if (units)
        *units = n;
    return out;
}

// Stops after `count` units or at a zero unit, whichever comes first. A surrogate without its
// partner is copied through unchanged.
std::wstring Utf16ToWide(const uint16_t* units, size_t count)
{
    std::wstring text;
    for (size_t i = 0; i < count && units[i]; ++i) {
        const uint32_t u = units[i];
        const bool pair = u >= 0xD800 && u < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000;
        if (pair) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. This needs a wchar_t wider than
            // 16 bits, as on Linux.
            text += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            text += static_cast<wchar_t>(u);
        }
    }
    return text;
}

// The caller must make sure that `bytes` bytes are readable. 01 2C gives 300, a width of 0 gives
// 0, and beyond 8 bytes the leading ones would be shifted out.
uint64_t ReadBigEndian(const uint8_t* p, uint32_t bytes)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

uint32_t ReadBigEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(ReadBigEndian(bytes, 4));
}

} // namespace orvanti::pelorus::sdk
