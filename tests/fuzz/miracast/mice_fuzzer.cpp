// A source's connection-establishment bytes read into messages as the sink
// listener does, keeping what is left for the next read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/miracast/TolvaneMiceMessage.h"

using namespace orvanti::tolvane::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        TolvaneMiceMessage message;
        std::string error;
        const int used = TolvaneReadMiceMessage(data + at, size - at, &message, &error);
        if (used <= 0)
            return 0;
        at += static_cast<size_t>(used);
    }
    return 0;
}
