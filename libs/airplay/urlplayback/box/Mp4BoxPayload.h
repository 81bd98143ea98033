// The frame every payload reader follows: a view of the whole box, fields
// taken in order by the read-or-zero rule (a field that does not fit reads 0
// and the remaining count still drops by its width), "Not enough data" at the
// end when the count went negative or an array was cut to what the payload
// holds. Internal to the box readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libs/airplay/urlplayback/box/Mp4BoxTree.h"
#include "libs/airplay/urlplayback/mp4/Mp4Bytes.h"

namespace orvanti::urlplayback {

class Mp4Payload {
public:
    // Opens the box at the stream's position; false (the box fails) when it
    // is larger than 2^31 - 1 bytes or not all in the data.
    bool Open(mp4_stream* stream, const mp4_box* box);
    ~Mp4Payload() { std::free(copy_); }

    // The payload start and the bytes the payload has left (negative once
    // fields were read past its end).
    const uint8_t* at() const { return at_; }
    int64_t remaining() const { return remaining_; }
    // Bytes that can still be taken (never negative).
    uint64_t Available() const { return remaining_ > 0 ? static_cast<uint64_t>(remaining_) : 0; }
    // Restarts at payload offset `offset`.
    void Rewind(uint64_t offset);

    uint8_t U8();
    uint16_t U16();
    uint32_t U24();
    uint32_t U32();
    uint64_t U64();
    // A four-character code in memory order.
    uint32_t Code();
    void Skip(uint64_t count);
    // Copies up to `count` bytes (what remains), the rest of `destination`
    // zeroed; the count drops by `count`.
    void Bytes(uint8_t* destination, uint64_t count);
    // A declared element count cut to what the payload holds; a cut is
    // reported at Close.
    uint32_t Capped(uint64_t declared, uint64_t elementBytes);
    void MarkShort() { short_ = true; }

    // 1, printing "Not enough data" when the payload was short.
    int Close() const;

    // The box's offset of the payload start.
    uint64_t headerSize() const { return header_; }

private:
    template <typename T, int N, T (*Read)(const uint8_t*)>
    T Take()
    {
        T value = 0;
        if (remaining_ >= N) {
            value = Read(at_);
            at_ += N;
        }
        remaining_ -= N;
        return value;
    }

    const uint8_t* box_ = nullptr;
    const uint8_t* at_ = nullptr;
    int64_t remaining_ = 0;
    uint64_t header_ = 0;
    uint64_t size_ = 0;
    uint8_t* copy_ = nullptr;
    bool short_ = false;
};

// A zeroed record of `T` stored in the box; null when it cannot be allocated.
template <typename T>
T* mp4_new_record(mp4_box* box)
{
    T* record = static_cast<T*>(std::calloc(1, sizeof(T)));
    box->data = record;
    return record;
}

// Opens the payload and stores a zeroed record of `T` in the box; null (the
// box fails) when either cannot be done.
template <typename T>
T* mp4_open_record(Mp4Payload& p, mp4_stream* stream, mp4_box* box)
{
    return p.Open(stream, box) ? mp4_new_record<T>(box) : nullptr;
}

// The same for a full box: the record's version and flags are read.
template <typename T>
T* mp4_open_full_record(Mp4Payload& p, mp4_stream* stream, mp4_box* box)
{
    T* r = mp4_open_record<T>(p, stream, box);
    if (r) {
        r->version = p.U8();
        r->flags = p.U24();
    }
    return r;
}

// A zeroed array of `count` elements (count 0: none, never a failure).
template <typename T>
T* mp4_new_array(uint64_t count)
{
    return count ? static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T))) : nullptr;
}

// A NUL-terminated copy of `length` bytes; null when it cannot be allocated.
char* mp4_copy_string(const uint8_t* bytes, uint64_t length);

// Reads the children that start `offset` bytes into the payload of `box`.
void mp4_read_children_at(mp4_stream* stream, mp4_box* box, uint64_t offset);

} // namespace orvanti::urlplayback
