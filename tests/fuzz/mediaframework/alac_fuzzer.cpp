// ALAC frames as a sender could send them. The first byte picks the parameter
// record (bit 0: 24-bit samples, bit 1: 4,096-sample frames instead of 352);
// the rest is one frame, decoded into a buffer with guard bytes after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libs/mediaframework/alacdecoder.h"

using namespace MF_NAMESPACE;

namespace {

constexpr size_t kGuard = 64;

AlacDecoder* DecoderFor(uint8_t selector)
{
    static AlacDecoder* decoders[4] = {};
    const int i = selector & 3;
    if (!decoders[i]) {
        const uint32_t words[12] = {0, (i & 2) ? 4096u : 352u, 0, (i & 1) ? 24u : 16u, 40, 10, 14, 2, 255, 0, 0, 44100};
        uint8_t record[kAlacRecordBytes];
        for (int w = 0; w < 12; ++w)
            for (int b = 0; b < 4; ++b)
                record[4 * w + b] = uint8_t(words[w] >> (8 * b));
        decoders[i] = AlacCreateDecoder(record, sizeof record);
    }
    return decoders[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    AlacDecoder* d = DecoderFor(data[0]);
    if (!d)
        std::abort();
    const size_t capacity = size_t(d->frameLength) * d->bytesPerSamplePair;
    std::vector<uint8_t> out(capacity + kGuard, 0xa5);
    // The frame in its own allocation, so reads past it are caught.
    std::vector<uint8_t> frame(data + 1, data + size);
    int32_t length = -1;
    AlacDecodeFrame(d, frame.data(), frame.size(), out.data(), &length);
    if (length < 0 || size_t(length) > capacity)
        std::abort();
    for (size_t i = capacity; i < out.size(); ++i)
        if (out[i] != 0xa5)
            std::abort();
    return 0;
}
