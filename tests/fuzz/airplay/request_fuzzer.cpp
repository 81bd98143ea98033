// Control-connection bytes as senders could send them: take every request out
// of the buffer as the receive loop does, then route it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/airplay/PelorusRequest.h"

using namespace orvanti::pelorus::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // First byte: whether the sender has closed, and a small head limit now and then.
    const bool flush = data[0] & 1;
    PelorusFramingLimits limits;
    if (data[0] & 2)
        limits.maxHead = 64;
    // An exact-size copy, so reading past the bytes is caught.
    std::vector<char> buffer(data + 1, data + size);
    size_t offset = 0;
    while (offset < buffer.size()) {
        PelorusRequest request;
        size_t used = 0;
        const TakeResult r = TakeRequest(buffer.data() + offset, buffer.size() - offset, limits, flush, request, &used);
        if (r != TakeResult::Request && r != TakeResult::Skipped)
            break;
        if (used == 0 || used > buffer.size() - offset || static_cast<int64_t>(request.body.size()) > request.contentLength)
            __builtin_trap();
        offset += used;
        if (request.method >= 0)
            (void)RouteRequest(request.method, request.target, request.target.size() % 2 == 0);
    }
    return 0;
}
