/*
 * Serves a caller's buffer through the function pointers of mp4_stream, with the mp4_memory_stream
 * in priv as the state they share. mp4_memory_stream_init must run first to connect the two.
 * Seeking moves position and window together; reading and viewing start at window and move
 * nothing, so a reader has to seek to get further.
 */
#include "libs/airplay/urlplayback/box/Mp4Stream.h"

#include <cstring>

namespace orvanti::urlplayback {

namespace {

mp4_memory_stream* Memory(mp4_stream* stream)
{
    return static_cast<mp4_memory_stream*>(stream->priv);
}

uint64_t Left(const mp4_memory_stream* m)
{
    return m->position < m->length ? m->length - m->position : 0;
}

void SetPrivate(mp4_stream* stream, void* value)
{
    stream->priv = value;
}

size_t Read(mp4_stream* stream, void* destination, size_t count)
{
    mp4_memory_stream* m = Memory(stream);
    const uint64_t n = count < Left(m) ? count : Left(m);
    if (n)
        std::memcpy(destination, m->window, static_cast<size_t>(n));
    return static_cast<size_t>(n);
}

size_t Write(mp4_stream*, const void*, size_t)
{
    return 0;
}

int Seek(mp4_stream* stream, uint64_t offset, int origin)
{
    mp4_memory_stream* m = Memory(stream);
    uint64_t target = offset + static_cast<uint64_t>(origin);
    // A target that wraps or passes the end becomes the end, so seeking reports success and later
    // reads return 0 bytes.
    if (target < offset || target > m->length)
        target = m->length;
    m->position = target;
    m->window = m->base ? m->base + target : nullptr;
    return 0;
}

uint64_t Tell(mp4_stream* stream)
{
    return Memory(stream)->position;
}

// The buffer and the records are the caller's.
int Close(mp4_stream*)
{
    return 0;
}

} // namespace

void mp4_memory_stream_init(mp4_stream* stream, mp4_memory_stream* memory, const uint8_t* data, uint64_t length)
{
    memory->base = data;
    memory->window = data;
    memory->position = 0;
    // Null data gets length 0, so Left is 0 and the null window is never copied from.
    memory->length = data ? length : 0;
    stream->set_private = SetPrivate;
    stream->read = Read;
    stream->write = Write;
    // Read leaves the position alone, so it serves as peek too.
    stream->peek = Read;
    stream->seek = Seek;
    stream->tell = Tell;
    stream->close = Close;
    stream->priv = memory;
}

const uint8_t* mp4_stream_view(mp4_stream* stream, uint64_t count, uint64_t* available)
{
    // The read pointer identifies the kind of source, and must be checked before priv is cast. On
    // null, *available is left unset.
    if (stream->read != Read)
        return nullptr;
    mp4_memory_stream* m = Memory(stream);
    const uint64_t left = Left(m);
    *available = count < left ? count : left;
    return m->window;
}

} // namespace orvanti::urlplayback
