// Bytes held in memory as libavformat's input (the baselines of the URL
// player's benchmarks), and the stopwatch they share.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace benchavio {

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
    const int mode = whence & ~AVSEEK_FORCE;
    const int64_t base = mode == SEEK_CUR ? static_cast<int64_t>(in->pos)
                         : mode == SEEK_END ? static_cast<int64_t>(in->size)
                                            : 0;
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(in->size))
        return -1;
    in->pos = static_cast<size_t>(to);
    return to;
}

inline double NsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

} // namespace benchavio
