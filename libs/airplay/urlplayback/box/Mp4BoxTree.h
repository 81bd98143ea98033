// The box tree reader: turns a buffer of ISO base media boxes into a tree of
// mp4_box records, each with the data record its type's reader fills
// (Mp4BoxRecords.h). Procedural: results are 1 for success and 0 for failure,
// diagnostics go to standard output. A box that cannot be read ends the
// reading of its container; what was read before it stays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/airplay/urlplayback/box/Mp4Stream.h"

namespace orvanti::urlplayback {

// A four-character code in memory order: "moov" equals the bytes m o o v.
constexpr uint32_t mp4_code(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | (uint32_t(uint8_t(c[1])) << 8) | (uint32_t(uint8_t(c[2])) << 16)
           | (uint32_t(uint8_t(c[3])) << 24);
}
constexpr uint32_t mp4_code4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return uint32_t(a) | (uint32_t(b) << 8) | (uint32_t(c) << 16) | (uint32_t(d) << 24);
}

// Containers deeper than this fail (a crafted file would otherwise recurse
// once per level).
constexpr int kMp4MaxDepth = 32;

struct mp4_box {
    uint64_t position;
    uint32_t type;
    uint32_t short_size;
    uint8_t uuid[16];
    uint64_t size;
    // The type's record (owned), or null.
    void* data;
    mp4_box* parent;
    mp4_box* first_child;
    mp4_box* last_child;
    mp4_box* next;
    // Set by the default reader for the record it made (a sample entry of a
    // code the table does not list): frees what that record owns.
    void (*data_releaser)(mp4_box* box);
};

using mp4_box_reader = int (*)(mp4_stream* stream, mp4_box* box);
using mp4_box_releaser = void (*)(mp4_box* box);

struct mp4_box_table_entry {
    uint32_t type;
    mp4_box_reader reader;
    mp4_box_releaser releaser;
};

constexpr size_t kMp4BoxTableEntries = 188;
extern const mp4_box_table_entry mp4_box_table[kMp4BoxTableEntries];

// The entry for `type`: the first whose code matches, else the last.
const mp4_box_table_entry* mp4_box_lookup(uint32_t type);

// Header size of a read box: 8, +8 for a 64-bit size, +16 for "uuid".
uint64_t mp4_box_header_size(const mp4_box* box);

mp4_box* mp4_box_get_root(mp4_stream* stream, uint64_t length);
int mp4_read_box_header(mp4_stream* stream, mp4_box* box);
int mp4_read_children(mp4_stream* stream, mp4_box* container);
int mp4_read_container(mp4_stream* stream, mp4_box* box);
int mp4_read_skip(mp4_stream* stream, mp4_box* box);
int mp4_read_default(mp4_stream* stream, mp4_box* box);
void mp4_box_free(mp4_box* box);

// The first box of `type` at or after `start` in data order (through the
// search containers only, not confined to start's subtree).
mp4_box* mp4_box_find(mp4_box* start, uint32_t type);
// The box at a printf-style path ("moov/trak[1]/tkhd", "../../../..", "/").
mp4_box* mp4_box_get(mp4_box* box, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Diagnostics of the reader, to standard output without a line end.
void mp4_log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// "%4.4s" or "c%3.3s" text of a code, for the diagnostics.
struct Mp4CodeText {
    char text[8];
};
Mp4CodeText mp4_code_text(uint32_t type);

} // namespace orvanti::urlplayback
