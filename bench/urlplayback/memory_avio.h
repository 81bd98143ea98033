// Bytes held in memory as libavformat's input (the baselines of the URL
// player's benchmarks), a packet count over them, and the stopwatch they
// share.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/libs/mediaframework/h264testsupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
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

// Packets libavformat's demuxer for `format` reads from the bytes; -1 when
// it cannot open them.
inline int64_t CountPackets(const std::vector<uint8_t>& bytes, const char* format)
{
    MemoryInput input{bytes.data(), bytes.size(), 0};
    constexpr int kIoBuffer = 64 * 1024;
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    AVIOContext* io = avio_alloc_context(ioBuffer, kIoBuffer, 0, &input, ReadMemory, nullptr, SeekMemory);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    int64_t packets = -1;
    if (avformat_open_input(&fmt, nullptr, av_find_input_format(format), nullptr) == 0) {
        packets = 0;
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            benchmark::DoNotOptimize(pkt->data);
            ++packets;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&fmt);
    } else {
        avformat_free_context(fmt);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return packets;
}

// The bytes of a file ffmpeg writes from `arguments` (everything but the
// output name) into a folder that lives as long as the program; empty on failure.
inline std::vector<uint8_t> FfmpegBytes(const std::string& name, const std::string& arguments)
{
    static h264test::TempDir dir;
    const auto file = dir.path() / name;
    int status = -1;
    h264test::Run("ffmpeg -nostdin -v error -y " + arguments + " " + file.string() + " 2>&1", &status);
    return status == 0 ? h264test::ReadFile(file) : std::vector<uint8_t>();
}

inline double NsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

} // namespace benchavio
