// A source's RTSP bytes arriving in pieces of varying size, read into
// messages as the session does, with the parameters it looks up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/miracast/TolvaneRtspMessage.h"

using namespace orvanti::tolvane::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 128;
    std::string pending;
    for (size_t at = 1; at < size; at += step) {
        pending.append(reinterpret_cast<const char*>(data + at), step < size - at ? step : size - at);
        for (;;) {
            TolvaneRtspMessage message;
            const TolvaneRtspRead read = TolvaneReadRtspMessage(pending, &message);
            if (read == TolvaneRtspRead::kTooLarge)
                return 0;
            if (read == TolvaneRtspRead::kIncomplete)
                break;
            (void)TolvaneParameterValue(message.body, "wfd_presentation_URL");
            (void)TolvaneParameterValue(message.body, "wfd_trigger_method");
            (void)TolvaneParameterValue(message.body, "wfd_content_protection");
        }
    }
    return 0;
}
