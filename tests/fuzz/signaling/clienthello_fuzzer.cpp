// The ClientHello check of the local server against arbitrary first bytes of a
// connection. A verdict must never read past the bytes given, and a complete
// answer for some bytes must not change when more bytes follow.
#include "signaling/tlsclienthello.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read past the end is caught by the sanitizer.
    std::vector<unsigned char> bytes(data, data + size);
    const nuvel::ClientHelloVerdict whole = nuvel::inspectClientHello(bytes.data(), bytes.size());
    if (size > 1) {
        std::vector<unsigned char> prefix(data, data + size / 2);
        const nuvel::ClientHelloVerdict part = nuvel::inspectClientHello(prefix.data(), prefix.size());
        if (part != nuvel::ClientHelloVerdict::NeedMore && part != whole)
            std::abort();
    }
    return 0;
}
