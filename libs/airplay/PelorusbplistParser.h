// Reader of binary property lists ("bplist00") as senders send them in
// request bodies. Nodes live in one process-wide arena that is released in one
// call; neither the arena nor the parse is thread-safe, so callers hold the
// server lock from bplist_read_pldata until plist_arena_free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orvanti::pelorus::sdk {

// Node types: the marker kinds of the format.
enum : uint32_t {
    PLIST_NULL = 0,
    PLIST_FALSE = 8,
    PLIST_TRUE = 9,
    PLIST_INTEGER = 16,
    PLIST_REAL = 32,
    PLIST_DATE = 48,
    PLIST_DATA = 64,
    PLIST_ASCII = 80,
    PLIST_UTF16 = 96,
    PLIST_UID = 128,
    PLIST_ARRAY = 160,
    PLIST_DICT = 208,
};

struct plist_data {
    uint8_t* bytes; // arena copy
    uint64_t length;
};

struct plist_array {
    struct plist_node** items; // null when count is 0
    uint64_t count;
};

struct plist_dict_entry;

struct plist_node {
    uint32_t type;
    union {
        uint64_t integer;       // integers, UIDs, and a date's bits as read
        double real;            // reals (4-byte reals widened)
        plist_data* data;       // PLIST_DATA
        char* ascii;            // PLIST_ASCII, NUL-terminated
        uint16_t* utf16;        // PLIST_UTF16, native order, 0-terminated
        plist_array* array;     // PLIST_ARRAY
        plist_dict_entry* dict; // PLIST_DICT: the last pair, null when empty
    } value;
};

// Following `previous` from a dictionary's node visits its pairs from the last
// in the document to the first.
struct plist_dict_entry {
    plist_node* key;
    plist_node* value;
    plist_dict_entry* previous;
};

// One document being read.
struct BplistParseContext {
    const uint8_t* data;
    uint64_t length;
    uint32_t offsetSize;
    uint32_t referenceSize;
    uint64_t objectCount;
    uint64_t offsetTableOffset;
    // Object number -> node already read (so shared references give one node);
    // objects still being read are marked so a cycle fails instead of recursing.
    std::vector<plist_node*> objects;
    std::vector<bool> inProgress;
    int depth;
};

// The top node, or null when the document is malformed (then the arena has been
// released, invalidating nodes of earlier parses too).
plist_node* bplist_read_pldata(const uint8_t* bytes, size_t length);
// Object k of the document and, recursively, what it references; null on failure.
plist_node* extract_object(BplistParseContext* context, uint64_t k);
plist_node* plist_node_alloc();
// Releases every node of every earlier parse.
void plist_arena_free();
// Held from bplist_read_pldata until plist_arena_free by every reader.
std::mutex& PlistReaderLock();

// UTF-8 to 16-bit units (four-byte sequences become surrogate pairs). Returns a
// malloc'ed, 0-terminated array the caller frees; stops at the first invalid
// byte with a message on standard error. `consumed` and `units` may be null.
uint16_t* Utf8ToUtf16(const uint8_t* bytes, size_t length, size_t* consumed, size_t* units);
// The big-endian reader of the library: `bytes` (0 to 8) bytes, first one highest.
uint64_t ReadBigEndian(const uint8_t* p, uint32_t bytes);
uint32_t ReadBigEndian32(const uint8_t* bytes);
// 16-bit units (0-terminated when `count` is npos) as a wide text of code
// points, surrogate pairs joined.
std::wstring Utf16ToWide(const uint16_t* units, size_t count = static_cast<size_t>(-1));

} // namespace orvanti::pelorus::sdk
