/*
 * Walks a stream of boxes and builds a tree of heap-allocated nodes linked by parent, first child
 * and next sibling. For each box, mp4_read_children reads the header, picks a reader through
 * mp4_box_lookup, links the box and seeks to its end; container readers call back into it, so
 * nesting becomes recursion. Leaf readers take their bytes through Mp4Payload, which turns missing
 * data into zeros and a logged message. The stream position is shared state: a reader starts with
 * it on the box's first byte and may leave it anywhere. mp4_box_free undoes it all, from any box
 * downwards.
 */
#include "libs/airplay/urlplayback/box/Mp4BoxTree.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/airplay/urlplayback/box/Mp4BoxPayload.h"
#include "libs/airplay/urlplayback/box/Mp4BoxReaders.h"
#include "libs/airplay/urlplayback/box/Mp4BoxRecords.h"

namespace orvanti::urlplayback {

namespace {

constexpr uint32_t kRoot = mp4_code("root");
constexpr uint32_t kUuid = mp4_code("uuid");
constexpr uint32_t kFree = mp4_code("free");
constexpr uint32_t kFoov = mp4_code("foov");
constexpr uint32_t kStsd = mp4_code("stsd");
constexpr uint32_t kMdia = mp4_code("mdia");
// Most header bytes looked at: 64-bit size and user type.
constexpr size_t kHeaderPeek = 32;
// A top-level "free" box's first bytes, enough for a nested box's type.
constexpr size_t kFreePeek = 44;

// Counts the ancestors through the parent links, so the root is 0 and its children are 1. The
// parent must be set before the call.
int Depth(const mp4_box* box)
{
    int depth = 0;
    for (const mp4_box* b = box->parent; b; b = b->parent)
        ++depth;
    return depth;
}

} // namespace

void mp4_log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Messages carry no line end, so a line-buffered stdout would hold them back without this
    // flush.
    std::fflush(stdout);
}

Mp4CodeText mp4_code_text(uint32_t type)
{
    Mp4CodeText t{};
    char c[4];
    std::memcpy(c, &type, 4);
    // A leading 0xA9 byte is not ASCII, so it is written as the letter c: the bytes A9 6E 61 6D
    // give "cnam".
    if (static_cast<uint8_t>(c[0]) == 0xA9)
        std::snprintf(t.text, sizeof t.text, "c%.3s", c + 1);
    else
        std::snprintf(t.text, sizeof t.text, "%.4s", c);
    return t;
}

uint64_t mp4_box_header_size(const mp4_box* box)
{
    // Relies on short_size still holding the raw 32-bit field, where 1 marks a 64-bit size after
    // the type. A "uuid" box with such a size gives 8 + 8 + 16 = 32, exactly kHeaderPeek.
    return 8 + (box->short_size == 1 ? 8 : 0) + (box->type == kUuid ? 16 : 0);
}

// ---- payload frame ----

bool Mp4Payload::Open(mp4_stream* stream, const mp4_box* box)
{
    size_ = box->size;
    header_ = mp4_box_header_size(box);
    // The lower bound keeps size_ - header_ from wrapping; the upper one keeps each later count
    // within 31 bits.
    if (size_ > 0x7FFFFFFFu || size_ < header_)
        return false;
    uint64_t available = 0;
    // Uses the stream's own bytes where it offers a view, and otherwise reads a private copy. Both
    // ways start at the current position, which must be the box's first byte, because header_ is
    // added to reach the payload.
    box_ = mp4_stream_view(stream, size_, &available);
    if (!box_) {
        copy_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size_)));
        if (!copy_)
            return false;
        available = stream->read(stream, copy_, static_cast<size_t>(size_));
        box_ = copy_;
    }
    // A box cut off by the end of the stream fails here, before a record is made for it.
    if (available < size_)
        return false;
    at_ = box_ + header_;
    remaining_ = static_cast<int64_t>(size_ - header_);
    return true;
}

void Mp4Payload::Rewind(uint64_t offset)
{
    // Offsets count from the payload's start and stop at its end. Recomputing remaining_ also
    // clears an earlier overrun, but short_ stays set.
    const uint64_t payload = size_ - header_;
    if (offset > payload)
        offset = payload;
    at_ = box_ + header_ + offset;
    remaining_ = static_cast<int64_t>(payload - offset);
}

uint8_t Mp4Payload::U8()
{
    uint8_t value = 0;
    // Past the end the value is 0 and the cursor stays put, yet remaining_ still drops. It goes
    // negative, which is how Close learns of the overrun.
    if (remaining_ >= 1)
        value = *at_++;
    remaining_ -= 1;
    return value;
}

namespace {
uint32_t Be24(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}
uint32_t CodeAt(const uint8_t* p)
{
    // Copied without a byte swap, so on a little-endian host the result compares equal to mp4_code
    // of the same letters.
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}
} // namespace

uint16_t Mp4Payload::U16() { return Take<uint16_t, 2, Mp4Be16>(); }
uint32_t Mp4Payload::U24() { return Take<uint32_t, 3, Be24>(); }
uint32_t Mp4Payload::U32() { return Take<uint32_t, 4, Mp4Be32>(); }
uint64_t Mp4Payload::U64() { return Take<uint64_t, 8, Mp4Be64>(); }
uint32_t Mp4Payload::Code() { return Take<uint32_t, 4, CodeAt>(); }

void Mp4Payload::Skip(uint64_t count)
{
    // The cursor moves only if the whole count fits. With 5 bytes left, Skip(12) leaves at_ alone
    // and sets remaining_ to -7.
    if (remaining_ >= 0 && static_cast<uint64_t>(remaining_) >= count)
        at_ += count;
    // Open keeps the payload shorter than 0x7FFFFFFF bytes, so even a capped count drives
    // remaining_ below zero.
    remaining_ -= static_cast<int64_t>(count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count);
}

void Mp4Payload::Bytes(uint8_t* destination, uint64_t count)
{
    // The destination must have room for the full count: what the payload cannot supply is filled
    // with zeros.
    const uint64_t n = count < Available() ? count : Available();
    if (n)
        std::memcpy(destination, at_, static_cast<size_t>(n));
    if (count > n)
        std::memset(destination + n, 0, static_cast<size_t>(count - n));
    at_ += n;
    remaining_ -= static_cast<int64_t>(count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count);
}

uint32_t Mp4Payload::Capped(uint64_t declared, uint64_t elementBytes)
{
    // Limits a declared count to what the payload can hold, so callers can size arrays from it.
    // With 80 bytes left and 8-byte elements, a declared 1000 becomes 10 and short_ is set.
    // elementBytes must not be 0.
    const uint64_t fits = Available() / elementBytes;
    if (declared > fits) {
        short_ = true;
        return static_cast<uint32_t>(fits);
    }
    return static_cast<uint32_t>(declared);
}

int Mp4Payload::Close() const
{
    // Running short is only reported. The result is still 1, so the box stays in the tree with
    // zeros in the fields that were missing.
    if (remaining_ < 0 || short_)
        mp4_log("Not enough data");
    return 1;
}

char* mp4_copy_string(const uint8_t* bytes, uint64_t length)
{
    // The extra byte holds the terminator, so a length of 0 gives an empty string and null means
    // only that the allocation failed. The caller owns the result.
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!text)
        return nullptr;
    if (length)
        std::memcpy(text, bytes, static_cast<size_t>(length));
    text[length] = '\0';
    return text;
}

void mp4_read_children_at(mp4_stream* stream, mp4_box* box, uint64_t offset)
{
    // The seek is absolute because the caller's payload frame may have moved the stream. offset
    // counts from the end of the header and steps over the fields in front of the first child.
    stream->seek(stream, box->position + mp4_box_header_size(box) + offset, 0);
    (void)mp4_read_children(stream, box);
}

// ---- the tree ----

const mp4_box_table_entry* mp4_box_lookup(uint32_t type)
{
    // The loop leaves out the last entry, which is the fallback whatever its code. The result is
    // therefore never null, and callers use it unchecked.
    for (size_t i = 0; i + 1 < kMp4BoxTableEntries; ++i)
        if (mp4_box_table[i].type == type)
            return &mp4_box_table[i];
    return &mp4_box_table[kMp4BoxTableEntries - 1];
}

mp4_box* mp4_box_get_root(mp4_stream* stream, uint64_t length)
{
    // calloc leaves position at 0, so the root spans stream offsets 0 to length. It has no record,
    // and it is returned even if reading its children stops early.
    auto* root = static_cast<mp4_box*>(std::calloc(1, sizeof(mp4_box)));
    if (!root)
        return nullptr;
    root->type = kRoot;
    root->short_size = 1;
    root->size = length;
    (void)mp4_read_children(stream, root);
    return root;
}

int mp4_read_box_header(mp4_stream* stream, mp4_box* box)
{
    uint8_t header[kHeaderPeek] = {};
    // Peeked rather than read: both the position taken below and the type's reader need the stream
    // on the box's first byte.
    const size_t n = stream->peek(stream, header, sizeof header);
    if (n < 8)
        return 0;
    box->position = stream->tell(stream);
    box->short_size = Mp4Be32(header);
    std::memcpy(&box->type, header + 4, 4);
    // A 64-bit size that is cut off becomes 0, which mp4_read_children then turns away as an empty
    // box.
    if (box->short_size == 1)
        box->size = n >= 16 ? Mp4Be64(header + 8) : 0;
    else
        box->size = box->short_size;
    std::memset(box->uuid, 0, sizeof box->uuid);
    // The user type follows the size fields, so it starts at byte 8 or 16. At most 16 + 16 = 32
    // bytes are needed, which the peek buffer covers; bytes the stream lacked stay 0.
    if (box->type == kUuid)
        std::memcpy(box->uuid, header + (box->short_size == 1 ? 16 : 8), 16);
    box->data = nullptr;
    box->data_releaser = nullptr;
    box->parent = box->first_child = box->last_child = box->next = nullptr;
    return 1;
}

int mp4_read_children(mp4_stream* stream, mp4_box* container)
{
    const uint64_t end = container->position + container->size;
    const uint64_t here = stream->tell(stream);
    // The first test catches wrap-around, the second a container without room for one 8-byte
    // header. The callers here ignore this 0, so an empty container is no failure.
    if (here + 8 < here || here + 8 > end)
        return 0;
    for (;;) {
        auto* box = static_cast<mp4_box*>(std::calloc(1, sizeof(mp4_box)));
        if (!box)
            return 1;
        if (!mp4_read_box_header(stream, box)) {
            mp4_log("cannot read one box");
            std::free(box);
            return 1;
        }
        // Advancing by a size of 0 would read the same header again without end.
        if (box->size == 0) {
            mp4_log("found an empty box (null size)");
            std::free(box);
            return 1;
        }
        // A size below its own header, or an end past 2^64, cannot be a box.
        const uint64_t boxEnd = box->position + box->size;
        if (box->size < mp4_box_header_size(box) || boxEnd < box->position) {
            mp4_log("cannot read one box");
            std::free(box);
            return 1;
        }
        // Set before the depth test and the reader, as both look upwards through it. The box joins
        // the container's child list only after its reader succeeds.
        box->parent = container;
        // A box at depth 32 is accepted and one at 33 ends its container.
        if (Depth(box) > kMp4MaxDepth) {
            mp4_log("box nesting too deep");
            std::free(box);
            return 1;
        }
        if (!mp4_box_lookup(box->type)->reader(stream, box)) {
            // The failed reader may already have attached a record or children, so a plain free
            // would leak them. Earlier siblings stay linked.
            mp4_box_free(box);
            return 1;
        }
        // Appending at the tail keeps the children in stream order.
        if (container->last_child)
            container->last_child->next = box;
        else
            container->first_child = box;
        container->last_child = box;
        if (boxEnd >= end) {
            // A child reaching past its container is reported but kept, and it is the last one
            // read.
            if (boxEnd > end)
                mp4_log("out of bound child");
            return 1;
        }
        // Seeks to an absolute offset, since the reader may have left the stream anywhere inside
        // or after the box.
        stream->seek(stream, boxEnd, 0);
    }
}

int mp4_read_container(mp4_stream* stream, mp4_box* box)
{
    const uint64_t header = mp4_box_header_size(box);
    // With at most 8 payload bytes there is nothing beyond a bare header to read. A 16-byte box
    // with an 8-byte header stops here and stays in the tree without children.
    if ((box->size >> 32) == 0 && header + 8 >= box->size)
        return 1;
    stream->seek(stream, box->position + header, 0);
    (void)mp4_read_children(stream, box);
    return 1;
}

int mp4_read_skip(mp4_stream* stream, mp4_box* box)
{
    // Only a top-level "free" box is looked into; other skipped boxes keep just their header data.
    if (!box->parent || box->parent->type != kRoot || box->type != kFree)
        return 1;
    uint8_t head[kFreePeek] = {};
    const size_t n = stream->peek(stream, head, sizeof head);
    const uint64_t header = mp4_box_header_size(box);
    if (n < header + 12)
        return 1;
    uint32_t nested;
    // The stream still stands at the box's start, so the nested type lies 4 bytes past the header,
    // after the nested size: bytes 12 to 15 for an 8-byte header.
    std::memcpy(&nested, head + header + 4, 4);
    if (nested != mp4_code("cmov") && nested != mp4_code("mvhd"))
        return 1;
    mp4_log("detected moov hidden in a free box ...");
    // The type changes before the children are read, so searches meet the box as "foov". The
    // header size is the same for both codes.
    box->type = kFoov;
    return mp4_read_container(stream, box);
}

int mp4_read_default(mp4_stream* stream, mp4_box* box)
{
    // A sample entry whose code the table does not list is decoded by its track's handler type
    // instead.
    if (box->parent && box->parent->type == kStsd) {
        // Four steps up lead from the entry through stsd, stbl and minf to mdia. The "hdlr" box
        // must come earlier in mdia, because only boxes already read are linked there.
        mp4_box* media = mp4_box_get(box, "../../../..");
        mp4_box* handler = media && media->type == kMdia ? mp4_box_get(media, "hdlr") : nullptr;
        const auto* record = handler ? static_cast<const mp4_hdlr_box*>(handler->data) : nullptr;
        if (record) {
            const uint32_t type = record->handler_type;
            if (type == mp4_code("vide")) {
                // Set before the reader runs, so that mp4_box_free can release a half-filled
                // record if the reader fails.
                box->data_releaser = mp4_release_visual_entry;
                return mp4_read_visual_entry(stream, box);
            }
            if (type == mp4_code("soun")) {
                box->data_releaser = mp4_release_audio_entry;
                return mp4_read_audio_entry(stream, box);
            }
            if (type == mp4_code("text")) {
                box->data_releaser = mp4_release_nothing;
                return mp4_read_text_entry(stream, box);
            }
            if (type == mp4_code("tx3g") || type == mp4_code("sbtl")) {
                box->data_releaser = mp4_release_nothing;
                return mp4_read_timed_text_entry(stream, box);
            }
            if (type == mp4_code("mmth")) {
                box->data_releaser = mp4_release_nothing;
                return mp4_read_mmth(stream, box);
            }
            mp4_log("unknown handler type in stsd (incompletely loaded1)");
            return 1;
        }
    }
    uint8_t c[4];
    std::memcpy(c, &box->type, 4);
    if (c[0] == 0xA9)
        mp4_log("unknown box type c%3.3s (incompletely loaded3)", reinterpret_cast<const char*>(c + 1));
    else
        mp4_log("unknown box type %4.4s (incompletely loaded2)", reinterpret_cast<const char*>(c));
    // Success without a record: the box keeps its place and size in the tree, and its data stays
    // null.
    return 1;
}

// Frees the box and everything below it, but does not unlink it from its parent. Call it on the
// root or on a box that was never linked.
void mp4_box_free(mp4_box* box)
{
    // Iterative over siblings, recursive over depth (bounded by the reader).
    if (!box)
        return;
    for (mp4_box* child = box->first_child; child;) {
        // Taken first, because the child's memory is gone after the call.
        mp4_box* next = child->next;
        mp4_box_free(child);
        child = next;
    }
    if (box->data) {
        // The box's own releaser comes first: a sample entry decoded by handler type has no table
        // entry of its own, and the lookup would give the fallback.
        mp4_box_releaser releaser = box->data_releaser;
        if (!releaser)
            releaser = mp4_box_lookup(box->type)->releaser;
        if (releaser)
            releaser(box);
        else
            mp4_log("cannot free box %s, type unknown", mp4_code_text(box->type).text);
        // A releaser frees only what the record points to; the record itself goes here, even when
        // no releaser was found.
        std::free(box->data);
    }
    std::free(box);
}

} // namespace orvanti::urlplayback
