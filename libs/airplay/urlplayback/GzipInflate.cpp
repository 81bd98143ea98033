#include "libs/airplay/urlplayback/GzipInflate.h"

#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr size_t kFixedHeader = 10;
constexpr size_t kInputStep = 1024;
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;

// Offset behind the member header, or 0 when it runs past the body.
size_t SkipHeader(const uint8_t* body, size_t length)
{
    const uint8_t flags = body[3];
    size_t at = kFixedHeader;
    if (flags & kFlagExtra) {
        if (length - at < 2)
            return 0;
        const size_t extra = body[at] | (static_cast<size_t>(body[at + 1]) << 8);
        at += 2;
        if (length - at < extra)
            return 0;
        at += extra;
    }
    for (uint8_t flag : {kFlagName, kFlagComment}) {
        if (!(flags & flag))
            continue;
        const void* nul = std::memchr(body + at, 0, length - at);
        if (!nul)
            return 0;
        at = static_cast<size_t>(static_cast<const uint8_t*>(nul) - body) + 1;
    }
    if (flags & kFlagHeaderCrc) {
        if (length - at < 2)
            return 0;
        at += 2;
    }
    return at;
}

int Fatal()
{
    std::fputs("gzip fatal: need to verify\n", stdout);
    std::fflush(stdout);
    return -7;
}

} // namespace

int GzipInflate(const uint8_t* body, size_t length, std::vector<uint8_t>* output, size_t capacity)
{
    if (!body || length < kFixedHeader || body[0] != 0x1F || body[1] != 0x8B || body[2] != 0x08) {
        MF_LOG() << "body is not gzip";
        return -7;
    }
    const size_t start = SkipHeader(body, length);
    if (start == 0) {
        MF_LOG() << "gzip header runs past the body";
        return -7;
    }
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return Fatal();
    output->assign(capacity, 0);
    stream.next_out = output->data();
    stream.avail_out = static_cast<uInt>(capacity);
    size_t at = start;
    int result = Z_OK;
    for (;;) {
        const size_t step = std::min(kInputStep, length - at);
        stream.next_in = const_cast<Bytef*>(body + at);
        stream.avail_in = static_cast<uInt>(step);
        result = inflate(&stream, Z_NO_FLUSH);
        at += step - stream.avail_in;
        if (result == Z_STREAM_END || result == Z_BUF_ERROR)
            break;
        if (result != Z_OK)
            break;
        // The area is full and the stream goes on: a bomb, or simply too big.
        if (stream.avail_out == 0) {
            result = Z_MEM_ERROR;
            break;
        }
    }
    const size_t produced = capacity - stream.avail_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END && result != Z_BUF_ERROR) {
        MF_LOG() << "gzip body rejected or larger than " << capacity << " bytes";
        output->clear();
        return Fatal();
    }
    output->resize(produced);
    return 0;
}

} // namespace orvanti::pelorus::sdk
