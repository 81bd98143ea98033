// The fetches' answer reader: the input is cut into pieces at sizes taken
// from its first byte, as a network delivers it; a complete gzip body is
// inflated as a playlist body is.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/airplay/urlplayback/GzipInflate.h"
#include "libs/airplay/urlplayback/HttpAnswerReader.h"

using namespace orvanti::pelorus::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t step = 1 + data[0] % 64;
    constexpr size_t kCap = 64 * 1024;
    const auto framing = (data[0] & 0x80) ? HttpAnswerReader::Framing::kRaw : HttpAnswerReader::Framing::kLengthOrChunks;
    HttpAnswerReader reader(framing, kCap);
    HttpAnswerReader::Result r = HttpAnswerReader::kNeedMore;
    for (size_t at = 1; at < size && r >= 0 && r != HttpAnswerReader::kComplete; at += step) {
        const size_t n = size - at < step ? size - at : step;
        r = reader.Feed(data + at, n);
        if (r == HttpAnswerReader::kHeadDone)
            r = reader.Feed(nullptr, 0);
    }
    if (reader.body().size() > kCap)
        __builtin_trap();
    if (reader.complete() && reader.head().gzip) {
        std::vector<uint8_t> out;
        if (GzipInflate(reader.body().data(), reader.body().size(), &out, kCap) == 0 && out.size() > kCap)
            __builtin_trap();
    }
    return 0;
}
