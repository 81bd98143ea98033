// The ADTS reader over arbitrary bytes cut into pieces whose sizes the input
// chooses, each piece in a heap block of its own size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "libs/airplay/urlplayback/ts/AdtsReader.h"

using namespace orvanti::urlplayback;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    AdtsReader reader;
    AdtsFrame frame;
    // The first byte picks the piece size; 0 hands everything over at once.
    const size_t step = data[0] == 0 ? size : static_cast<size_t>(data[0]) * 5;
    for (size_t at = 1; at < size;) {
        const size_t n = size - at < step ? size - at : step;
        auto piece = std::make_unique<uint8_t[]>(n);
        std::memcpy(piece.get(), data + at, n);
        frame.input = piece.get();
        frame.inputLength = n;
        frame.pesTime = static_cast<double>(at);
        while (reader.Next(&frame) == kAdtsFrameReady) {
            if (!frame.payload || frame.payloadLength == 0 || frame.payloadLength > frame.blockSize ||
                frame.payloadLength >= size || frame.sampleRate < 7350 || frame.sampleRate > 96000)
                __builtin_trap();
            for (size_t i = frame.payloadLength; i < frame.blockSize; ++i) {
                if (frame.payload[i] != 0)
                    __builtin_trap();
            }
        }
        at += n;
    }
    return 0;
}
