// The byte source the box tree reader reads from, and its one implementation
// over a buffer in memory. The memory source keeps a pointer into the
// caller's buffer (no copy per seek); the buffer must outlive the reading.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvanti::urlplayback {

struct mp4_stream {
    void (*set_private)(mp4_stream* stream, void* value);
    // Copies up to `count` bytes from the position (which does not move).
    size_t (*read)(mp4_stream* stream, void* destination, size_t count);
    size_t (*write)(mp4_stream* stream, const void* source, size_t count);
    size_t (*peek)(mp4_stream* stream, void* destination, size_t count);
    int (*seek)(mp4_stream* stream, uint64_t offset, int origin);
    uint64_t (*tell)(mp4_stream* stream);
    int (*close)(mp4_stream* stream);
    void* priv;
};

struct mp4_memory_stream {
    // The bytes from the position to the end: a view of `base`, never a copy.
    const uint8_t* window;
    // The caller's buffer (not owned).
    const uint8_t* base;
    uint64_t position;
    uint64_t length;
};

// A memory source over `length` bytes of `data`, both records in `stream` and
// `memory` (the caller's, typically on its stack). Writes are refused: the
// caller's bytes are read only.
void mp4_memory_stream_init(mp4_stream* stream, mp4_memory_stream* memory, const uint8_t* data, uint64_t length);

// The memory source's view of at most `count` bytes at the position, and how
// many there are; null for another kind of source.
const uint8_t* mp4_stream_view(mp4_stream* stream, uint64_t count, uint64_t* available);

} // namespace orvanti::urlplayback
