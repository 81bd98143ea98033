// The JSON message handling of the channel session: the first byte picks a
// namespace, the rest is the payload; the whole input is also handed in as a
// raw message body, and read as a device-description request.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/googlecast/RembrelCastFrame.h"
#include "libs/googlecast/RembrelChannelSession.h"
#include "libs/googlecast/RembrelDeviceDescription.h"

using namespace orvanti::rembrel::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kNamespaces[] = {
        "urn:x-cast:com.google.cast.tp.connection", "urn:x-cast:com.google.cast.tp.heartbeat",
        "urn:x-cast:com.google.cast.setup",         "urn:x-cast:com.google.cast.media",
        "urn:x-cast:com.google.cast.webrtc",        "urn:x-cast:com.google.cast.receiver",
    };
    if (size == 0)
        return 0;
    RembrelChannelShared shared;
    shared.transportId = "transport";
    shared.dataThreadRunning = (data[0] & 0x80) != 0;
    int64_t now = 0;
    RembrelChannelSession session(
        shared, [] { return std::map<std::string, std::string>{{"id", "0123"}, {"fn", "Room"}}; },
        [&now] { return now += 3000000000LL; });
    const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto message = BuildCastMessage(kNamespaces[data[0] % 6], payload, "sender-1", "transport", false);
    const std::string body = message.SerializeAsString();
    std::vector<cast_channel::CastMessage> replies;
    session.HandleFrame(reinterpret_cast<const uint8_t*>(body.data()), body.size(), replies);
    session.HandleFrame(data, size, replies);
    for (const auto& reply : replies)
        (void)FrameCastMessage(reply);
    (void)WebAnswer(payload.c_str(), "10.0.0.1", payload, "0123456789abcdef0123456789abcdef", "http://x.invalid/");
    return 0;
}
