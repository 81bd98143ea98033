// Encrypted control-channel frames: decode whatever arrives, and check that
// what we encode decodes back to the same text with matching counters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libs/airplay/PelorusControlChannel.h"

using namespace orvanti::pelorus::sdk;

// Works in two passes that share one IV array. The first 16 input bytes, or zeros for a shorter
// input, seed it; the decode loop hands it to each call, and whatever it then holds starts the
// round trip. The second pass encodes the whole input as one frame and decodes that frame again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t key[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                             0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
    uint8_t iv[16] = {};
    if (size >= 16)
        std::memcpy(iv, data, 16);
    // Null data is replaced by the key's address, so an empty input forms an empty range from a
    // real pointer.
    std::vector<uint8_t> bytes(data ? data : key, (data ? data : key) + size);
    size_t offset = 0;
    while (offset < bytes.size()) {
        std::string plain;
        size_t used = 0;
        const ControlFrameResult r = DecodeControlFrame(bytes.data() + offset, bytes.size() - offset, key, iv, plain,
                                                        &used);
        if (r == ControlFrameResult::NeedMore || r == ControlFrameResult::Corrupt)
            break;
        // The upper bound keeps offset within the buffer, so the next size subtraction can't wrap.
        if (used < kControlFrameOverhead || used > bytes.size() - offset)
            __builtin_trap();
        offset += used;
    }

    uint8_t sendIv[16];
    uint8_t receiveIv[16];
    std::memcpy(sendIv, iv, 16);
    std::memcpy(receiveIv, iv, 16);
    std::string frame;
    if (!EncodeControlFrame(bytes.data(), bytes.size(), key, sendIv, frame))
        __builtin_trap();
    std::string plain;
    size_t used = 0;
    // The sizes are compared before the bytes, so memcmp never reads past the decoded text.
    if (DecodeControlFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), key, receiveIv, plain, &used)
            != ControlFrameResult::Plain
        || used != frame.size() || plain.size() != bytes.size()
        || (!bytes.empty() && std::memcmp(plain.data(), bytes.data(), bytes.size()) != 0)
        || std::memcmp(sendIv, receiveIv, 16) != 0)
        __builtin_trap();
    return 0;
}
