// Cast channel bytes cut into frames in pieces of varying size, each frame
// parsed as a message as the channel does.
#include <cstddef>
#include <cstdint>

#include "libs/googlecast/RembrelCastFrame.h"

using namespace orvanti::rembrel::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 64;
    CastFrameReader reader;
    for (size_t at = 1; at < size;) {
        const size_t piece = step < size - at ? step : size - at;
        size_t offset = 0;
        while (offset < piece) {
            size_t used = 0;
            const auto result = reader.Feed(data + at + offset, piece - offset, &used);
            offset += used;
            if (result == CastFrameReader::Result::kTooLong)
                return 0;
            if (result == CastFrameReader::Result::kFrame) {
                cast_channel::CastMessage message;
                (void)message.ParsePartialFromArray(reader.Frame().data(), static_cast<int>(reader.Frame().size()));
                (void)message.SerializePartialAsString();
            }
        }
        at += piece;
    }
    return 0;
}
