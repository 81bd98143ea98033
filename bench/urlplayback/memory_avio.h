// Bytes in memory as a libavformat input: the read and seek callbacks of an
// AVIOContext for the baselines of the benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace benchio {

struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

inline int ReadMemory(void* opaque, uint8_t* buf, int size)
{
    auto* in = static_cast<MemoryInput*>(opaque);
    const size_t left = in->size - in->pos;
    if (left == 0)
        return AVERROR_EOF;
    const size_t n = std::min(left, static_cast<size_t>(size));
    std::memcpy(buf, in->data + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

inline int64_t SeekMemory(void* opaque, int64_t offset, int whence)
{
    auto* in = static_cast<MemoryInput*>(opaque);
    if (whence == AVSEEK_SIZE)
        return static_cast<int64_t>(in->size);
    int64_t target = offset;
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR)
        target += static_cast<int64_t>(in->pos);
    else if ((whence & ~AVSEEK_FORCE) == SEEK_END)
        target += static_cast<int64_t>(in->size);
    if (target < 0 || static_cast<size_t>(target) > in->size)
        return -1;
    in->pos = static_cast<size_t>(target);
    return target;
}

} // namespace benchio
